#include "merge/layout.h"

#include <algorithm>

namespace corvane::merge {

using namespace wav;  // the format's types and helpers throughout
namespace {

// Which of the merged marker chunks takes the place of the first file's chunk.
enum class MarkerSlot { kNone, kCue, kAdtl, kDrop };

MarkerSlot SlotOf(const ChunkInfo& c, const std::optional<MergedMarkers>& markers) {
  if (!markers) return MarkerSlot::kNone;
  if (markers->first_cue_offset == c.offset) return MarkerSlot::kCue;
  if (markers->first_adtl_offset == c.offset) return MarkerSlot::kAdtl;
  // A second cue chunk would contradict the merged one.
  if (IsId(c.id, "cue ")) return MarkerSlot::kDrop;
  return MarkerSlot::kNone;
}

constexpr FourCC kCueId{'c', 'u', 'e', ' '};
// "LIST" whatever the first file wrote: libsndfile reads no labels from a "list" chunk.
constexpr FourCC kListId{'L', 'I', 'S', 'T'};

}  // namespace

bool IsReservedJunk(const ChunkLayout& layout, std::size_t i) {
  const ChunkInfo& c = layout.chunks[i];
  return i == 0 && IsId(c.id, "JUNK") && c.size == kDs64MinSize;
}

// Chunks cut off by the end of the file and garbage ids would make the output
// unwalkable; a second data chunk would split the samples; PEAK holds the
// first file's peaks only and would lie about the whole; ds64 is the output's
// own to write.
bool KeepsChunk(const ChunkLayout& layout, std::size_t i, const OutputShape& shape) {
  const ChunkInfo& c = layout.chunks[i];
  if (i == layout.data_index) return false;
  if (c.cut_off) return false;
  if (shape.ds64_replaces_junk && IsReservedJunk(layout, i)) return false;
  // Only the fmt chunk whose facts were checked (the last before the data):
  // readers take the first, and an earlier one would describe other samples.
  if (i < layout.data_index && IsFormatId(c.id)) return i == layout.format_index;  // whatever its fourth byte
  // A wrong count is worse than none.
  if (shape.drop_fact && IsId(c.id, "fact")) return false;
  if (!IsPrintableId(c.id)) return false;
  if (IsDataId(c.id) || IsId(c.id, "PEAK") || IsId(c.id, "ds64")) return false;
  return true;
}

OutputLayout LayOut(const ChunkLayout& first, const OutputShape& shape,
                    const std::optional<MergedMarkers>& markers, std::uint64_t data_bytes) {
  OutputLayout out;
  out.pieces.push_back({PieceKind::kHeader, shape.rf64 ? FourCC{'R', 'F', '6', '4'} : FourCC{'R', 'I', 'F', 'F'}, 4});
  if (shape.rf64) out.pieces.push_back({PieceKind::kDs64, {'d', 's', '6', '4'}, kDs64MinSize});
  bool cue_placed = false, adtl_placed = false;
  auto kept = [&](std::size_t i) {
    if (!KeepsChunk(first, i, shape)) return;
    const ChunkInfo& c = first.chunks[i];
    switch (SlotOf(c, markers)) {
      case MarkerSlot::kNone: {
        FourCC id = c.id;
        // A format chunk found by its first three bytes is written as every
        // reader expects it: "fmt ".
        if (IsFormatId(id) && i < first.data_index) id[3] = ' ';
        out.pieces.push_back({PieceKind::kKept, id, c.size, i});
        return;
      }
      case MarkerSlot::kCue:
        if (markers->writes_cue()) out.pieces.push_back({PieceKind::kCue, c.id, markers->cue_body_size()});
        cue_placed = true;
        return;
      case MarkerSlot::kAdtl:
        if (markers->writes_adtl()) out.pieces.push_back({PieceKind::kAdtl, kListId, markers->adtl_body_size()});
        adtl_placed = true;
        return;
      case MarkerSlot::kDrop: return;
    }
  };
  for (std::size_t i = 0; i < first.data_index; ++i) kept(i);
  out.pieces.push_back({PieceKind::kData, {'d', 'a', 't', 'a'}, data_bytes});
  for (std::size_t i = first.data_index + 1; i < first.chunks.size(); ++i) kept(i);
  // The merged chunks the first file had no place for, after everything else.
  if (markers && markers->writes_cue() && !cue_placed) {
    out.pieces.push_back({PieceKind::kCue, kCueId, markers->cue_body_size()});
  }
  if (markers && markers->writes_adtl() && !adtl_placed) {
    out.pieces.push_back({PieceKind::kAdtl, kListId, markers->adtl_body_size()});
  }
  return out;
}

std::uint64_t OutputLayout::Bytes() const { return BytesWith(data().size); }

std::uint64_t OutputLayout::BytesWith(std::uint64_t data_bytes) const {
  std::uint64_t total = 0;
  for (const Piece& p : pieces) {
    total += p.kind == PieceKind::kData ? kChunkHeaderSize + data_bytes + (data_bytes & 1) : p.bytes();
  }
  return total;
}

bool OutputLayout::Fits32() const { return merge::Fits32(data().size, Bytes()); }

const Piece& OutputLayout::data() const {
  return *std::find_if(pieces.begin(), pieces.end(), [](const Piece& p) { return p.kind == PieceKind::kData; });
}

void OutputLayout::Align(std::uint64_t bytes) {
  auto at = std::find_if(pieces.begin(), pieces.end(), [](const Piece& p) { return p.kind == PieceKind::kData; });
  pieces.insert(at, {PieceKind::kAlignment, {'J', 'U', 'N', 'K'}, bytes - kChunkHeaderSize});
}

bool Fits32(std::uint64_t data_bytes, std::uint64_t output_bytes) {
  return data_bytes <= kMax32BitSize && output_bytes - 8 <= kMax32BitSize;
}

Status CheckSizeLimit(const std::string& output, std::uint64_t data_bytes, std::uint64_t output_bytes) {
  if (!Fits32(data_bytes, output_bytes)) {
    return MakeError(Reason::kOutputTooLarge, output, {.output_bytes = output_bytes, .data_bytes = data_bytes});
  }
  return Ok();
}

}  // namespace corvane::merge
