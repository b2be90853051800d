#include "merge/marker_plan.h"

#include "disk/file_source.h"
#include "disk/paths.h"

namespace corvane::merge {

using namespace wav;  // the format's types and helpers throughout
// What of the platform's seam the markers step uses.
using disk::FileNameOf;
using disk::FileSource;
using disk::OpenInput;

Result<std::optional<MergedMarkers>> PlanMarkers(const std::vector<std::string>& paths,
                                                 const std::vector<WavInfo>& inputs, bool join_markers,
                                                 std::vector<Warning>& warnings) {
  if (inputs.empty()) return std::optional<MergedMarkers>{};
  const WavFormat& format = inputs[0].format;
  if (!format.is_frame_coded()) {
    if (join_markers) {
      warnings.push_back({.why = WarningWhy::kJoinMarkersCompressed});
    }
    // The first file's chunks go over as they are; a later file's markers
    // have no place to go.
    for (std::size_t i = 1; i < inputs.size(); ++i) {
      if (!HasMarkerChunkIds(inputs[i].layout)) continue;
      auto file = OpenInput(paths[i]);
      if (!file) return file.error();
      auto where = FindMarkerChunks(FileSource(file.value(), paths[i]), inputs[i].layout);
      if (!where) return where.error();
      if (where->cue || where->adtl) {
        warnings.push_back({.file = paths[i], .why = WarningWhy::kMarkersCompressed});
      }
    }
    return std::optional<MergedMarkers>{};
  }
  // One input's markers at a time: a file listed forty times costs its
  // markers once, and the merged ones stay within the reader's limits.
  MergedMarkers merged;
  bool any = join_markers;
  MarkerChunks first_chunks;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    MarkerInput in;
    in.path = paths[i];
    if (join_markers) in.name = FileNameOf(paths[i]);
    in.frames = inputs[i].data_bytes / format.block_align;
    MarkerSet set;
    // Most files hold neither chunk: no need to open them again to know.
    if (HasMarkerChunkIds(inputs[i].layout)) {
      auto file = OpenInput(paths[i]);
      if (!file) return file.error();
      const FileSource bytes(file.value(), paths[i]);
      auto where = FindMarkerChunks(bytes, inputs[i].layout);
      if (!where) return where.error();
      if (i == 0) {
        first_chunks = where.value();
        auto kept = IdsOfOtherLists(bytes, inputs[i].layout, first_chunks);
        if (!kept) return kept.error();
        in.kept_ids = std::move(kept.value());
        // The output holds one cue chunk, the merged one.
        const ChunkLayout& layout = inputs[i].layout;
        std::uint64_t more = 0;
        for (std::size_t k = 0; k < layout.chunks.size(); ++k) {
          const ChunkInfo& c = layout.chunks[k];
          if (k != layout.data_index && first_chunks.cue != k && IsId(c.id, "cue ") && !c.cut_off) ++more;
        }
        if (more != 0) {
          warnings.push_back({.file = paths[i], .why = WarningWhy::kSecondCueChunk, .count = more});
        }
      }
      if (where->cue || where->adtl) {
        any = true;
        auto read = ReadMarkers(bytes, inputs[i].layout, paths[i], warnings);
        if (!read) return read.error();
        set = std::move(read.value());
        in.markers = &set;
        in.cue_refused = where->cue && !set.has_cue;
      }
    }
    merged.Add(in, warnings);
  }
  if (!any) return std::optional<MergedMarkers>{};
  merged.Finish(join_markers, warnings);
  const ChunkLayout& first = inputs[0].layout;
  if (first_chunks.cue) merged.first_cue_offset = first.chunks[*first_chunks.cue].offset;
  if (first_chunks.adtl) merged.first_adtl_offset = first.chunks[*first_chunks.adtl].offset;
  return std::optional<MergedMarkers>{std::move(merged)};
}

}  // namespace corvane::merge
