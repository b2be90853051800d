#include "merge/continuity.h"

#include <algorithm>
#include <numeric>

namespace corvane::merge {
namespace {

constexpr std::uint64_t kSecondsPerDay = 86400;
constexpr std::uint64_t kMicro = 1000000;

// Microseconds since midnight of a sample count, reduced to one day.
std::uint64_t MicrosOfDay(std::uint64_t samples, std::uint32_t rate) {
  samples %= rate * kSecondsPerDay;
  return samples / rate * kMicro + samples % rate * kMicro / rate;
}

}  // namespace

Timing TimingOf(const wav::WavInfo& info, const wav::Recording& recording) {
  return {.time_reference = recording.time_reference(info.format.sample_rate),
          .day = recording.day(),
          .rate = info.format.sample_rate,
          .frames = wav::SampleCount(info)};
}

std::optional<std::int64_t> SeamDelta(const Timing& prev, const Timing& next) {
  if (!prev.time_reference || !next.time_reference || !prev.frames) return std::nullopt;
  if (prev.rate == 0 || prev.rate != next.rate) return std::nullopt;
  const std::uint64_t day = std::uint64_t{prev.rate} * kSecondsPerDay;
  const std::uint64_t end = (*prev.time_reference % day + *prev.frames % day) % day;
  const std::uint64_t d = (*next.time_reference % day + day - end) % day;
  if (d <= day / 2) return static_cast<std::int64_t>(d);
  return -static_cast<std::int64_t>(day - d);
}

std::vector<std::size_t> TimeOrder(const std::vector<Timing>& inputs) {
  std::vector<std::size_t> timed, untimed;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    (inputs[i].time_reference && inputs[i].rate != 0 ? timed : untimed).push_back(i);
  }
  const bool dated = std::all_of(timed.begin(), timed.end(), [&](std::size_t i) { return inputs[i].day.has_value(); });
  auto of_day = [&](std::size_t i) { return MicrosOfDay(*inputs[i].time_reference, inputs[i].rate); };
  if (dated) {
    std::stable_sort(timed.begin(), timed.end(), [&](std::size_t a, std::size_t b) {
      if (*inputs[a].day != *inputs[b].day) return *inputs[a].day < *inputs[b].day;
      return of_day(a) < of_day(b);
    });
  } else {
    std::stable_sort(timed.begin(), timed.end(), [&](std::size_t a, std::size_t b) { return of_day(a) < of_day(b); });
    // The day turns in the longest pause between starts, the one from the
    // last start round to the first included.
    std::size_t start = 0;
    std::uint64_t widest = 0;
    for (std::size_t k = 0; k < timed.size(); ++k) {
      const std::uint64_t from = of_day(timed[(k + timed.size() - 1) % timed.size()]);
      const std::uint64_t to = of_day(timed[k]);
      const std::uint64_t pause = k == 0 ? to + kSecondsPerDay * kMicro - from : to - from;
      if (pause > widest) widest = pause, start = k;
    }
    std::rotate(timed.begin(), timed.begin() + static_cast<std::ptrdiff_t>(start), timed.end());
  }
  timed.insert(timed.end(), untimed.begin(), untimed.end());
  return timed;
}

}  // namespace corvane::merge
