// Paths and texts between Qt and the file layer: the file system's own bytes
// on POSIX; UTF-8 on Windows, where the layer turns them into UTF-16 itself.
//
// A POSIX name is bytes, not always UTF-8 (GBK names from archives made on
// Chinese Windows). A path held in the list keeps every byte: a byte that is
// no part of UTF-8 travels as the lone surrogate U+DC80 + byte, as Python's
// "surrogateescape" does, so the window opens what the command line opens.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <string>

namespace corvane::list {

// The bytes a path held in the list names.
std::string ToLayerPath(const QString& path);

// A path from the file layer (or the command line, or a drop) as the list
// holds it: every byte kept.
QString FromLayerPath(const std::string& bytes);

// A path as shown: a byte that is no part of UTF-8 reads U+FFFD; on Windows
// with backslashes.
QString ShownPath(const QString& path);

// The program's arguments as FromLayerPath makes them (on Windows, as the
// system gave them).
QStringList ArgumentPaths(int argc, char** argv);

// Text from the file layer for a message: a byte that is no part of UTF-8 reads U+FFFD.
inline QString FromLayerText(const std::string& bytes) {
#ifdef _WIN32
  return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
#else
  return QFile::decodeName(QByteArray::fromStdString(bytes));
#endif
}

}  // namespace corvane::list
