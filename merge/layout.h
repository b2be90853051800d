// The output file as one ordered list of pieces: the plan counts it (the
// output's size, and whether it needs 64-bit sizes), the writer walks it.
// What one counts is what the other writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "merge/container.h"
#include "wav/chunk_walk.h"
#include "merge/metadata_plan.h"
#include "wav/markers.h"
#include "wav/riff_layout.h"
#include "wav/failure.h"

namespace corvane::merge {

// The output's container, and what of the first input it carries. In RF64
// a 28-byte JUNK chunk at the front of the first file was reserved for
// exactly the ds64 chunk that follows the header.
struct OutputShape {
  OutputContainer container = OutputContainer::kRiff;
  bool ds64_replaces_junk = false;
  bool drop_fact = false;  // some input's sample count is unknown
};

// The pieces in their order, each placed at its offset before a byte is
// written; a change of size places those after it again.
struct OutputLayout {
  OutputShape shape;
  std::vector<Piece> pieces;

  OutputContainer container() const { return shape.container; }
  // The output's length.
  std::uint64_t Bytes() const;
  // Its length were the data chunk to hold `data_bytes`.
  std::uint64_t BytesWith(std::uint64_t data_bytes) const;
  // True when the container's size fields hold it.
  bool Holds() const;
  const Piece& data() const;
  // The piece of that kind, when there is one.
  const Piece* Find(PieceKind kind) const;
  // Adds a JUNK chunk of `bytes` (its header included) just before the data.
  void Align(std::uint64_t bytes);
  // The data chunk as the copy filled it, and the pieces after it moved to fit.
  void SetDataBytes(std::uint64_t data_bytes);
  // Gives every piece its offset.
  void Place();
};

// Which of the first input's chunks the output carries, besides the data chunk.
bool KeepsChunk(const wav::ChunkLayout& first, std::size_t i, const OutputShape& shape);

// The 28-byte JUNK chunk at the front that a writer left for a ds64.
bool IsReservedJunk(const wav::ChunkLayout& layout, std::size_t i);

// The output of a merge whose first input is `first`: the container's header
// pieces, the first input's kept chunks in their order with the merged marker
// chunks in the places of its own, the data chunk of `data_bytes`, and marker
// chunks the first input had no place for at the end. Chunks that the
// container may not have before the data (MayPrecedeData) follow it, in order.
// `metadata`: the chunks written anew in the places of the first input's.
OutputLayout LayOut(const wav::ChunkLayout& first, const OutputShape& shape,
                    const std::optional<wav::MergedMarkers>& markers, std::uint64_t data_bytes,
                    const MetadataPlan* metadata = nullptr);

// The refusal of an output of `output_bytes` holding `data_bytes` that the
// container's size fields cannot hold.
wav::Status CheckSizeLimit(OutputContainer c, const std::string& output, std::uint64_t data_bytes,
                           std::uint64_t output_bytes);

}  // namespace corvane::merge
