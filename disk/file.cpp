#include "disk/file.h"

namespace corvane::disk {

bool SameState(const InputFile& then, const InputFile& now) {
  return then.device == now.device && then.inode == now.inode && then.size == now.size &&
         then.mtime_ns == now.mtime_ns && then.ctime_ns == now.ctime_ns;
}

bool SameFile(const FileIdentity& a, const FileIdentity& b) {
  return a.inode == b.inode && (a.device == b.device || a.device == 0 || b.device == 0);
}

}  // namespace corvane::disk
