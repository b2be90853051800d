#include "ui/empty_list_hint.h"

#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QEvent>
#include <QKeySequence>

namespace corvane::ui {

EmptyListHint::EmptyListHint(QAbstractItemView* view) : QLabel(view->viewport()), m_view(view) {
  setObjectName(QStringLiteral("emptyListHint"));
  setText(Text());
  setTextFormat(Qt::PlainText);
  setAlignment(Qt::AlignCenter);
  setWordWrap(true);
  setForegroundRole(QPalette::PlaceholderText);
  // The list under it answers the right-click and takes the drop.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFocusPolicy(Qt::NoFocus);
  view->viewport()->installEventFilter(this);
  QAbstractItemModel* model = view->model();
  for (auto changed : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved}) {
    connect(model, changed, this, &EmptyListHint::Follow);
  }
  connect(model, &QAbstractItemModel::modelReset, this, &EmptyListHint::Follow);
  Follow();
}

QString EmptyListHint::Text() {
  return tr("右键单击或把文件拖到这里，或按 %1 添加文件")
      .arg(QKeySequence(QKeySequence::Open).toString(QKeySequence::NativeText));
}

bool EmptyListHint::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_view->viewport() && event->type() == QEvent::Resize) Follow();
  return QLabel::eventFilter(watched, event);
}

void EmptyListHint::Follow() {
  setGeometry(m_view->viewport()->rect().adjusted(8, 8, -8, -8));
  setVisible(m_view->model()->rowCount() == 0);
}

}  // namespace corvane::ui
