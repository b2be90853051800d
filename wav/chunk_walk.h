// The one walk over a WAV file's chunk headers. ReadWavInfo, the plan and the
// writer all use it; nothing else steps through chunks by hand.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "wav/byte_source.h"
#include "wav/riff_layout.h"
#include "wav/failure.h"

namespace corvane::wav {

// The container of a file: plain RIFF with 32-bit sizes, or the 64-bit forms
// of EBU Tech 3306 (RF64) and ITU-R BS.2088 (BW64), whose sizes live in ds64.
enum class Container { kRiff, kRf64, kBw64 };
const char* ContainerName(Container c);

struct ChunkInfo {
  FourCC id{};
  std::uint64_t offset = 0;  // of the chunk header
  std::uint64_t size = 0;    // as declared, or as ds64 gives it for a 64-bit container
  bool cut_off = false;      // the declared body runs past the end of the file
  bool pad_missing = false;  // odd size, and the next chunk starts where the pad byte belongs

  std::uint64_t body_offset() const { return offset + kChunkHeaderSize; }
};

// The 64-bit sizes of an RF64/BW64 file.
struct Ds64 {
  std::uint64_t riff_size = 0;
  std::uint64_t data_size = 0;
  std::uint64_t sample_count = 0;
};

// Why the walk ended: at the end of the file, at a chunk whose declared size
// runs past it (or would wrap), at garbage after the samples, or at kMaxChunks.
enum class WalkStop { kEndOfFile, kCutOff, kGarbage, kChunkLimit };

// Where the data chunk's size comes from: its field (or ds64), or the end of
// the file where the field holds a writer's placeholder.
enum class DataSize : std::uint8_t {
  kDeclared,
  kStreamed,  // 0xFFFFFFFF and no ds64: a streaming writer's "not known yet"
  kUnclosed,  // RIFF size 8 and data 0: libsndfile's header of a recording never closed
};

struct ChunkLayout {
  std::array<unsigned char, kRiffHeaderSize> riff_header{};
  Container container = Container::kRiff;
  std::optional<Ds64> ds64;
  std::uint64_t data_size_field = 0;  // the data chunk's 32-bit field as stored
  DataSize data_size = DataSize::kDeclared;  // the data chunk's size in `chunks`, from where
  std::uint64_t file_size = 0;
  std::vector<ChunkInfo> chunks;          // file order; the data chunk included
  std::size_t data_index = 0;             // chunks[data_index] is the data chunk
  std::vector<unsigned char> format_body; // the last fmt chunk before data, at most kFmtReadMax bytes
  std::uint64_t format_size = 0;          // that chunk's declared size
  bool has_format = false;
  std::size_t format_index = 0;           // chunks[format_index] is that fmt chunk
  std::optional<std::uint32_t> fact_samples;  // first fact chunk with a whole count
  WalkStop stop = WalkStop::kEndOfFile;
  std::uint64_t unwalked_from = 0;  // kChunkLimit: where the first chunk left unread starts

  const ChunkInfo& data() const { return chunks[data_index]; }
  // Bytes of the data chunk that the file really holds.
  std::uint64_t data_present() const;
};

// Walks from offset 12 to the end of the bytes. Refuses anything but a RIFF,
// RF64 or BW64 WAVE container, and a file without a data chunk. Every size is compared
// with the bytes that remain before it is added to an offset, so the walk only
// moves forward and never leaves the file; it stops after kMaxChunks.
Result<ChunkLayout> WalkChunks(const ByteSource& bytes, const std::string& path);

}  // namespace corvane::wav
