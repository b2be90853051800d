// Faults a test can inject, for what a real disk cannot be made to do on
// demand (an I/O error in the middle of a copy, a failed flush). Compiled only
// into corvane_disk_testable, which the tests link: the programs we ship have
// no door, and their code takes no branch for one.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace corvane::disk {

// Fails the `nth` call of one kind from the moment the faults are set
// (1: the next one), with `err`; 0: none fails. Counting lets one loop in a
// test reach every write, flush and copy of a merge in turn. Once, as a
// disk that errs and goes on; or, `from_then_on`, every call after it too,
// as a disk that stays broken, where a clean-up that needed one more write
// would fail as well (SQLite's test_vfs calls it persistent).
struct Countdown {
  std::uint64_t nth = 0;
  int err = 0;
  bool from_then_on = false;
};

struct InjectedFaults {
  Countdown write;       // WriteAt
  Countdown flush;       // the output's flush before it is published
  Countdown copy_slice;  // a block of CopyRange: EIO as the input's read, else as the output's write
  Countdown short_copy;  // a block of CopyRange finds the input ended, as if it shrank (err unused)
  Countdown share;       // a shared range is declined, so the copy takes over (err unused)
  std::optional<std::uint64_t> readback_flip;  // this byte of a read-back output comes back changed
};

// Null: none. The counts start again at each call. While a copy fault is
// armed, ranges are copied rather than shared, so that it is reached on
// every disk.
void SetInjectedFaults(const InjectedFaults* faults);

// How many calls of each kind the door has seen since the faults were set
// (where a countdown loop may stop), and how many of them it failed.
struct FaultCounts {
  std::uint64_t writes = 0, flushes = 0, copy_slices = 0, shares = 0;
  std::uint64_t failed = 0;
};
FaultCounts CountedFaultSites();

// Called in the gaps where two merges in one folder meet ("created",
// "locked", "cleaner locked", "cleaner released" with the hidden file's path;
// "placeholder made", "name freed" with the output's), so that a test can
// widen a gap and force the race in it. Null: none.
using GapHook = std::function<void(const char* gap, const std::string& path)>;
void SetGapHook(const GapHook* hook);

}  // namespace corvane::disk
