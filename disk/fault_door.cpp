#include "disk/fault_door.h"

#include "disk/shared.h"

namespace corvane::disk {
namespace detail {

const InjectedFaults* g_faults = nullptr;
const GapHook* g_gap_hook = nullptr;

}  // namespace detail

void SetInjectedFaults(const InjectedFaults* faults) { detail::g_faults = faults; }
void SetGapHook(const GapHook* hook) { detail::g_gap_hook = hook; }

}  // namespace corvane::disk
