#include "ui/focus_style.h"

#include <QPainter>
#include <QStyleOption>

namespace corvane::ui {

void FocusFrameStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                                  const QWidget* widget) const {
  QProxyStyle::drawControl(element, option, painter, widget);
  // Other styles mark the focus their own way already.
  if (element != CE_PushButton || baseStyle()->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) != 0) {
    return;
  }
  // As Fusion does: the focus is shown once the keyboard has moved it.
  if (!(option->state & State_HasFocus) || !(option->state & State_KeyboardFocusChange)) return;
  const QRect frame = option->rect.adjusted(4, 4, -5, -5);
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing, false);
  painter->setPen(QPen(option->palette.color(QPalette::ButtonText), 1, Qt::DotLine));
  painter->setBrush(Qt::NoBrush);
  painter->drawRect(frame);
  painter->restore();
}

}  // namespace corvane::ui
