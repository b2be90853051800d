// The program's one window, shown and run until it is left: the process ends
// with it.
#pragma once

namespace corvane::ui {

class CCorvaneDlg;

// Shows `dialog` and runs the application until the window is done; returns
// the exit status.
int RunWindow(CCorvaneDlg& dialog);

}  // namespace corvane::ui
