#include "ui/file_name_delegate.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QStyle>

#include "ui/distinct_elide.h"

namespace corvane::ui {

void FileNameDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
  QStyledItemDelegate::initStyleOption(option, index);
  const QStyle* style = option->widget ? option->widget->style() : QApplication::style();
  // The margin the style keeps on each side of a cell's text.
  const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, option->widget) + 1;
  const int width = option->rect.width() - 2 * margin;
  if (option->fontMetrics.horizontalAdvance(option->text) <= width) return;
  QStringList others;
  const QAbstractItemModel* model = index.model();
  for (int row = 0; row < model->rowCount(index.parent()); ++row) {
    if (row != index.row()) others << model->index(row, index.column(), index.parent()).data().toString();
  }
  option->text = ElideDistinct(option->text, others, option->fontMetrics, width);
  option->textElideMode = Qt::ElideNone;
}

}  // namespace corvane::ui
