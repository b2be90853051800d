#include "merge/take_sets.h"

#include <algorithm>
#include <map>
#include <set>

namespace corvane::merge {
namespace {

std::string FileName(const std::string& path) {
  const auto slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Folder(const std::string& path) {
  const auto slash = path.find_last_of("/\\");
  return slash == std::string::npos ? "" : path.substr(0, slash);
}

std::string WithoutExtension(const std::string& name) {
  const auto dot = name.find_last_of('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// The trailing counter of a stem and what stands before it (its separator
// dropped); no counter: empty.
struct Counter {
  std::string base;
  std::optional<std::uint64_t> value;
};

Counter SplitCounter(const std::string& stem) {
  std::size_t digits = stem.size();
  while (digits > 0 && stem[digits - 1] >= '0' && stem[digits - 1] <= '9') --digits;
  // Too many digits to be a counter, or nothing before it: no counter.
  if (digits == stem.size() || stem.size() - digits > 9 || digits == 0) return {stem, std::nullopt};
  // Only after a separator: "S01T03" is a take's name, and Zoom's ZOOM0001,
  // ZOOM0002 are takes of their own.
  if (stem[digits - 1] != '_' && stem[digits - 1] != '-' && stem[digits - 1] != ' ') return {stem, std::nullopt};
  const std::size_t base_end = digits - 1;
  if (base_end == 0) return {stem, std::nullopt};
  return {stem.substr(0, base_end), std::stoull(stem.substr(digits))};
}

bool Agree(const std::string& a, const std::string& b) { return a.empty() || b.empty() || a == b; }

std::size_t SharedPrefix(const std::string& a, const std::string& b) {
  std::size_t n = 0;
  while (n < a.size() && n < b.size() && a[n] == b[n]) ++n;
  return n;
}

}  // namespace

std::string TakeStem(const std::string& path) { return SplitCounter(WithoutExtension(FileName(path))).base; }

bool NamedInSequence(const std::string& prev, const std::string& next) {
  if (Folder(prev) != Folder(next)) return false;
  const Counter a = SplitCounter(WithoutExtension(FileName(prev)));
  const Counter b = SplitCounter(WithoutExtension(FileName(next)));
  return a.value && b.value && a.base == b.base && *b.value == *a.value + 1;
}

std::vector<Take> GroupTakes(const std::vector<SetPiece>& pieces) {
  std::vector<Take> takes;
  std::vector<Timing> timings;
  for (const SetPiece& p : pieces) timings.push_back(p.timing);
  // The timed pieces, in recording order, each to the chain it continues.
  std::vector<std::size_t> untimed;
  for (std::size_t i : TimeOrder(timings)) {
    const SetPiece& x = pieces[i];
    if (!x.timing.time_reference || x.timing.rate == 0) {
      untimed.push_back(i);
      continue;
    }
    std::optional<std::size_t> best;
    std::size_t best_shared = 0;
    for (std::size_t t = 0; t < takes.size(); ++t) {
      if (!takes[t].proven) continue;
      const SetPiece& last = pieces[takes[t].pieces.back()];
      if (!wav::CompareFormats(last.format, x.format).empty()) continue;
      if (!Agree(last.family, x.family) || !Agree(last.scene, x.scene) || !Agree(last.take, x.take)) continue;
      if (SeamDelta(last.timing, x.timing) != 0) continue;
      const std::size_t shared = SharedPrefix(last.path, x.path);
      if (!best || shared > best_shared) best = t, best_shared = shared;
    }
    if (best) {
      takes[*best].pieces.push_back(i);
    } else {
      takes.push_back({.pieces = {i}, .proven = true, .name = {}});
    }
  }
  // The rest by their names: one folder, one base, one format, counters in order.
  std::sort(untimed.begin(), untimed.end());
  std::map<std::pair<std::string, std::string>, std::vector<std::size_t>> by_name;
  std::vector<std::pair<std::string, std::string>> keys;
  for (std::size_t i : untimed) {
    const Counter c = SplitCounter(WithoutExtension(FileName(pieces[i].path)));
    if (!c.value) {
      takes.push_back({.pieces = {i}, .proven = false, .name = {}});
      continue;
    }
    const auto key = std::make_pair(Folder(pieces[i].path), c.base);
    if (!by_name.count(key)) keys.push_back(key);
    by_name[key].push_back(i);
  }
  for (const auto& key : keys) {
    std::vector<std::size_t> group = by_name[key];
    std::stable_sort(group.begin(), group.end(), [&](std::size_t a, std::size_t b) {
      return SplitCounter(WithoutExtension(FileName(pieces[a].path))).value <
             SplitCounter(WithoutExtension(FileName(pieces[b].path))).value;
    });
    // A piece of another format starts a take of its own.
    Take take{.pieces = {}, .proven = false, .name = {}};
    for (std::size_t i : group) {
      if (!take.pieces.empty() && !wav::CompareFormats(pieces[take.pieces.front()].format, pieces[i].format).empty()) {
        takes.push_back(std::move(take));
        take = Take{.pieces = {}, .proven = false, .name = {}};
      }
      take.pieces.push_back(i);
    }
    takes.push_back(std::move(take));
  }
  // A one-piece take proves nothing about seams.
  for (Take& t : takes) t.proven = t.proven && t.pieces.size() > 1;
  std::sort(takes.begin(), takes.end(), [](const Take& a, const Take& b) { return a.pieces.front() < b.pieces.front(); });
  // Names: the first piece's without its counter; where two takes would share
  // one, each takes its first piece's whole name, then a number.
  std::map<std::string, int> wanted;
  for (Take& t : takes) ++wanted[TakeStem(pieces[t.pieces.front()].path)];
  std::set<std::string> given;
  for (Take& t : takes) {
    const std::string& first = pieces[t.pieces.front()].path;
    std::string stem = TakeStem(first);
    if (wanted[stem] > 1) stem = WithoutExtension(FileName(first));
    std::string name = stem + ".wav";
    for (int n = 2; given.count(name); ++n) name = stem + "-" + std::to_string(n) + ".wav";
    given.insert(name);
    t.name = name;
  }
  return takes;
}

}  // namespace corvane::merge
