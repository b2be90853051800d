// Whether neighbouring inputs are one recording: by their time references,
// counted in samples, never guessed from names or clocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "wav/recording.h"
#include "wav/wav_info.h"

namespace corvane::merge {

// What of an input the check needs.
struct Timing {
  std::optional<std::uint64_t> time_reference = {};  // samples since midnight of its first sample
  std::optional<std::int64_t> day = {};              // its recording's date, days since 1970-01-01
  std::uint32_t rate = 0;
  std::optional<std::uint64_t> frames = {};          // samples per channel; empty where unknown
};

Timing TimingOf(const wav::WavInfo& info, const wav::Recording& recording);

// next's first sample against the one after prev's last: TR(next) − (TR(prev)
// + frames(prev)), taken modulo one day of samples into (−½ day, +½ day], so
// that a take over midnight is continuous. 0: continuous, > 0: that many
// samples missing, < 0: that many repeated. Empty where either has no time
// reference, their rates differ, or prev's length is unknown: no claim.
std::optional<std::int64_t> SeamDelta(const Timing& prev, const Timing& next);

// The order of recording: the inputs with a time reference by their start
// (date and time where every one has a date; else by time of day, the day's
// turn placed in the largest pause so that a take over midnight stays whole),
// equal starts in their given order, then those without one in theirs.
std::vector<std::size_t> TimeOrder(const std::vector<Timing>& inputs);

}  // namespace corvane::merge
