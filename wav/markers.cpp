#include "wav/markers.h"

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
    // The lead byte's top bits give the length: 0xE2 >> 4 is 14, so three bytes. A continuation
    // byte (0x80 to 0xBF) matches no case and gets 0, which fails below.
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    // The length test must come first: it keeps s[i + k] in the loop, and s[i + 1] after it,
    // inside the string.
    bool ok = len != 0 && i + len <= s.size();
    for (std::size_t k = 1; ok && k < len; ++k) ok = (static_cast<unsigned char>(s[i + k]) >> 6) == 2;
    if (ok && len > 1) {
      // Overlong forms and surrogates are not UTF-8 either.
      const auto c1 = static_cast<unsigned char>(s[i + 1]);
      // The second byte decides at the edges: E0 80 is overlong, ED A0 starts a surrogate, and F4
      // 90 lies above U+10FFFF.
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
      // Only one byte is consumed, so decoding picks up again at the next character: E2 followed
      // by "A" becomes U+FFFD and "A", not U+FFFD alone.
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

// Walks a list body (its type first), giving each entry to `visit`; false,
// and why in `problem`, when it does not parse whole. Entries already given
// stay given: callers walk a list that parsed once.
template <typename Visit>
bool WalkAdtl(const unsigned char* body, std::size_t size, Visit&& visit, std::optional<Warning>* problem) {
  std::size_t at = 4;  // past the list type
  while (at + kChunkHeaderSize <= size) {
    const FourCC kind = ToFourCC(body + at);
    const std::uint64_t n = ReadLe32(body + at + 4);
    const std::size_t start = at + kChunkHeaderSize;
    if (!IsPrintableId(kind) || n > size - start || n < kAdtlEntryMin) {
      if (problem) {
        *problem = Warning{.why = WarningWhy::kAdtlBrokenEntry, .chunk_bytes = size, .offset = at,
                                .entry_bytes = n, .id = DescribeId(kind)};
      }
      return false;
    }
    visit(AdtlEntry{kind, ReadLe32(body + start), body + start, static_cast<std::size_t>(n)});
    at = start + static_cast<std::size_t>(n);
    // The pad byte after an odd entry is zero; a writer that left it out puts
    // the next entry's id there instead.
    const bool pad_missing = at + 4 <= size && body[at] != 0 && IsPrintableId(ToFourCC(body + at));
    if ((n & 1) && at < size && !pad_missing) ++at;
  }
  if (at != size && size - at >= 4) {
    if (problem) *problem = Warning{.why = WarningWhy::kAdtlStrayBytes, .count = size - at};
    return false;
  }
  return true;
}

}  // namespace

// The size test guards the read of the type, and nothing past the type is looked at, so callers
// may pass just a chunk's first four bytes.
bool IsAdtlList(const FourCC& id, const unsigned char* body, std::size_t size) {
  return IsListId(id) && size >= 4 && IsId(ToFourCC(body), "adtl");
}

// A cue point record: dwName, dwPosition, fccChunk, dwChunkStart, dwBlockStart,
// dwSampleOffset. Only dwSampleOffset is trusted as the frame: writers leave
// dwPosition (the play order) at 0 or copy the frame into it, and with one data
// chunk fccChunk, dwChunkStart and dwBlockStart say nothing more.
void ParseCue(const unsigned char* body, std::size_t size, MarkerSet& into, std::optional<Warning>& problem) {
  if (size < 4) {
    problem = Warning{.why = WarningWhy::kCueWithoutCount, .chunk_bytes = size};
    return;
  }
  const std::uint32_t count = ReadLe32(body);
  const std::size_t room = (size - 4) / kCuePointSize;
  if (count > room || count > kMaxCuePoints) {
    problem = Warning{.why = WarningWhy::kCuePointsPastBody, .count = count, .most = room};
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

void ParseAdtl(const unsigned char* body, std::size_t size, MarkerSet& into, std::optional<Warning>& problem) {
  ParseAdtl(std::vector<unsigned char>(body, body + size), into, problem);
}

void ParseAdtl(std::vector<unsigned char> body, MarkerSet& into, std::optional<Warning>& problem) {
  std::size_t count = 0;
  if (!WalkAdtl(body.data(), body.size(), [&](const AdtlEntry&) { ++count; }, &problem)) return;
  into.adtl = std::move(body);
  into.entry_count = count;
  into.has_adtl = true;
}

void MarkerSet::ForEachEntry(const std::function<void(const AdtlEntry&)>& visit) const {
  // The walk's result can be dropped because has_adtl is set only after a complete parse. The
  // entries passed on point into adtl, so they must not outlive the set or a change to it.
  if (has_adtl) WalkAdtl(adtl.data(), adtl.size(), visit, nullptr);
}

Result<MarkerChunks> FindMarkerChunks(const ByteSource& bytes, const ChunkLayout& layout) {
  MarkerChunks found;
  for (std::size_t i = 0; i < layout.chunks.size(); ++i) {
    const ChunkInfo& c = layout.chunks[i];
    if (i == layout.data_index) continue;
    // The optional is tested for presence, not value, so a cue chunk at index 0 counts as found.
    if (IsId(c.id, "cue ") && !found.cue) {
      found.cue = i;
    } else if (IsListId(c.id) && !found.adtl && c.size >= 4 && c.body_offset() + 4 <= layout.file_size) {
      unsigned char type[4];
      auto r = bytes.ReadAt(c.body_offset(), type, sizeof type);
      if (!r) return r.error();
      // A short read, or a LIST of another type, leaves adtl unset, and the search goes on to
      // later lists.
      if (r.value() == 4 && IsAdtlList(c.id, type, 4)) found.adtl = i;
    }
  }
  return found;
}

Result<MarkerSet> ReadMarkers(const ByteSource& bytes, const ChunkLayout& layout, const std::string& path,
                              std::vector<Warning>& warnings) {
  MarkerSet set;
  auto where = FindMarkerChunks(bytes, layout);
  if (!where) return where.error();
  // Only what the file holds is read, and no more than the limits allow.
  auto read_body = [&](const ChunkInfo& c, std::uint64_t limit) -> Result<std::vector<unsigned char>> {
    const std::uint64_t present = std::min(c.size, layout.file_size - std::min(layout.file_size, c.body_offset()));
    std::vector<unsigned char> body(static_cast<std::size_t>(std::min(present, limit)));
    auto r = bytes.ReadAt(c.body_offset(), body.data(), body.size());
    if (!r) return r.error();
    body.resize(r.value());
    return body;
  };
  if (where->cue) {
    auto body = read_body(layout.chunks[*where->cue], 4 + kCuePointSize * kMaxCuePoints);
    if (!body) return body.error();
    std::optional<Warning> problem;
    ParseCue(body->data(), body->size(), set, problem);
    if (problem) {
      problem->file = path;
      warnings.push_back(std::move(*problem));
    }
  }
  if (where->adtl) {
    const ChunkInfo& c = layout.chunks[*where->adtl];
    if (c.size > kMaxAdtlBytes) {
      warnings.push_back({.file = path, .why = WarningWhy::kAdtlTooLarge, .most = kMaxAdtlBytes, .chunk_bytes = c.size});
    } else {
      auto body = read_body(c, kMaxAdtlBytes);
      if (!body) return body.error();
      std::optional<Warning> problem;
      if (body->size() < c.size) {
        problem = Warning{.why = WarningWhy::kAdtlCutOff};
      } else {
        ParseAdtl(std::move(body.value()), set, problem);
      }
      if (problem) {
        problem->file = path;
        warnings.push_back(std::move(*problem));
      }
    }
  }
  return set;
}

namespace {

// The text ends at the first zero or, without one, at the end of the entry. An entry of exactly
// four bytes holds only its cue id and gives an empty label.
std::string LabelText(const AdtlEntry& e) {
  const auto* text = e.body + kAdtlEntryMin;
  const auto* end = e.body + e.size;
  return std::string(text, std::find(text, end, 0));
}

}  // namespace

std::unordered_map<std::uint32_t, std::string> PointLabels(const MarkerSet& set) {
  std::unordered_map<std::uint32_t, std::string> labels;
  // Only the points' labels are kept: a list may hold a million that name none.
  std::unordered_map<std::uint32_t, bool> wanted;
  // The flag becomes true once a point has its label, so later labels for the same id are not even
  // copied. Points that share an id share one slot.
  for (const CuePoint& p : set.points) wanted.emplace(p.id, false);
  set.ForEachEntry([&](const AdtlEntry& e) {
    if (!IsId(e.kind, "labl")) return;
    auto it = wanted.find(e.cue_id);
    if (it == wanted.end() || it->second) return;
    it->second = true;
    labels.emplace(e.cue_id, LabelText(e));
  });
  return labels;
}

MergedMarkers MergedMarkers::Build(const std::vector<MarkerInput>& inputs, bool join_markers,
                                   std::vector<Warning>& warnings) {
  MergedMarkers m;
  for (const MarkerInput& in : inputs) m.Add(in, warnings);
  m.Finish(join_markers, warnings);
  return m;
}

bool MergedMarkers::Taken(std::uint32_t id) const {
  // The binary search relies on first_ids_ being sorted, which Add does for the first input before
  // any id is handed out.
  return std::binary_search(first_ids_.begin(), first_ids_.end(), id) || given_ids_.count(id) != 0;
}

std::uint32_t MergedMarkers::FreshId() {
  while (Taken(next_id_)) ++next_id_;
  // Recorded as taken at once, so neither a later point nor a join marker can receive the same id.
  given_ids_.insert(next_id_);
  return next_id_++;
}

bool MergedMarkers::Put(const AdtlEntry& e, std::uint32_t id) {
  // Header, body and pad byte: a 9-byte entry takes 8 + 9 + 1 = 18 bytes. The total tested next
  // includes the list type too, so the written body stays within what ReadMarkers accepts.
  const std::size_t bytes = kChunkHeaderSize + e.size + (e.size & 1);
  if (adtl_body_size() + bytes > kMaxAdtlBytes) {
    // Only this entry is dropped; a shorter one that comes later may still fit.
    ++labels_over_;
    return false;
  }
  std::vector<unsigned char>& to = IsId(e.kind, "labl") ? labels_ : others_;
  const std::size_t at = to.size();
  to.insert(to.end(), e.kind.begin(), e.kind.end());
  PutLe32(to, static_cast<std::uint32_t>(e.size));
  to.insert(to.end(), e.body, e.body + e.size);
  // Overwrites the cue id just copied with the body, whose first four bytes start right after the
  // header. The entry must be at least four bytes long, as WalkAdtl ensures.
  WriteLe32(to.data() + at + kChunkHeaderSize, id);
  if (e.size & 1) to.push_back(0);
  ++entry_count_;
  return true;
}

void MergedMarkers::Add(const MarkerInput& in, std::vector<Warning>& warnings) {
  const bool first = inputs_.empty();
  inputs_.push_back({in.path, in.name, in.frames});
  const std::uint64_t start = start_;
  start_ += in.frames;
  if (first) {
    // Ids the first file uses, labelled or pointed at, keep their meaning; so
    // do those its other kept chunks name.
    first_ids_.reserve(in.kept_ids.size() + (in.markers ? in.markers->points.size() + in.markers->entry_count : 0));
    first_ids_ = in.kept_ids;
    if (in.markers) {
      for (const CuePoint& p : in.markers->points) first_ids_.push_back(p.id);
      in.markers->ForEachEntry([&](const AdtlEntry& e) { first_ids_.push_back(e.cue_id); });
    }
    std::sort(first_ids_.begin(), first_ids_.end());
    first_ids_.erase(std::unique(first_ids_.begin(), first_ids_.end()), first_ids_.end());
    first_ids_.shrink_to_fit();
    next_id_ = first_ids_.empty() ? 1 : first_ids_.back() + 1;
  }
  if (!in.markers) return;
  const MarkerSet& set = *in.markers;
  if (first) {
    first_had_cue_ = set.has_cue;
    first_had_adtl_ = set.has_adtl;
  }
  const std::size_t index = inputs_.size() - 1;
  // Each point's id in the output; a point left out has none.
  std::unordered_map<std::uint32_t, std::optional<std::uint32_t>> new_id;
  // A marker left out is named by its label too; read once, and only then.
  std::optional<std::unordered_map<std::uint32_t, std::string>> left_out_labels;
  auto label_of = [&](std::uint32_t id) {
    if (!left_out_labels) left_out_labels = PointLabels(set);
    const auto it = left_out_labels->find(id);
    return it == left_out_labels->end() ? std::string() : it->second;
  };
  for (const CuePoint& p : set.points) {
    // A point may sit at the very end (frame == frames); past it, it would
    // mark the next file's audio.
    if (p.frame > in.frames || start + p.frame > kMax32BitSize) {
      const bool past_end = p.frame > in.frames;
      warnings.push_back({.file = in.path,
                          .why = past_end ? WarningWhy::kMarkerPastEnd : WarningWhy::kMarkerPast32Bit,
                          .marker_id = p.id,
                          .frame = p.frame,
                          .frames = in.frames,
                          .label = label_of(p.id)});
      new_id.emplace(p.id, std::nullopt);
      continue;
    }
    if (points_.size() >= kMaxCuePoints) {
      ++points_over_;
      new_id.emplace(p.id, std::nullopt);
      continue;
    }
    Point q;
    q.input = index;
    q.frame = p.frame;
    if (first) {
      q.id = p.id;
      q.raw = p.raw;
    } else {
      q.id = Taken(p.id) ? FreshId() : p.id;
      given_ids_.insert(q.id);
    }
    new_id.emplace(p.id, q.id);
    points_.push_back(q);
  }
  if (first) {
    // Its list may be as long as a list can be: room for it at once, not twice that by doubling.
    std::size_t labels = 0, others = 0;
    set.ForEachEntry([&](const AdtlEntry& e) {
      (IsId(e.kind, "labl") ? labels : others) += kChunkHeaderSize + e.size + (e.size & 1);
    });
    labels_.reserve(std::min<std::size_t>(labels, kMaxAdtlBytes));
    others_.reserve(std::min<std::size_t>(others, kMaxAdtlBytes));
  }
  std::uint64_t unnamed = 0;
  set.ForEachEntry([&](const AdtlEntry& e) {
    auto to = new_id.find(e.cue_id);
    if (first) {
      // The first file's list as it was, less the labels of points left out.
      if (to == new_id.end() || to->second) Put(e, e.cue_id);
    } else if (to == new_id.end()) {
      ++unnamed;  // names no point of its own file
    } else if (to->second) {
      Put(e, *to->second);
    }
  });
  if (unnamed != 0 && !in.cue_refused) {
    warnings.push_back({.file = in.path, .why = WarningWhy::kLabelsWithoutMarker, .count = unnamed});
  }
}

void MergedMarkers::Finish(bool join_markers, std::vector<Warning>& warnings) {
  if (join_markers) {
    std::uint64_t start = 0;
    for (std::size_t i = 0; i < inputs_.size(); ++i) {
      const Joined& in = inputs_[i];
      if (start > kMax32BitSize) {
        warnings.push_back({.file = in.path, .why = WarningWhy::kJoinMarkerPast32Bit});
      } else if (points_.size() >= kMaxCuePoints) {
        ++points_over_;
      } else {
        Point q;
        q.input = i;
        q.id = FreshId();
        std::vector<unsigned char> body;
        PutLe32(body, q.id);
        const std::string name = AsUtf8(in.name);
        body.insert(body.end(), name.begin(), name.end());
        body.push_back(0);
        // Where the list is full, the point still marks where the input begins.
        Put(AdtlEntry{{'l', 'a', 'b', 'l'}, q.id, body.data(), body.size()}, q.id);
        points_.push_back(q);
      }
      start += in.frames;
    }
  }
  if (points_over_ != 0) {
    warnings.push_back({.why = WarningWhy::kTooManyMarkers, .count = points_over_, .most = kMaxCuePoints});
  }
  if (labels_over_ != 0) {
    warnings.push_back({.why = WarningWhy::kTooManyLabels, .count = labels_over_, .most = kMaxAdtlBytes});
  }
  inputs_ = {};
  first_ids_ = {};
  given_ids_ = {};
}

std::vector<unsigned char> MergedMarkers::CueBody(const std::vector<std::uint64_t>& input_starts,
                                                  const std::vector<std::uint64_t>& input_frames) const {
  std::vector<unsigned char> body;
  body.reserve(static_cast<std::size_t>(cue_body_size()));
  PutLe32(body, static_cast<std::uint32_t>(points_.size()));
  for (const Point& p : points_) {
    // The first file's audio begins at output frame 0, so the positions stored in its records hold
    // without change.
    if (p.raw) {
      body.insert(body.end(), p.raw->begin(), p.raw->end());
      continue;
    }
    // An input that shrank since the plan keeps its points inside its own audio.
    const std::uint64_t frames = p.input < input_frames.size() ? input_frames[p.input] : 0;
    // With a start of 1000 and only 500 frames delivered, a point planned at 600 lands on 1500,
    // not 1600 inside the next input. An index missing from either vector counts as 0.
    const std::uint64_t at = (p.input < input_starts.size() ? input_starts[p.input] : 0) + std::min(p.frame, frames);
    // Clamped before the cast, which would otherwise wrap a large position round to a small one.
    const auto frame = static_cast<std::uint32_t>(std::min(at, kMax32BitSize));
    // These six fields must add up to kCuePointSize, as the room in the output is reserved from
    // cue_body_size.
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
  // Must come to exactly adtl_body_size bytes, the size by which the chunk's room and header are
  // written beforehand.
  std::vector<unsigned char> body;
  body.reserve(static_cast<std::size_t>(adtl_body_size()));
  body.insert(body.end(), {'a', 'd', 't', 'l'});
  body.insert(body.end(), labels_.begin(), labels_.end());
  body.insert(body.end(), others_.begin(), others_.end());
  return body;
}

bool HasMarkerChunkIds(const ChunkLayout& layout) {
  // Judges by the ids alone, so a LIST of another type also gives true; FindMarkerChunks reads the
  // types to settle it.
  return std::any_of(layout.chunks.begin(), layout.chunks.end(),
                     [](const ChunkInfo& c) { return IsId(c.id, "cue ") || IsListId(c.id); });
}

Result<std::vector<std::uint32_t>> IdsOfOtherLists(const ByteSource& bytes, const ChunkLayout& layout,
                                                   const MarkerChunks& where) {
  std::vector<std::uint32_t> ids;
  std::uint64_t budget = kMaxAdtlBytes;
  for (std::size_t i = 0; i < layout.chunks.size(); ++i) {
    const ChunkInfo& c = layout.chunks[i];
    // An empty where.adtl equals no index, so then every list is considered. A list over the
    // remaining budget is passed by without ending the search: of 10, 8 and 5 MiB, the first and
    // third are read within 16.
    if (i == layout.data_index || where.adtl == i || !IsListId(c.id) || c.cut_off || c.size < 4 ||
        c.size > budget || c.body_offset() + c.size > layout.file_size) {
      continue;
    }
    unsigned char type[4];
    auto r = bytes.ReadAt(c.body_offset(), type, sizeof type);
    if (!r) return r.error();
    if (r.value() != 4 || !IsAdtlList(c.id, type, 4)) continue;
    std::vector<unsigned char> body(static_cast<std::size_t>(c.size));
    r = bytes.ReadAt(c.body_offset(), body.data(), body.size());
    if (!r) return r.error();
    budget -= c.size;
    // The result is ignored on purpose: ids named before a broken entry are still reserved.
    // Duplicates may be returned; Add removes them.
    WalkAdtl(body.data(), r.value(), [&](const AdtlEntry& e) { ids.push_back(e.cue_id); }, nullptr);
  }
  return ids;
}

}  // namespace corvane::wav
