// The list's right-click menu, IDR_LIST_MENU: four commands, and the one rule
// that decides which of them may be chosen.
#pragma once

#include <QString>

class QAction;
class QMenu;

namespace corvane::ui {

struct ListMenuState {
  bool add = true;
  bool remove = false;
  bool up = false;
  bool down = false;

  friend bool operator==(const ListMenuState&, const ListMenuState&) = default;
};

// `selItem` is the row the menu was opened for, -1 for none; `rowCount` the
// rows at the moment the menu opens.
ListMenuState ListMenuEnabling(int selItem, int rowCount);

// The four items of the popup, in menu order; each action carries the command
// name of old as its object name.
struct ListMenuActions {
  QAction* add = nullptr;
  QAction* remove = nullptr;
  QAction* up = nullptr;
  QAction* down = nullptr;
};

// Fills `menu` with the four items and applies `state` to them.
ListMenuActions BuildListMenu(QMenu& menu, const ListMenuState& state);

}  // namespace corvane::ui
