#include "ui/run_window.h"

#include <QApplication>

#include "ui/corvane_dlg.h"

namespace corvane::ui {

int RunWindow(CCorvaneDlg& dialog) {
  // However the window was left, its end is the program's: a window merely
  // hidden would leave a process running that no one can see or end.
  QObject::connect(&dialog, &QDialog::finished, qApp, [] { QCoreApplication::exit(0); },
                   Qt::QueuedConnection);
  dialog.show();
  return QApplication::exec();
}

}  // namespace corvane::ui
