/*
 * Compares two stored snapshots field by field without touching the disk; the handles are ignored.
 */
#include "disk/file.h"

namespace corvane::disk {

bool SameState(const InputFile& then, const InputFile& now) {
  return then.device == now.device && then.inode == now.inode && then.size == now.size &&
         then.mtime_ns == now.mtime_ns && then.ctime_ns == now.ctime_ns;
}

}  // namespace corvane::disk
