// The output file as one ordered list of pieces: the plan counts it (the
// output's size, and whether it needs 64-bit sizes), the writer walks it.
// What one counts is what the other writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "wav/chunk_walk.h"
#include "wav/markers.h"
#include "wav/riff_layout.h"
#include "wav/wav_error.h"

namespace corvane::merge {

// The output's container: plain RIFF while its sizes fit 32 bits, else RF64
// (EBU Tech 3306) with a ds64 chunk right after the header. A 28-byte JUNK
// chunk at the front of the first file was reserved for exactly that ds64.
struct OutputShape {
  bool rf64 = false;
  bool ds64_replaces_junk = false;
  bool drop_fact = false;  // some input's sample count is unknown
};

enum class PieceKind : std::uint8_t {
  kHeader,     // "RIFF" or "RF64", the size, "WAVE"
  kDs64,       // the 64-bit sizes, filled in last
  kKept,       // a chunk of the first input, copied as it is
  kCue,        // the merged cue points, written once every input's frames are known
  kAdtl,       // the merged labels
  kAlignment,  // JUNK that puts shared samples at their offset within a block
  kData,       // every input's samples, in order
};

// One chunk of the output (the header counts as one: its body is "WAVE").
struct Piece {
  PieceKind kind = PieceKind::kKept;
  wav::FourCC id{};        // as written
  std::uint64_t size = 0;  // of the body, as the chunk header says it
  std::size_t chunk = 0;   // kKept: the first input's chunk it copies
  std::uint64_t bytes() const { return wav::kChunkHeaderSize + size + (size & 1); }
};

struct OutputLayout {
  std::vector<Piece> pieces;

  // The output's length.
  std::uint64_t Bytes() const;
  // Its length were the data chunk to hold `data_bytes`.
  std::uint64_t BytesWith(std::uint64_t data_bytes) const;
  // True when the data chunk and the RIFF size fit 32-bit fields.
  bool Fits32() const;
  const Piece& data() const;
  // Adds a JUNK chunk of `bytes` (its header included) just before the data.
  void Align(std::uint64_t bytes);
};

// Which of the first input's chunks the output carries, besides the data chunk.
bool KeepsChunk(const wav::ChunkLayout& first, std::size_t i, const OutputShape& shape);

// The 28-byte JUNK chunk at the front that a writer left for a ds64.
bool IsReservedJunk(const wav::ChunkLayout& layout, std::size_t i);

// The output of a merge whose first input is `first`: its header, its ds64
// in RF64, the first input's kept chunks in their order with the merged marker
// chunks in the places of its own, the data chunk of `data_bytes`, and marker
// chunks the first input had no place for at the end.
OutputLayout LayOut(const wav::ChunkLayout& first, const OutputShape& shape,
                    const std::optional<wav::MergedMarkers>& markers, std::uint64_t data_bytes);

bool Fits32(std::uint64_t data_bytes, std::uint64_t output_bytes);

// The refusal of a plain WAV file of `output_bytes` holding `data_bytes`.
wav::Status CheckSizeLimit(const std::string& output, std::uint64_t data_bytes, std::uint64_t output_bytes);

}  // namespace corvane::merge
