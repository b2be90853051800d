// What an empty list says: how to put files in it. It lies over the list's
// viewport, lets every click and drop through, and goes when a row comes.
#pragma once

#include <QLabel>

class QAbstractItemView;

namespace corvane::ui {

class EmptyListHint : public QLabel {
  Q_OBJECT

 public:
  // Over `view`, which must already have its model.
  explicit EmptyListHint(QAbstractItemView* view);

  // "右键单击或把文件拖到这里，或按 Ctrl+O 添加文件", with this system's name for the key.
  static QString Text();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Follow();

  QAbstractItemView* m_view;
};

}  // namespace corvane::ui
