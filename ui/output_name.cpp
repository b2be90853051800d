#include "ui/output_name.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include "ui/file_dialogs.h"

namespace corvane::ui {

QString MeantOutputPath(const QString& typed) {
  QString path = typed;
  // A path copied with its quotes (a file manager's "Copy as path", a shell).
  const QString bare = typed.trimmed();
  if (bare.size() >= 2 && (bare.front() == QLatin1Char('"') || bare.front() == QLatin1Char('\'')) &&
      bare.back() == bare.front()) {
    path = bare.mid(1, bare.size() - 2);
  }
  if (path.startsWith(QLatin1String("file://"), Qt::CaseInsensitive)) {
    const QUrl url(path.trimmed());
    if (url.isLocalFile()) path = url.toLocalFile();
  }
  if (path == QLatin1String("~")) return QDir::homePath();  // a folder, refused as one
  if (path.startsWith(QLatin1String("~/"))) path = QDir::homePath() + path.mid(1);
  // A folder is refused as one, not taken for a name to complete.
  if (path.isEmpty() || path.endsWith(QLatin1Char('/')) || path.endsWith(QDir::separator()) ||
      QFileInfo(path).isDir()) {
    return path;
  }
  return WithWavExtension(path);
}

}  // namespace corvane::ui
