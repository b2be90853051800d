// Paths and texts between Qt and the file layer: the file system's own bytes
// on POSIX; UTF-8 on Windows, where the layer turns them into UTF-16 itself.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <string>

namespace corvane::list {

inline std::string ToLayerPath(const QString& path) {
#ifdef _WIN32
  return path.toUtf8().toStdString();
#else
  return QFile::encodeName(path).toStdString();
#endif
}

inline QString FromLayerText(const std::string& bytes) {
#ifdef _WIN32
  return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
#else
  return QFile::decodeName(QByteArray::fromStdString(bytes));
#endif
}

}  // namespace corvane::list
