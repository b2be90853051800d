#include "ui/list_menu.h"

#include <QCoreApplication>
#include <QKeySequence>
#include <QMenu>

#include <algorithm>

namespace corvane::ui {

ListMenuState ListMenuEnabling(const std::vector<int>& rows, int rowCount) {
  // A recorded row past the end names no file: nothing but "add" applies,
  // as for a click below the last row.
  std::vector<bool> chosen(static_cast<std::size_t>(std::max(rowCount, 0)), false);
  for (int row : rows) {
    if (row >= 0 && row < rowCount) chosen[static_cast<std::size_t>(row)] = true;
  }
  ListMenuState s;
  s.add = true;
  for (int row = 0; row < rowCount; ++row) {
    const auto at = static_cast<std::size_t>(row);
    if (!chosen[at]) continue;
    s.remove = true;
    s.up = s.up || (row > 0 && !chosen[at - 1]);
    s.down = s.down || (row < rowCount - 1 && !chosen[at + 1]);
  }
  return s;
}

namespace {

// "Ctrl+O", "Del", "Ctrl+↑": the dialog's keys for the command, in this
// system's names (the arrows as arrows).
QString KeyText(const QKeySequence& keys) { return keys.toString(QKeySequence::NativeText); }
QString CtrlArrow(QChar arrow) {
  QString ctrl = KeyText(QKeySequence(Qt::CTRL | Qt::Key_O));
  ctrl.chop(1);
  return ctrl + arrow;
}

// The text, and after a tab the key, which the menu shows at its right edge.
// Only shown: the dialog's own shortcuts act on the keys, menu or no menu.
QAction* AddItem(QMenu& menu, const QString& text, const QString& keys, const char* id, bool enabled) {
  QAction* a = menu.addAction(text + QLatin1Char('\t') + keys);
  a->setObjectName(QString::fromLatin1(id));
  a->setEnabled(enabled);
  return a;
}

}  // namespace

ListMenuActions BuildListMenu(QMenu& menu, const ListMenuState& state) {
  menu.setObjectName(QStringLiteral("IDR_LIST_MENU"));
  // Two items share the access key D, as they always have; pressing D moves
  // between them and Enter chooses.
  ListMenuActions a;
  a.add = AddItem(menu, QCoreApplication::translate("ListMenu", "增加文件 (&A)"), KeyText(QKeySequence::Open),
                  "ID_ADD_FILES", state.add);
  a.remove = AddItem(menu, QCoreApplication::translate("ListMenu", "删除文件 (&D)"), KeyText(QKeySequence::Delete),
                     "ID_DELETE_FILE", state.remove);
  a.up = AddItem(menu, QCoreApplication::translate("ListMenu", "上移文件 (&U)"), CtrlArrow(QChar(0x2191)), "ID_MOVE_UP",
                 state.up);
  a.down = AddItem(menu, QCoreApplication::translate("ListMenu", "下移文件 (&D)"), CtrlArrow(QChar(0x2193)),
                   "ID_MOVE_DOWN", state.down);
  menu.addSeparator();
  a.sort_by_time = AddItem(menu, QCoreApplication::translate("ListMenu", "按录音时间排序(&T)"), QString(), "ID_SORT_BY_TIME",
                           state.sort_by_time);
  return a;
}

}  // namespace corvane::ui
