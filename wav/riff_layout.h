// The parts of the RIFF/WAVE layout that Corvane reads and writes, and the
// limits that bound every number taken from a file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace corvane::wav {

using FourCC = std::array<char, 4>;

inline constexpr std::size_t kRiffHeaderSize = 12;   // "RIFF", size, "WAVE"
inline constexpr std::size_t kChunkHeaderSize = 8;   // id, size
inline constexpr std::size_t kFmtMinSize = 14;       // up to nBlockAlign; bits optional
inline constexpr std::size_t kFmtPcmSize = 16;
inline constexpr std::size_t kFmtExtensibleSize = 40;
inline constexpr std::size_t kFmtReadMax = 40;       // nothing past the extensible body is used

// The largest value a 32-bit size field can hold; RIFF and data sizes above it
// need a 64-bit container.
inline constexpr std::uint64_t kMax32BitSize = 0xFFFFFFFFull;

// ds64: RIFF size, data size and sample count (64-bit each), a table length,
// then entries of a chunk id and its 64-bit size.
inline constexpr std::size_t kDs64MinSize = 28;
inline constexpr std::size_t kDs64EntrySize = 12;

// A real file has a few dozen chunks; a walk that meets more is reading garbage.
inline constexpr std::size_t kMaxChunks = 4096;

// Format tags that matter for frame rounding and the fact chunk.
inline constexpr std::uint16_t kTagPcm = 0x0001;
inline constexpr std::uint16_t kTagMsAdpcm = 0x0002;
inline constexpr std::uint16_t kTagImaAdpcm = 0x0011;
inline constexpr std::uint16_t kTagIeeeFloat = 0x0003;
inline constexpr std::uint16_t kTagAlaw = 0x0006;
inline constexpr std::uint16_t kTagMulaw = 0x0007;
inline constexpr std::uint16_t kTagMpeg = 0x0050;
inline constexpr std::uint16_t kTagMpegLayer3 = 0x0055;
inline constexpr std::uint16_t kTagExtensible = 0xFFFE;

inline std::uint16_t ReadLe16(const unsigned char* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

inline std::uint32_t ReadLe32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

inline void WriteLe32(unsigned char* p, std::uint32_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
  p[2] = static_cast<unsigned char>(v >> 16);
  p[3] = static_cast<unsigned char>(v >> 24);
}

inline std::uint64_t ReadLe64(const unsigned char* p) {
  return static_cast<std::uint64_t>(ReadLe32(p)) | (static_cast<std::uint64_t>(ReadLe32(p + 4)) << 32);
}

inline void WriteLe64(unsigned char* p, std::uint64_t v) {
  WriteLe32(p, static_cast<std::uint32_t>(v));
  WriteLe32(p + 4, static_cast<std::uint32_t>(v >> 32));
}

inline FourCC ToFourCC(const unsigned char* p) {
  return {static_cast<char>(p[0]), static_cast<char>(p[1]), static_cast<char>(p[2]),
          static_cast<char>(p[3])};
}

inline bool IsId(const FourCC& id, const char (&text)[5]) {
  return id[0] == text[0] && id[1] == text[1] && id[2] == text[2] && id[3] == text[3];
}

// Writers vary the fourth byte ("fmt ", "fmt\0"); three bytes are enough.
inline bool IsFormatId(const FourCC& id) { return id[0] == 'f' && id[1] == 'm' && id[2] == 't'; }
inline bool IsDataId(const FourCC& id) { return IsId(id, "data"); }

// Chunk ids are four printable ASCII characters; anything else is garbage
// where a chunk header should be.
inline bool IsPrintableId(const FourCC& id) {
  for (char c : id) {
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}

// "fmt " or, for an id with unprintable bytes, its hex value: "0x86617460".
std::string DescribeId(const FourCC& id);

}  // namespace corvane::wav
