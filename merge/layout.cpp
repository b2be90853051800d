#include "merge/layout.h"

#include <algorithm>

#include "merge/chunk_fate.h"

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
// unwalkable; a second data chunk would split the samples; PEAK and MD5 hold
// the first file's peaks and hash only and would lie about the whole (the
// merge writes them anew where it can), as would the kinds the chunk table
// leaves out; ds64 is the output's own to write.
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
  if (IsDataId(c.id) || IsId(c.id, "PEAK") || IsId(c.id, "MD5 ") || IsId(c.id, "ds64")) return false;
  return FateOf(c.id) != ChunkFate::kLeftOut;
}

OutputLayout LayOut(const ChunkLayout& first, const OutputShape& shape,
                    const std::optional<MergedMarkers>& markers, std::uint64_t data_bytes,
                    const MetadataPlan* metadata) {
  const OutputContainer container = shape.container;
  OutputLayout out;
  out.shape = shape;
  out.pieces = HeaderPieces(container);
  bool cue_placed = false, adtl_placed = false;
  auto kept = [&](std::size_t i) {
    // Written anew in the first input's place: their sizes are known now.
    if (metadata && metadata->bext_chunk == i) {
      out.pieces.push_back({.kind = PieceKind::kBext, .id = first.chunks[i].id, .size = metadata->bext_body.size()});
      return;
    }
    if (metadata && metadata->md5_chunk == i) {
      out.pieces.push_back({.kind = PieceKind::kMd5, .id = first.chunks[i].id, .size = kMd5Size});
      return;
    }
    if (metadata && metadata->peak_chunk == i) {
      out.pieces.push_back({.kind = PieceKind::kPeak, .id = first.chunks[i].id,
                            .size = kPeakHeaderSize + kPeakEntrySize * metadata->peaks[0].size()});
      return;
    }
    if (!KeepsChunk(first, i, shape)) return;
    const ChunkInfo& c = first.chunks[i];
    switch (SlotOf(c, markers)) {
      case MarkerSlot::kNone: {
        FourCC id = c.id;
        // A format chunk found by its first three bytes is written as every
        // reader expects it: "fmt ".
        if (IsFormatId(id) && i < first.data_index) id[3] = ' ';
        out.pieces.push_back({.kind = PieceKind::kKept, .id = id, .size = c.size, .chunk = i});
        return;
      }
      case MarkerSlot::kCue:
        if (markers->writes_cue()) {
          out.pieces.push_back({.kind = PieceKind::kCue, .id = c.id, .size = markers->cue_body_size()});
        }
        cue_placed = true;
        return;
      case MarkerSlot::kAdtl:
        if (markers->writes_adtl()) {
          out.pieces.push_back({.kind = PieceKind::kAdtl, .id = kListId, .size = markers->adtl_body_size()});
        }
        adtl_placed = true;
        return;
      case MarkerSlot::kDrop: return;
    }
  };
  for (std::size_t i = 0; i < first.data_index; ++i) kept(i);
  // What the container may not have before the samples follows them, in its
  // order; the format stays where readers look for it, whatever its size.
  const auto moves = std::stable_partition(out.pieces.begin(), out.pieces.end(), [&](const Piece& p) {
    return (p.kind == PieceKind::kKept && IsFormatId(p.id)) || MayPrecedeData(container, p.size);
  });
  const std::vector<Piece> after_data(moves, out.pieces.end());
  out.pieces.erase(moves, out.pieces.end());
  out.pieces.push_back({.kind = PieceKind::kData, .id = {'d', 'a', 't', 'a'}, .size = data_bytes});
  out.pieces.insert(out.pieces.end(), after_data.begin(), after_data.end());
  for (std::size_t i = first.data_index + 1; i < first.chunks.size(); ++i) kept(i);
  // The merged chunks the first file had no place for, after everything else.
  if (markers && markers->writes_cue() && !cue_placed) {
    out.pieces.push_back({.kind = PieceKind::kCue, .id = kCueId, .size = markers->cue_body_size()});
  }
  if (markers && markers->writes_adtl() && !adtl_placed) {
    out.pieces.push_back({.kind = PieceKind::kAdtl, .id = kListId, .size = markers->adtl_body_size()});
  }
  out.Place();
  return out;
}

void OutputLayout::Place() {
  std::uint64_t at = 0;
  for (Piece& p : pieces) {
    p.offset = at;
    at += ChunkBytes(container(), p.size);
  }
}

std::uint64_t OutputLayout::Bytes() const {
  const Piece& last = pieces.back();
  return last.offset + ChunkBytes(container(), last.size);
}

std::uint64_t OutputLayout::BytesWith(std::uint64_t data_bytes) const {
  return Bytes() - ChunkBytes(container(), data().size) + ChunkBytes(container(), data_bytes);
}

bool OutputLayout::Holds() const { return merge::Holds(container(), data().size, Bytes()); }

const Piece& OutputLayout::data() const { return *Find(PieceKind::kData); }

const Piece* OutputLayout::Find(PieceKind kind) const {
  auto at = std::find_if(pieces.begin(), pieces.end(), [kind](const Piece& p) { return p.kind == kind; });
  return at == pieces.end() ? nullptr : &*at;
}

void OutputLayout::Align(std::uint64_t bytes) {
  auto at = std::find_if(pieces.begin(), pieces.end(), [](const Piece& p) { return p.kind == PieceKind::kData; });
  pieces.insert(at, {.kind = PieceKind::kAlignment,
                     .id = {'J', 'U', 'N', 'K'},
                     .size = bytes - ChunkHeaderBytes(container())});
  Place();
}

void OutputLayout::SetDataBytes(std::uint64_t data_bytes) {
  auto at = std::find_if(pieces.begin(), pieces.end(), [](const Piece& p) { return p.kind == PieceKind::kData; });
  at->size = data_bytes;
  Place();
}

Status CheckSizeLimit(OutputContainer c, const std::string& output, std::uint64_t data_bytes,
                      std::uint64_t output_bytes) {
  if (!Holds(c, data_bytes, output_bytes)) {
    return MakeError(Reason::kOutputTooLarge, output, {.output_bytes = output_bytes, .data_bytes = data_bytes});
  }
  return Ok();
}

}  // namespace corvane::merge
