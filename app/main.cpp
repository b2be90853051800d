// Corvane's start: one window, and the process ends when it closes.
#include <QApplication>
#include <QCommandLineParser>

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

  corvane::ui::CCorvaneDlg dialog;
  // In the order given: the command line's order is the user's.
  dialog.AddFiles(parser.positionalArguments());
  return corvane::ui::RunWindow(dialog);
}
