// The table of file-system quirks (disk/posix/quirks.h).
#include "disk/posix/quirks.h"

#include <cerrno>

#include "disk/posix/posix.h"

namespace corvane::disk::posix {

namespace {

// Every refusal word, EPERM taken for a full disk, a handle of its own for
// the header, links and the refusing rename tried: what today's drivers
// need, whichever this is.
constexpr FsQuirks kCareful{.type = {},
                            .refused_name = {EINVAL, EPERM, ENOENT, EILSEQ},
                            .eperm_means_full = true,
                            .fields_need_own_handle = true};

constexpr FsQuirks kTable[] = {
    {.type = "fuse.fusefat",
     .read_by_windows = true,
     .fat_sizes = true,
     .clusters_as_files = true,
     .refused_name = {EPERM},
     .eperm_means_full = true,
     .fields_need_own_handle = true,
     .links = Can::kNo,
     .rename_noreplace = Can::kNo,
     .reads_source_through_cache = true},
    // exfat-fuse and ntfs-3g on a device, which the type does not tell apart.
    {.type = "fuseblk",
     .read_by_windows = true,
     .refused_name = {EINVAL, EPERM, ENOENT, EILSEQ},
     .eperm_means_full = true,
     .fields_need_own_handle = true,
     .links = Can::kTry,
     .rename_noreplace = Can::kNo,
     .reads_source_through_cache = true},
    // In memory: otherwise the careful row, as before they had rows.
    {.type = "tmpfs", .refused_name = {EINVAL, EPERM, ENOENT, EILSEQ}, .eperm_means_full = true,
     .fields_need_own_handle = true, .kept_in_memory = true},
    {.type = "ramfs", .refused_name = {EINVAL, EPERM, ENOENT, EILSEQ}, .eperm_means_full = true,
     .fields_need_own_handle = true, .kept_in_memory = true},
    // The kernel's own drivers.
    {.type = "vfat", .read_by_windows = true, .fat_sizes = true, .refused_name = {EINVAL, EILSEQ},
     .fields_need_own_handle = true, .links = Can::kNo},
    {.type = "msdos", .read_by_windows = true, .fat_sizes = true, .refused_name = {EINVAL, EILSEQ},
     .fields_need_own_handle = true, .links = Can::kNo},
    {.type = "exfat", .read_by_windows = true, .refused_name = {EINVAL, EILSEQ}, .fields_need_own_handle = true,
     .links = Can::kNo},
    {.type = "ntfs3", .read_by_windows = true, .refused_name = {EINVAL, EILSEQ}, .fields_need_own_handle = true},
    {.type = "ntfs", .read_by_windows = true, .refused_name = {EINVAL, EILSEQ}, .fields_need_own_handle = true},
};

}  // namespace

FsQuirks QuirksOf(dev_t device) { return QuirksOfType(MountType(device)); }

FsQuirks QuirksOfType(std::string_view type) {
  for (const FsQuirks& row : kTable) {
    if (row.type == type) return row;
  }
  FsQuirks careful = kCareful;
  // A driver of these disks under another name ("fuse.exfat", "fuse.ntfs-3g").
  careful.read_by_windows = type.find("fat") != std::string_view::npos || type.find("ntfs") != std::string_view::npos;
  // Any other FUSE driver ("fuse.sshfs", "fuse.exfat").
  careful.reads_source_through_cache = type.rfind("fuse", 0) == 0;
  return careful;
}

bool RefusesName(const FsQuirks& quirks, int err) {
  for (int e : quirks.refused_name) {
    if (e != 0 && e == err) return true;
  }
  return false;
}

}  // namespace corvane::disk::posix
