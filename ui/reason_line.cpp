#include "ui/reason_line.h"

#include <QResizeEvent>
#include <utility>

namespace corvane::ui {

void ReasonLine::SetLine(std::function<QString(const LineFit&)> make, const QString& tip) {
  m_make = std::move(make);
  setToolTip(!tip.isEmpty() || !m_make ? tip : m_make(LineFit{}));
  Fit();
}

void ReasonLine::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  Fit();
}

void ReasonLine::showEvent(QShowEvent* event) {
  QLabel::showEvent(event);
  Fit();
}

void ReasonLine::Fit() {
  if (!m_make) {
    setText({});
    return;
  }
  // A line not shown has no room of its own yet: whole, until it is laid out.
  const QFontMetrics metrics = fontMetrics();
  setText(isVisible() ? m_make(LineFit{&metrics, contentsRect().width()}) : m_make(LineFit{}));
}

}  // namespace corvane::ui
