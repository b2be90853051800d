#include "wav/markers.h"
#include "wav/file_layer.h"

#include <algorithm>
#include <set>
#include <unordered_map>

namespace corvane::wav {
namespace {

constexpr std::size_t kAdtlEntryMin = 4;  // every entry starts with the cue id it names

bool IsListId(const FourCC& id) { return IsId(id, "LIST") || IsId(id, "list"); }

// File names are bytes; a label is UTF-8. Bytes that are not UTF-8 become U+FFFD.
std::string AsUtf8(const std::string& s) {
  std::string out;
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    bool ok = len != 0 && i + len <= s.size();
    for (std::size_t k = 1; ok && k < len; ++k) ok = (static_cast<unsigned char>(s[i + k]) >> 6) == 2;
    if (ok && len > 1) {
      // Overlong forms and surrogates are not UTF-8 either.
      const auto c1 = static_cast<unsigned char>(s[i + 1]);
      if ((len == 2 && c < 0xC2) || (len == 3 && c == 0xE0 && c1 < 0xA0) ||
          (len == 3 && c == 0xED && c1 >= 0xA0) || (len == 4 && (c > 0xF4 || (c == 0xF0 && c1 < 0x90) ||
                                                                  (c == 0xF4 && c1 >= 0x90)))) {
        ok = false;
      }
    }
    if (ok) {
      out.append(s, i, len);
      i += len;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

void PutLe32(std::vector<unsigned char>& out, std::uint32_t v) {
  unsigned char b[4];
  WriteLe32(b, v);
  out.insert(out.end(), b, b + 4);
}

}  // namespace

std::string MergeWarning::Message() const { return file.empty() ? reason : file + ": " + reason; }

bool IsAdtlList(const FourCC& id, const unsigned char* body, std::size_t size) {
  return IsListId(id) && size >= 4 && IsId(ToFourCC(body), "adtl");
}

// A cue point record: dwName, dwPosition, fccChunk, dwChunkStart, dwBlockStart,
// dwSampleOffset. Only dwSampleOffset is trusted as the frame: writers leave
// dwPosition (the play order) at 0 or copy the frame into it, and with one data
// chunk fccChunk, dwChunkStart and dwBlockStart say nothing more.
void ParseCue(const unsigned char* body, std::size_t size, MarkerSet& into, std::string& problem) {
  if (size < 4) {
    problem = "cue chunk of " + std::to_string(size) + " bytes has no point count; its markers are left out";
    return;
  }
  const std::uint32_t count = ReadLe32(body);
  const std::size_t room = (size - 4) / kCuePointSize;
  if (count > room || count > kMaxCuePoints) {
    problem = "cue chunk claims " + std::to_string(count) + " points but holds " + std::to_string(room) +
              "; its markers are left out";
    return;
  }
  into.points.clear();
  for (std::size_t i = 0; i < count; ++i) {
    const unsigned char* r = body + 4 + i * kCuePointSize;
    CuePoint p;
    p.id = ReadLe32(r);
    p.frame = ReadLe32(r + 20);
    std::copy_n(r, kCuePointSize, p.raw.begin());
    into.points.push_back(p);
  }
  into.has_cue = true;
}

void ParseAdtl(const unsigned char* body, std::size_t size, MarkerSet& into, std::string& problem) {
  std::vector<AdtlEntry> entries;
  std::size_t at = 4;  // past the list type
  while (at + kChunkHeaderSize <= size) {
    const FourCC kind = ToFourCC(body + at);
    const std::uint64_t n = ReadLe32(body + at + 4);
    const std::size_t start = at + kChunkHeaderSize;
    if (!IsPrintableId(kind) || n > size - start || n < kAdtlEntryMin) {
      problem = "adtl list has a broken entry \"" + DescribeId(kind) + "\" " + std::to_string(n) +
                " bytes long at byte " + std::to_string(at) + " of " + std::to_string(size) +
                "; its labels are left out";
      return;
    }
    AdtlEntry e;
    e.kind = kind;
    e.body.assign(body + start, body + start + n);
    e.cue_id = ReadLe32(e.body.data());
    entries.push_back(std::move(e));
    at = start + static_cast<std::size_t>(n);
    // The pad byte after an odd entry is zero; a writer that left it out puts
    // the next entry's id there instead.
    const bool pad_missing = at + 4 <= size && body[at] != 0 && IsPrintableId(ToFourCC(body + at));
    if ((n & 1) && at < size && !pad_missing) ++at;
  }
  if (at != size && size - at >= 4) {
    problem = "adtl list ends in " + std::to_string(size - at) + " stray bytes; its labels are left out";
    return;
  }
  into.entries = std::move(entries);
  into.has_adtl = true;
}

Result<MarkerChunks> FindMarkerChunks(const FileHandle& file, const ChunkLayout& layout,
                                      const std::string& path) {
  MarkerChunks found;
  for (std::size_t i = 0; i < layout.chunks.size(); ++i) {
    const ChunkInfo& c = layout.chunks[i];
    if (i == layout.data_index) continue;
    if (IsId(c.id, "cue ") && !found.cue) {
      found.cue = i;
    } else if (IsListId(c.id) && !found.adtl && c.size >= 4 && c.body_offset() + 4 <= layout.file_size) {
      unsigned char type[4];
      auto r = ReadAt(file, path, c.body_offset(), type, sizeof type);
      if (!r) return r.error();
      if (r.value() == 4 && IsAdtlList(c.id, type, 4)) found.adtl = i;
    }
  }
  return found;
}

Result<MarkerSet> ReadMarkers(const FileHandle& file, const ChunkLayout& layout, const std::string& path,
                              std::vector<MergeWarning>& warnings) {
  MarkerSet set;
  auto where = FindMarkerChunks(file, layout, path);
  if (!where) return where.error();
  // Only what the file holds is read, and no more than the limits allow.
  auto read_body = [&](const ChunkInfo& c, std::uint64_t limit) -> Result<std::vector<unsigned char>> {
    const std::uint64_t present = std::min(c.size, layout.file_size - std::min(layout.file_size, c.body_offset()));
    std::vector<unsigned char> body(static_cast<std::size_t>(std::min(present, limit)));
    auto r = ReadAt(file, path, c.body_offset(), body.data(), body.size());
    if (!r) return r.error();
    body.resize(r.value());
    return body;
  };
  if (where->cue) {
    auto body = read_body(layout.chunks[*where->cue], 4 + kCuePointSize * kMaxCuePoints);
    if (!body) return body.error();
    std::string problem;
    ParseCue(body->data(), body->size(), set, problem);
    if (!problem.empty()) warnings.push_back({path, problem});
  }
  if (where->adtl) {
    const ChunkInfo& c = layout.chunks[*where->adtl];
    if (c.size > kMaxAdtlBytes) {
      warnings.push_back({path, "adtl list of " + std::to_string(c.size) + " bytes is larger than " +
                                    std::to_string(kMaxAdtlBytes) + "; its labels are left out"});
    } else {
      auto body = read_body(c, kMaxAdtlBytes);
      if (!body) return body.error();
      std::string problem;
      if (body->size() < c.size) {
        problem = "adtl list is cut off by the end of the file; its labels are left out";
      } else {
        ParseAdtl(body->data(), body->size(), set, problem);
      }
      if (!problem.empty()) warnings.push_back({path, problem});
    }
  }
  return set;
}

std::string LabelOf(const MarkerSet& set, std::uint32_t id) {
  for (const AdtlEntry& e : set.entries) {
    if (!IsId(e.kind, "labl") || e.cue_id != id) continue;
    auto text = e.body.begin() + kAdtlEntryMin;
    return std::string(text, std::find(text, e.body.end(), 0));
  }
  return "";
}

MergedMarkers MergedMarkers::Build(const std::vector<MarkerInput>& inputs, bool join_markers,
                                   std::vector<MergeWarning>& warnings) {
  MergedMarkers m;
  std::set<std::uint32_t> used;
  // Ids the first file uses, labelled or pointed at, keep their meaning.
  if (!inputs.empty() && inputs[0].markers) {
    for (const CuePoint& p : inputs[0].markers->points) used.insert(p.id);
    for (const AdtlEntry& e : inputs[0].markers->entries) used.insert(e.cue_id);
  }
  std::uint32_t next = used.empty() ? 1 : *used.rbegin() + 1;
  auto fresh_id = [&] {
    while (used.count(next) != 0) ++next;
    used.insert(next);
    return next++;
  };

  std::uint64_t start = 0;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const MarkerInput& in = inputs[i];
    if (in.markers) {
      if (i == 0) {
        m.first_had_cue_ = in.markers->has_cue;
        m.first_had_adtl_ = in.markers->has_adtl;
      }
      std::unordered_map<std::uint32_t, std::uint32_t> new_id;
      std::set<std::uint32_t> dropped;
      for (const CuePoint& p : in.markers->points) {
        // A point may sit at the very end (frame == frames); past it, it would
        // mark the next file's audio.
        if (p.frame > in.frames || start + p.frame > kMax32BitSize) {
          warnings.push_back({in.path, "marker " + std::to_string(p.id) + " at frame " + std::to_string(p.frame) +
                                           (p.frame > in.frames
                                                ? " lies past the file's " + std::to_string(in.frames) + " frames"
                                                : " would lie past the 32-bit frame positions of a cue chunk") +
                                           "; it is left out"});
          dropped.insert(p.id);
          continue;
        }
        Point q;
        q.input = i;
        q.frame = p.frame;
        if (i == 0) {
          q.id = p.id;
          q.raw = p.raw;
        } else {
          q.id = used.count(p.id) ? fresh_id() : p.id;
          used.insert(q.id);
          new_id.emplace(p.id, q.id);
        }
        m.points_.push_back(q);
      }
      for (const AdtlEntry& e : in.markers->entries) {
        if (i == 0) {
          // The first file's list as it was, less the labels of points left out.
          if (!dropped.count(e.cue_id)) m.entries_.push_back(e);
          continue;
        }
        auto to = new_id.find(e.cue_id);
        if (to == new_id.end()) continue;  // names no point of its own file
        AdtlEntry moved = e;
        WriteLe32(moved.body.data(), to->second);
        moved.cue_id = to->second;
        m.entries_.push_back(std::move(moved));
      }
    }
    start += in.frames;
  }

  if (join_markers) {
    start = 0;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      if (start > kMax32BitSize) {
        warnings.push_back({inputs[i].path, "its join marker would lie past the 32-bit frame positions of a "
                                            "cue chunk; it is left out"});
      } else {
        Point q;
        q.input = i;
        q.id = fresh_id();
        m.points_.push_back(q);
        AdtlEntry label;
        label.kind = {'l', 'a', 'b', 'l'};
        label.cue_id = q.id;
        PutLe32(label.body, q.id);
        const std::string name = AsUtf8(FileNameOf(inputs[i].path));
        label.body.insert(label.body.end(), name.begin(), name.end());
        label.body.push_back(0);
        m.entries_.push_back(std::move(label));
      }
      start += inputs[i].frames;
    }
  }
  return m;
}

std::uint64_t MergedMarkers::adtl_body_size() const {
  std::uint64_t n = 4;
  for (const AdtlEntry& e : entries_) n += kChunkHeaderSize + e.body.size() + (e.body.size() & 1);
  return n;
}

std::vector<unsigned char> MergedMarkers::CueBody(const std::vector<std::uint64_t>& input_starts,
                                                  const std::vector<std::uint64_t>& input_frames) const {
  std::vector<unsigned char> body;
  body.reserve(static_cast<std::size_t>(cue_body_size()));
  PutLe32(body, static_cast<std::uint32_t>(points_.size()));
  for (const Point& p : points_) {
    if (p.raw) {
      body.insert(body.end(), p.raw->begin(), p.raw->end());
      continue;
    }
    // An input that shrank since the plan keeps its points inside its own audio.
    const std::uint64_t frames = p.input < input_frames.size() ? input_frames[p.input] : 0;
    const std::uint64_t at = (p.input < input_starts.size() ? input_starts[p.input] : 0) + std::min(p.frame, frames);
    const auto frame = static_cast<std::uint32_t>(std::min(at, kMax32BitSize));
    PutLe32(body, p.id);
    PutLe32(body, frame);  // dwPosition, as most writers fill it
    body.insert(body.end(), {'d', 'a', 't', 'a'});
    PutLe32(body, 0);
    PutLe32(body, 0);
    PutLe32(body, frame);
  }
  return body;
}

std::vector<unsigned char> MergedMarkers::AdtlBody() const {
  std::vector<unsigned char> body = {'a', 'd', 't', 'l'};
  for (const AdtlEntry& e : entries_) {
    body.insert(body.end(), e.kind.begin(), e.kind.end());
    PutLe32(body, static_cast<std::uint32_t>(e.body.size()));
    body.insert(body.end(), e.body.begin(), e.body.end());
    if (e.body.size() & 1) body.push_back(0);
  }
  return body;
}

Result<std::optional<MergedMarkers>> PlanMarkers(const std::vector<std::string>& paths,
                                                 const std::vector<WavInfo>& inputs, bool join_markers,
                                                 std::vector<MergeWarning>& warnings) {
  if (inputs.empty()) return std::optional<MergedMarkers>{};
  const WavFormat& format = inputs[0].format;
  if (!format.is_frame_coded()) {
    if (join_markers) {
      warnings.push_back({"", "markers are not added to compressed audio, whose positions are not frames"});
    }
    return std::optional<MergedMarkers>{};
  }
  std::vector<MarkerSet> sets(inputs.size());
  std::vector<MarkerInput> merge_inputs(inputs.size());
  bool any = join_markers;
  MarkerChunks first_chunks;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    merge_inputs[i].path = paths[i];
    merge_inputs[i].frames = inputs[i].data_bytes / format.block_align;
    // Most files hold neither chunk: no need to open them again to know.
    const auto& chunks = inputs[i].layout.chunks;
    if (std::none_of(chunks.begin(), chunks.end(),
                     [](const ChunkInfo& c) { return IsId(c.id, "cue ") || IsListId(c.id); })) {
      continue;
    }
    auto file = OpenInput(paths[i]);
    if (!file) return file.error();
    auto where = FindMarkerChunks(file->handle, inputs[i].layout, paths[i]);
    if (!where) return where.error();
    if (i == 0) first_chunks = where.value();
    if (!where->cue && !where->adtl) continue;
    any = true;
    auto set = ReadMarkers(file->handle, inputs[i].layout, paths[i], warnings);
    if (!set) return set.error();
    sets[i] = std::move(set.value());
    merge_inputs[i].markers = &sets[i];
  }
  if (!any) return std::optional<MergedMarkers>{};
  MergedMarkers merged = MergedMarkers::Build(merge_inputs, join_markers, warnings);
  const ChunkLayout& first = inputs[0].layout;
  if (first_chunks.cue) merged.first_cue_offset = first.chunks[*first_chunks.cue].offset;
  if (first_chunks.adtl) merged.first_adtl_offset = first.chunks[*first_chunks.adtl].offset;
  return std::optional<MergedMarkers>{std::move(merged)};
}

}  // namespace corvane::wav
