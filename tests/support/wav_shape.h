// A WAV file by the fields the merge list shows or compares, for the list's
// tests and its bench, written by the one builder (wav_builder.h).
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdint>
#include <optional>

#include "tests/support/wav_builder.h"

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
  std::optional<std::uint64_t> time_reference = {};  // a bext chunk that says so
};

inline QByteArray BuildWav(const WavShape& s) {
  const test::Format f{s.tag, s.channels, s.rate, s.bits, s.block_align};
  test::WavBuilder b;
  if (s.extensible) {
    b.Chunk("fmt ", test::ExtensibleFmtBody(f, s.valid_bits, s.channels == 1 ? 0x4u : 0x3u, s.sub_tag));
  } else {
    b.Fmt(f);
  }
  if (s.time_reference) b.Chunk("bext", test::BextBody({.time_reference = *s.time_reference}));
  // No pad byte: a lying declared size must meet exactly the bytes written.
  const test::Bytes bytes = b.Data(test::Bytes(s.data_bytes, 0x11), s.data_declared, false).Build();
  return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

inline bool WriteFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

}  // namespace corvane::list::testing
