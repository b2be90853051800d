#include "ui/program_icon.h"

#include <QPixmap>

namespace corvane::ui {

// The same drawing as the SVG's, taken as PNGs where Qt draws no SVG.
QIcon ProgramIcon() {
  QIcon icon;
  for (int size : {16, 24, 32, 48, 64, 128, 256})
    icon.addPixmap(QPixmap(QStringLiteral(":/corvane/corvane-%1.png").arg(size)));
  return icon;
}

}  // namespace corvane::ui
