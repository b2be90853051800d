// Marker parsing and merging on arbitrary bytes, from memory: never a crash or
// a read past the bytes given; counts bounded by the bytes that hold them; what
// the merge writes parses back whole, with unique ids.
#include <cstdlib>
#include <set>

#include "wav/markers.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

corvane::wav::MarkerSet ParseBoth(const std::uint8_t* data, std::size_t size) {
  using namespace corvane::wav;
  MarkerSet set;
  std::optional<Warning> problem;
  ParseCue(data, size, set, problem);
  Check(set.points.size() <= kMaxCuePoints);
  Check(size < 4 || set.points.size() <= (size - 4) / kCuePointSize);
  Check(set.has_cue == !problem.has_value());
  problem.reset();
  ParseAdtl(data, size, set, problem);
  Check(set.entry_count <= size / 12);
  std::size_t walked = 0;
  set.ForEachEntry([&](const AdtlEntry& e) {
    ++walked;
    Check(e.size >= 4 && e.body >= set.adtl.data() && e.body + e.size <= set.adtl.data() + set.adtl.size());
  });
  Check(walked == set.entry_count);
  return set;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corvane::wav;
  if (size < 3) return 0;
  // Whole files too (the corpus seeds start "RIFF"): the chunks found by the walk.
  if (data[0] & 2) {
    const std::string path = "markers.wav";
    const MemorySource bytes(data, size);
    if (auto layout = WalkChunks(bytes, path)) {
      std::vector<Warning> warnings;
      auto set = ReadMarkers(bytes, layout.value(), path, warnings);
      Check(set.ok());
      Check(set->points.size() * kCuePointSize <= size);
      for (const auto& w : warnings) Check(w.file == path && w.why < WarningWhy::kEnd);
    }
  }
  // Two inputs' chunk bodies from one buffer, split where the first byte says.
  const std::size_t split = 3 + (size - 3) * data[0] / 255;
  MarkerSet a = ParseBoth(data + 3, split - 3);
  MarkerSet b = ParseBoth(data + split, size - split);
  std::vector<MarkerInput> inputs = {{&a, "a.wav", data[1] * 1000ull, {}, false, "a.wav"},
                                      {&b, "b.wav", data[2] * 1000ull, {}, false, "b.wav"}};
  // The second input's label ids stand for a further list of the first file's, kept as it is.
  b.ForEachEntry([&](const AdtlEntry& e) { inputs[0].kept_ids.push_back(e.cue_id); });
  std::vector<Warning> warnings;
  MergedMarkers m = MergedMarkers::Build(inputs, (data[0] & 1) != 0, warnings);

  const auto cue = m.CueBody({0, data[1] * 1000ull}, {data[1] * 1000ull, data[2] * 1000ull});
  Check(cue.size() == m.cue_body_size());
  MarkerSet back;
  std::optional<Warning> problem;
  ParseCue(cue.data(), cue.size(), back, problem);
  Check(!problem.has_value());
  std::set<std::uint32_t> first_ids, ids;
  for (const CuePoint& p : a.points) first_ids.insert(p.id);
  std::size_t repeated_in_first = a.points.size() - first_ids.size();
  for (const CuePoint& p : back.points) {
    ids.insert(p.id);
    Check(p.frame <= (data[1] + data[2]) * 1000ull);
  }
  // Ids are unique, except where the first file itself repeated one.
  Check(back.points.size() - ids.size() <= repeated_in_first);
  // Every later point takes an id that nothing of the first file names.
  std::set<std::uint32_t> first_names(first_ids.begin(), first_ids.end());
  a.ForEachEntry([&](const AdtlEntry& e) { first_names.insert(e.cue_id); });
  first_names.insert(inputs[0].kept_ids.begin(), inputs[0].kept_ids.end());
  std::size_t first_kept = 0;
  for (const CuePoint& p : a.points) first_kept += p.frame <= data[1] * 1000ull ? 1 : 0;
  for (std::size_t i = first_kept; i < back.points.size(); ++i) Check(first_names.count(back.points[i].id) == 0);
  Check(back.points.size() <= kMaxCuePoints);

  const auto adtl = m.AdtlBody();
  Check(adtl.size() == m.adtl_body_size());
  Check(adtl.size() <= kMaxAdtlBytes);
  ParseAdtl(adtl.data(), adtl.size(), back, problem);
  Check(!problem.has_value());
  // Labels first: libsndfile and FFmpeg stop at the first entry of another kind.
  bool other_seen = false;
  back.ForEachEntry([&](const AdtlEntry& e) {
    const bool label = IsId(e.kind, "labl");
    Check(!(label && other_seen));
    other_seen = other_seen || !label;
  });
  return 0;
}
