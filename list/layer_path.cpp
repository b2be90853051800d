#include "list/layer_path.h"

#include <QCoreApplication>
#include <QDir>

namespace corvane::list {
namespace {

#ifndef _WIN32
constexpr char16_t kEscapeBase = 0xDC00;

// A byte kept as a lone surrogate: one of U+DC80 .. U+DCFF with no high
// surrogate before it.
bool IsEscapedByte(const QString& s, qsizetype i) {
  const char16_t c = s[i].unicode();
  return c >= kEscapeBase + 0x80 && c <= kEscapeBase + 0xFF && (i == 0 || !s[i - 1].isHighSurrogate());
}

// The length of the well-formed UTF-8 sequence at `at`, or 0 (RFC 3629: no
// overlong forms, no surrogates, nothing past U+10FFFF).
int SequenceAt(const unsigned char* b, std::size_t at, std::size_t size) {
  const unsigned char lead = b[at];
  int length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the bounds of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (size - at < static_cast<std::size_t>(length)) return 0;
  if (b[at + 1] < low || b[at + 1] > high) return 0;
  for (int k = 2; k < length; ++k) {
    if (b[at + k] < 0x80 || b[at + k] > 0xBF) return 0;
  }
  return length;
}
#endif

}  // namespace

std::string ToLayerPath(const QString& path) {
#ifdef _WIN32
  return path.toUtf8().toStdString();
#else
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(path.size()));
  qsizetype run = 0;  // the start of the text not yet encoded
  for (qsizetype i = 0; i < path.size(); ++i) {
    if (!IsEscapedByte(path, i)) continue;
    bytes += path.mid(run, i - run).toUtf8().toStdString();
    bytes += static_cast<char>(path[i].unicode() - kEscapeBase);
    run = i + 1;
  }
  bytes += path.mid(run).toUtf8().toStdString();
  return bytes;
#endif
}

QString FromLayerPath(const std::string& bytes) {
#ifdef _WIN32
  return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
#else
  const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
  QString path;
  path.reserve(static_cast<qsizetype>(bytes.size()));
  std::size_t run = 0;  // the start of the well-formed bytes not yet decoded
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (b[i] < 0x80) {
      ++i;
      continue;
    }
    if (const int length = SequenceAt(b, i, bytes.size()); length > 0) {
      i += static_cast<std::size_t>(length);
      continue;
    }
    path += QString::fromUtf8(bytes.data() + run, static_cast<qsizetype>(i - run));
    path += QChar(static_cast<char16_t>(kEscapeBase + b[i]));
    run = ++i;
  }
  path += QString::fromUtf8(bytes.data() + run, static_cast<qsizetype>(bytes.size() - run));
  return path;
#endif
}

QString ShownPath(const QString& path) {
#ifdef _WIN32
  // As Windows writes paths (C:\users\…), however it came: the layer takes either.
  return QDir::toNativeSeparators(path);
#else
  QString shown = path;
  for (qsizetype i = 0; i < shown.size(); ++i) {
    if (IsEscapedByte(path, i)) shown[i] = QChar::ReplacementCharacter;
  }
  return shown;
#endif
}

QStringList ArgumentPaths(int argc, char** argv) {
#ifdef _WIN32
  (void)argc;
  (void)argv;
  return QCoreApplication::arguments();
#else
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << FromLayerPath(argv[i]);
  return arguments;
#endif
}

}  // namespace corvane::list
