// Faults a test can inject, for what a real disk cannot be made to do on
// demand (an I/O error in the middle of a copy, a failed flush).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace corvane::disk {

// Null: none.
struct InjectedFaults {
  int copy_errno = 0;       // the range copy fails with this
  int write_errno = 0;      // a write fails with this
  int fsync_errno = 0;      // the flush of the output fails with this
  bool short_copy = false;  // the input ends early, as if it shrank
  std::optional<std::uint64_t> readback_flip;  // this byte of a read-back output comes back changed
};
void SetInjectedFaults(const InjectedFaults* faults);

// Called in the gaps where two merges in one folder meet ("created",
// "locked", "cleaner locked", "cleaner released") with the hidden file's
// path, so that a test can widen a gap and force the race in it. Null: none.
using GapHook = std::function<void(const char* gap, const std::string& path)>;
void SetGapHook(const GapHook* hook);

}  // namespace corvane::disk
