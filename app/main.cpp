// Corvane's start: one window, and the process ends when it closes.
#include <QApplication>
#include <QEventLoop>
#include <QCommandLineParser>
#include <QFileInfo>
#include <QTimer>

#include "app/single_window.h"
#include "list/natural_order.h"

#include "corvane_version.h"
#include "list/layer_path.h"
#include "ui/corvane_dlg.h"
#include "ui/focus_style.h"
#include "ui/program_icon.h"
#include "ui/run_window.h"
#include "ui/translations.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Corvane"));
  QApplication::setApplicationVersion(QStringLiteral(CORVANE_VERSION));
  QApplication::setDesktopFileName(QStringLiteral("corvane"));
  QApplication::setWindowIcon(corvane::ui::ProgramIcon());
  QApplication::setStyle(new corvane::ui::FocusFrameStyle);

  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("Joins WAV files into one, losslessly."));
  parser.addHelpOption();
  parser.addVersionOption();
  parser.addPositionalArgument(QStringLiteral("files"), QStringLiteral("WAV files to put in the list"),
                               QStringLiteral("[FILE...]"));
  // The names' own bytes: a name that is not UTF-8 must still name its file.
  parser.process(corvane::list::ArgumentPaths(argc, argv));
  // Once the arguments are read: --help and --version speak English anyway.
#ifdef _WIN32
  // Windows keeps the display language apart from the formats; the texts
  // follow the display language.
  const corvane::ui::Translations language(QLocale(QLocale::system().uiLanguages().value(0)));
#else
  const corvane::ui::Translations language(QLocale::system());
#endif

  // Full paths before anything else: a later process's folder is not the first's.
  QStringList files;
  for (const QString& p : parser.positionalArguments()) files.append(p.isEmpty() ? p : QFileInfo(p).absoluteFilePath());
  corvane::app::SingleWindow single;
  if (!single.first() && !files.isEmpty() && single.HandOver(files)) return 0;

  corvane::ui::CCorvaneDlg dialog;
  // Files from the processes started beside this one come together, so
  // they go in together, in natural order (Explorer's own order is not
  // kept by processes that race); a batch waits out a merge.
  QStringList together;
  QTimer quiet;
  quiet.setSingleShot(true);
  quiet.setInterval(1000);
  QObject::connect(&quiet, &QTimer::timeout, &dialog, [&] {
    if (dialog.IsMerging()) return quiet.start();
    dialog.AddFiles(corvane::list::InNaturalOrder(together));
    together.clear();
  });
  single.Listen([&](const QStringList& received) {
    together += received;
    quiet.start();
  });
  if (files.size() == 1 && single.listening()) {
    // One file: maybe the first of several that Explorer opens with us. The
    // window waits for the others, so that it opens as with all of them
    // named on the command line (合并 ready, and holding the focus).
    QEventLoop settle;
    QObject::connect(&quiet, &QTimer::timeout, &settle, &QEventLoop::quit);
    together = files;
    quiet.start();
    settle.exec();
  } else {
    // In the order given: the command line's order is the user's.
    dialog.AddFiles(files);
  }
  return corvane::ui::RunWindow(dialog);
}
