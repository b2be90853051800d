// What each file system's driver does that the Linux disk layer allows for,
// one row per mount type as /proc/self/mountinfo names it (as SQLite's
// os_unix.c pairs a file system's name with its behaviour). A type the table
// does not know gets the careful row; what only trying tells (links, a
// rename that refuses) is tried at Commit where the row says "try", the
// demotions there being the probe. A new driver is one row here.
#pragma once

#include <sys/types.h>

#include <array>
#include <string>
#include <string_view>

namespace corvane::disk::posix {

enum class Can { kYes, kNo, kTry };

struct FsQuirks {
  std::string_view type;  // the mount type; empty: the careful row
  // FAT, exFAT, NTFS: Windows reads these disks, so its device names are refused there.
  bool read_by_windows = false;
  // File sizes in 32 bits (FAT); which FAT, by the number of clusters, which
  // fusefat gives as f_files where the kernel gives f_blocks.
  bool fat_sizes = false;
  bool clusters_as_files = false;
  // The errnos the driver refuses a name it cannot store with (0: none more):
  // fusefat EPERM (also for any name that is not ASCII), exfat-fuse ENOENT,
  // the kernel's drivers EINVAL or EILSEQ.
  std::array<int, 4> refused_name = {};
  // A write refused with EPERM means the disk is full (fusefat, past its last free cluster).
  bool eperm_means_full = false;
  // The header's fields need a handle of their own that has written nothing
  // yet: fusefat misplaces a write that goes back within the cluster its
  // handle wrote last.
  bool fields_need_own_handle = false;
  Can links = Can::kTry;              // link(2) (FAT and exFAT have none)
  Can rename_noreplace = Can::kTry;  // renameat2's RENAME_NOREPLACE (libfuse 2 refuses every flag)
  // Its files live in memory (tmpfs, ramfs): a read-back has no medium to reach.
  bool kept_in_memory = false;
  // A driver outside the kernel (FUSE) reads its device or image through
  // that source's own cache, which a read-back must drop too.
  bool reads_source_through_cache = false;
};

// The row for the file system that holds `device` (a st_dev).
FsQuirks QuirksOf(dev_t device);
// The row for a mount type as /proc/self/mountinfo names it.
FsQuirks QuirksOfType(std::string_view type);

// Whether the driver refuses a name it cannot store with `err`.
bool RefusesName(const FsQuirks& quirks, int err);

}  // namespace corvane::disk::posix
