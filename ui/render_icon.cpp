// Draws the program's SVG icon as PNG files for the hicolor theme, at build
// time: render_icon SVG OUTDIR SIZE...  writes OUTDIR/SIZExSIZE/apps/corvane.png.
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <cstdio>

int main(int argc, char** argv) {
  // Shapes drawn into an image need neither a display nor an application
  // object; the icon holds no text.
  QStringList args;
  for (int i = 0; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
  if (args.size() < 4) {
    std::fprintf(stderr, "usage: render_icon SVG OUTDIR SIZE...\n");
    return 2;
  }
  QSvgRenderer svg(args.at(1));
  if (!svg.isValid()) {
    std::fprintf(stderr, "render_icon: cannot read %s\n", qPrintable(args.at(1)));
    return 1;
  }
  for (qsizetype i = 3; i < args.size(); ++i) {
    const int size = args.at(i).toInt();
    if (size <= 0) return 2;
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    svg.render(&painter);
    painter.end();
    const QString dir = QStringLiteral("%1/%2x%2/apps").arg(args.at(2)).arg(size);
    if (!QDir().mkpath(dir) || !image.save(dir + QStringLiteral("/corvane.png"))) {
      std::fprintf(stderr, "render_icon: cannot write into %s\n", qPrintable(dir));
      return 1;
    }
  }
  return 0;
}
