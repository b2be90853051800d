// A small WAV byte writer for the list tests and the list bench: only the
// fields the merge list shows or compares.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdint>

namespace corvane::list::testing {

struct WavShape {
  std::uint16_t tag = 1;
  std::uint16_t channels = 2;
  std::uint32_t rate = 44100;
  std::uint16_t bits = 16;
  std::uint16_t block_align = 4;
  bool extensible = false;
  std::uint16_t valid_bits = 16;
  std::uint16_t sub_tag = 1;      // the sub-format's leading tag
  std::uint32_t data_bytes = 16;  // written
  std::uint32_t data_declared = 16;
};

inline void PutLe(QByteArray& out, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.append(static_cast<char>((v >> (8 * i)) & 0xFF));
}

inline QByteArray BuildWav(const WavShape& s) {
  QByteArray fmt;
  PutLe(fmt, s.extensible ? 0xFFFEu : s.tag, 2);
  PutLe(fmt, s.channels, 2);
  PutLe(fmt, s.rate, 4);
  PutLe(fmt, s.rate * s.block_align, 4);
  PutLe(fmt, s.block_align, 2);
  PutLe(fmt, s.bits, 2);
  if (s.extensible) {
    PutLe(fmt, 22, 2);
    PutLe(fmt, s.valid_bits, 2);
    PutLe(fmt, s.channels == 1 ? 0x4u : 0x3u, 4);
    PutLe(fmt, s.sub_tag, 2);
    fmt.append("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
  }
  QByteArray out("RIFF");
  const auto riff = static_cast<std::uint32_t>(4 + 8 + fmt.size() + 8 + s.data_bytes);
  PutLe(out, riff, 4);
  out.append("WAVEfmt ");
  PutLe(out, static_cast<std::uint32_t>(fmt.size()), 4);
  out.append(fmt);
  out.append("data");
  PutLe(out, s.data_declared, 4);
  out.append(QByteArray(static_cast<qsizetype>(s.data_bytes), '\x11'));
  return out;
}

inline bool WriteFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

}  // namespace corvane::list::testing
