// The list's right-click menu, IDR_LIST_MENU: four commands, and the one rule
// that decides which of them may be chosen.
#pragma once

#include <QString>

#include <vector>

class QAction;
class QMenu;

namespace corvane::ui {

struct ListMenuState {
  bool add = true;
  bool remove = false;
  bool up = false;
  bool down = false;
  bool sort_by_time = false;  // at least two rows say when they were recorded

  friend bool operator==(const ListMenuState&, const ListMenuState&) = default;
};

// `rows` are the rows the menu acts on (none below the last row); `rowCount`
// the rows at the moment the menu opens. Up (down) is on while some of them
// can move: not all packed at the top (bottom).
ListMenuState ListMenuEnabling(const std::vector<int>& rows, int rowCount);

// The four items of the popup, in menu order; each action carries the command
// name of old as its object name.
struct ListMenuActions {
  QAction* add = nullptr;
  QAction* remove = nullptr;
  QAction* up = nullptr;
  QAction* down = nullptr;
  QAction* sort_by_time = nullptr;
};

// Fills `menu` with the four items, then the sort by recording time, and applies `state` to them.
ListMenuActions BuildListMenu(QMenu& menu, const ListMenuState& state);

}  // namespace corvane::ui
