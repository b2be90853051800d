#include "ui/program_icon.h"

#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

// The resources live in a static library; the linker keeps them only when asked.
static void InitResources() { Q_INIT_RESOURCE(resources); }

namespace corvane::ui {

QIcon ProgramIcon() {
  InitResources();
  QSvgRenderer svg(QStringLiteral(":/corvane/corvane.svg"));
  QIcon icon;
  for (int size : {16, 24, 32, 48, 64, 128, 256}) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    svg.render(&painter);
    painter.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

}  // namespace corvane::ui
