#include "ui/list_menu.h"

#include <QCoreApplication>
#include <QMenu>

namespace corvane::ui {

ListMenuState ListMenuEnabling(int selItem, int rowCount) {
  // A recorded row past the end names no file: nothing but "add" applies,
  // as for a click below the last row.
  const bool onRow = selItem >= 0 && selItem < rowCount;
  ListMenuState s;
  s.add = true;
  s.remove = onRow;
  s.up = onRow && selItem > 0;
  s.down = onRow && selItem < rowCount - 1;
  return s;
}

namespace {

QAction* AddItem(QMenu& menu, const QString& text, const char* id, bool enabled) {
  QAction* a = menu.addAction(text);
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
  a.add = AddItem(menu, QCoreApplication::translate("ListMenu", "增加文件 (&A)"), "ID_ADD_FILES", state.add);
  a.remove = AddItem(menu, QCoreApplication::translate("ListMenu", "删除文件 (&D)"), "ID_DELETE_FILE", state.remove);
  a.up = AddItem(menu, QCoreApplication::translate("ListMenu", "上移文件 (&U)"), "ID_MOVE_UP", state.up);
  a.down = AddItem(menu, QCoreApplication::translate("ListMenu", "下移文件 (&D)"), "ID_MOVE_DOWN", state.down);
  return a;
}

}  // namespace corvane::ui
