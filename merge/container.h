// The output's container and its rules. Each rule that a container decides
// is one small function here with one case per container, as dr_wav keeps
// them; the layout and the writer ask these and know no container.
#pragma once

#include <cstdint>
#include <vector>

#include "disk/output.h"
#include "wav/chunk_walk.h"
#include "wav/riff_layout.h"

namespace corvane::merge {

// Plain RIFF while the sizes fit 32 bits; RF64 (EBU Tech 3306) past that, or
// when asked. BW64 (ITU-R BS.2088) and Sony Wave64 would be values here.
enum class OutputContainer : std::uint8_t { kRiff, kRf64 };

enum class PieceKind : std::uint8_t {
  kHeader,     // "RIFF" or "RF64", the size, "WAVE"
  kDs64,       // the 64-bit sizes, filled in last
  kKept,       // a chunk of the first input, copied as it is
  kCue,        // the merged cue points, written once every input's frames are known
  kAdtl,       // the merged labels
  kAlignment,  // JUNK that puts shared samples at their offset within a block
  kData,       // every input's samples, in order
  kBext,       // the first input's bext with a line of coding history (merge/metadata_plan.h)
  kMd5,        // the MD5 of the joined samples, written once they are copied
  kPeak,       // every input's PEAK merged, written once every input's frames are known
};

// One chunk of the output (the header counts as one: its body is "WAVE").
struct Piece {
  PieceKind kind = PieceKind::kKept;
  wav::FourCC id{};          // as written
  std::uint64_t size = 0;    // of the body, as the chunk header says it
  std::size_t chunk = 0;     // kKept: the first input's chunk it copies
  std::uint64_t offset = 0;  // of its header in the output, once the layout placed it
};

// What a reader of the written file finds it to be.
wav::Container WalkedAs(OutputContainer c);

// A chunk header's bytes: its id and its size.
std::uint64_t ChunkHeaderBytes(OutputContainer c);

// The bytes after a chunk's body that start the next chunk where the
// container wants it: RIFF's pad byte after an odd body.
std::uint64_t PadAfter(OutputContainer c, std::uint64_t body);

inline std::uint64_t ChunkBytes(OutputContainer c, std::uint64_t body) {
  return ChunkHeaderBytes(c) + body + PadAfter(c, body);
}

// A chunk's header as written: `size` is what its size field says until the
// sizes are filled in at the end.
std::vector<unsigned char> ChunkHeader(OutputContainer c, const wav::FourCC& id, std::uint64_t size);

// The pieces the file opens with, before any chunk of the first input.
std::vector<Piece> HeaderPieces(OutputContainer c);

// Whether the file's true sizes are in a ds64 chunk, its 32-bit fields all ones.
bool SizesInDs64(OutputContainer c);

// Whether the size fields hold a file of `bytes` whose data chunk has `data_bytes`.
bool Holds(OutputContainer c, std::uint64_t data_bytes, std::uint64_t bytes);

// Whether a chunk whose body has `body` bytes may come before the data chunk;
// one that may not follows the data.
bool MayPrecedeData(OutputContainer c, std::uint64_t body);

// The fact chunk whose count the merge writes: the first input's first that
// holds one, wherever it is.
const Piece* FactPiece(const std::vector<Piece>& pieces);

// What only the end of the copy knows.
struct Totals {
  std::uint64_t data_bytes = 0;  // of samples in the data chunk
  std::uint64_t samples = 0;     // per channel
};

// The fields written over the placeholders once the copy is done, from the
// placed pieces: the sizes of the container, and the fact chunk's count.
std::vector<disk::PendingOutput::Field> SizeFields(OutputContainer c, const std::vector<Piece>& pieces,
                                                   const Totals& totals);

}  // namespace corvane::merge
