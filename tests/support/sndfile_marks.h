// Markers as (id, sample offset, name), and libsndfile's view of them.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

namespace corvane::test {

struct SfMark {
  std::uint32_t id;
  std::uint32_t frame;
  std::string name;
  bool operator==(const SfMark& o) const { return std::tie(id, frame, name) == std::tie(o.id, o.frame, o.name); }
};
inline std::ostream& operator<<(std::ostream& os, const SfMark& m) {
  return os << "{" << m.id << ", " << m.frame << ", \"" << m.name << "\"}";
}

// libsndfile's reading of a file's markers (a test failure when it refuses
// the file); nullopt in a build without libsndfile (Windows).
std::optional<std::vector<SfMark>> SndfileMarks(const std::string& path);

// FFmpeg's reading of them (ffprobe's chapters: cue points after the samples,
// labels up to the first entry of another kind); nullopt in a build without
// libsndfile, whose tests run where FFmpeg is not.
std::optional<std::vector<SfMark>> FfprobeMarks(const std::string& path);

}  // namespace corvane::test
