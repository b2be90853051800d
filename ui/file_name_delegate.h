// The file column's cells: a path too long for its cell is cut where it does
// not hide what tells it from the other rows (two takes that differ only in
// "take 1" and "take 2" never read the same).
#pragma once

#include <QStyledItemDelegate>

namespace corvane::ui {

class FileNameDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  using QStyledItemDelegate::QStyledItemDelegate;

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

}  // namespace corvane::ui
