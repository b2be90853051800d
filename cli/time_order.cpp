#include "cli/time_order.h"

#include "merge/continuity.h"
#include "merge/facts.h"
#include "merge/recording.h"

namespace corvane::cli {

wav::Result<std::vector<std::string>> InTimeOrder(const std::vector<std::string>& files) {
  std::vector<merge::Timing> timings;
  for (std::size_t i = 0; i < files.size(); ++i) {
    auto info = merge::ReadWavInfo(files[i]);
    // Its warnings come again from the merge's own reading.
    std::vector<wav::Warning> unused;
    auto recording = info ? merge::ReadRecordingOf(files[i], info->layout, unused) : wav::Result<wav::Recording>(info.error());
    if (!recording) {
      wav::Failure e = recording.error();
      e.input = i;
      return e;
    }
    timings.push_back(merge::TimingOf(info.value(), recording.value()));
  }
  std::vector<std::string> ordered;
  for (std::size_t i : merge::TimeOrder(timings)) ordered.push_back(files[i]);
  return ordered;
}

}  // namespace corvane::cli
