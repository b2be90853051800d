// What the Linux files of the disk layer share; only they include this.
#pragma once

#include <sys/stat.h>

#include <string>

namespace corvane::disk::posix {

// Splits "dir/name" into the folder (".", when none) and the last component.
inline void SplitPath(const std::string& path, std::string& dir, std::string& base) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) {
    dir = ".";
    base = path;
  } else {
    dir = slash == 0 ? "/" : path.substr(0, slash);
    base = path.substr(slash + 1);
  }
}

inline bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The file system type of the mount with this device number ("vfat",
// "fuseblk", …); empty when none has it.
std::string MountType(dev_t device);

}  // namespace corvane::disk::posix
