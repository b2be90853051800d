#include "wav/sniff.h"

#include <cstring>

namespace corvane::wav {
namespace {

bool At(const unsigned char* h, std::size_t n, std::size_t at, const char* magic) {
  const std::size_t len = std::strlen(magic);
  return n >= at + len && std::memcmp(h + at, magic, len) == 0;
}

}  // namespace

LooksLike SniffFormat(const unsigned char* h, std::size_t n) {
  // An ID3v2 tag opens most MP3 files; a bare stream opens with a frame sync.
  if (At(h, n, 0, "ID3")) return LooksLike::kMp3;
  if (At(h, n, 0, "fLaC")) return LooksLike::kFlac;
  if (At(h, n, 0, "OggS")) return LooksLike::kOgg;
  if (At(h, n, 0, "FORM") && (At(h, n, 8, "AIFF") || At(h, n, 8, "AIFC"))) return LooksLike::kAiff;
  if (At(h, n, 4, "ftyp")) return LooksLike::kMp4;
  if (At(h, n, 0, "caff")) return LooksLike::kCaf;
  // Sony Wave64: the RIFF chunk's GUID, whose first four bytes read "riff".
  static constexpr unsigned char kWave64[] = {'r', 'i', 'f', 'f', 0x2E, 0x91, 0xCF, 0x11};
  if (n >= sizeof kWave64 && std::memcmp(h, kWave64, sizeof kWave64) == 0) return LooksLike::kWave64;
  if (n >= 2 && h[0] == 0xFF) {
    // 11 bits of sync; the layer bits tell MPEG audio (1 to 3) from AAC's ADTS (0).
    if ((h[1] & 0xF6) == 0xF0) return LooksLike::kAac;
    if ((h[1] & 0xE0) == 0xE0 && (h[1] & 0x06) != 0) return LooksLike::kMp3;
  }
  return LooksLike::kNothingKnown;
}

}  // namespace corvane::wav
