// The door itself: in corvane_disk_testable only.
#include "disk/fault_door.h"

#include <atomic>

#include "disk/shared.h"

#ifndef CORVANE_DISK_TESTABLE
#error "the fault door belongs to the test build of the disk library only"
#endif

namespace corvane::disk {
namespace {

// Set by the test's thread, read by the merge's.
std::atomic<const InjectedFaults*> g_faults{nullptr};
std::atomic<const GapHook*> g_gap_hook{nullptr};
std::atomic<std::uint64_t> g_writes{0}, g_flushes{0}, g_slices{0}, g_shares{0}, g_failed{0};

// Whether the `n`th call fails.
bool Fires(const Countdown& c, std::uint64_t n) { return c.nth != 0 && (n == c.nth || (c.from_then_on && n > c.nth)); }

// The error of the call that is counted now, if it is one chosen to fail.
int Count(std::atomic<std::uint64_t>& calls, const Countdown& c) {
  if (!Fires(c, ++calls)) return 0;
  ++g_failed;
  return c.err != 0 ? c.err : -1;
}

bool Armed(std::atomic<std::uint64_t>& calls, const Countdown& c) {
  return c.nth != 0 && (calls < c.nth || c.from_then_on);
}

}  // namespace

void SetInjectedFaults(const InjectedFaults* faults) {
  g_writes = g_flushes = g_slices = g_shares = g_failed = 0;
  g_faults = faults;
}

FaultCounts CountedFaultSites() { return {g_writes, g_flushes, g_slices, g_shares, g_failed}; }

void SetGapHook(const GapHook* hook) { g_gap_hook = hook; }

namespace detail {

int Injected(FaultSite site) {
  const InjectedFaults* f = g_faults;
  if (!f) return 0;
  switch (site) {
    case FaultSite::kWrite: return Count(g_writes, f->write);
    case FaultSite::kFlush: return Count(g_flushes, f->flush);
    case FaultSite::kCopySlice: {
      // One count per block for both of its faults.
      const std::uint64_t n = ++g_slices;
      const int err = Fires(f->short_copy, n) ? kShortCopy : Fires(f->copy_slice, n) ? f->copy_slice.err : 0;
      if (err != 0) ++g_failed;
      return err;
    }
    case FaultSite::kShare: {
      // A share declined so that the copy's fault is reached is no fault of its own.
      const bool copy_armed = Armed(g_slices, f->copy_slice) || Armed(g_slices, f->short_copy);
      return Count(g_shares, f->share) != 0 || copy_armed ? -1 : 0;
    }
  }
  return 0;
}

std::optional<std::uint64_t> FlippedReadBackByte() {
  const InjectedFaults* f = g_faults;
  return f ? f->readback_flip : std::nullopt;
}

void AtGap(const char* gap, const std::string& path) {
  if (const GapHook* hook = g_gap_hook) (*hook)(gap, path);
}

bool WatchingGaps() { return g_gap_hook != nullptr; }

}  // namespace detail
}  // namespace corvane::disk
