// Questions about paths: what they name, whether two name one entry, the name
// in a path, and what the file system of a folder allows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "wav/failure.h"

namespace corvane::disk {

// Identity of whatever a path names, following links; nullopt when nothing is there.
struct PathIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool is_directory = false;
  bool is_regular = false;
  bool is_fifo = false;
  bool is_socket = false;
  unsigned mode = 0;
  std::uint64_t size = 0;
};
std::optional<PathIdentity> IdentifyPath(const std::string& path);

// The file a path finally names: symbolic links followed, also a dangling one,
// so that writing keeps the link and replaces what it points to.
wav::Result<std::string> ResolveOutputPath(const std::string& path);

// Which of `paths` names the entry that `target` names, decided as the file
// system decides it: whatever spelling its folder resolves to an entry is that
// entry, whatever case folding of ours would say. Where drivers give each
// spelling its own inode number (exfat-fuse, fusefat), the folder's listing
// tells: a name it does not list exactly is an alias of a listed entry, and
// when which one is in doubt, every listed entry that looks the same and
// holds the same bytes counts. Only reads: nothing is made to ask.
// nullopt when `target` names nothing or none of `paths`.
std::optional<std::size_t> FindSameEntry(const std::string& target, const std::vector<std::string>& paths);

// The last component of a path: after the last "/", on Windows also after
// the last "\\" or a drive's "C:".
std::string FileNameOf(const std::string& path);

// True when Windows would take the name `path` ends in for a device (CON,
// PRN, AUX, NUL, COM0-9, LPT0-9, CONIN$, CONOUT$; any case, any extension)
// and could not open it as a file: on Windows, and on Linux where the
// path's folder is on FAT, exFAT or NTFS, which Windows reads too.
bool NamesWindowsDevice(const std::string& path);

// Whether a failure with `err` of writing (`in_a_write`) or flushing a file
// in `path`'s folder means its disk is full: no space and over quota
// anywhere, and where the driver says so (fusefat, past its last free
// cluster) a write refused.
bool MeansDiskFull(const std::string& path, int err, bool in_a_write);

// A file system whose files cannot grow as large as a merge can (FAT).
struct FileSizeLimit {
  std::string file_system;  // "FAT32", "FAT16", "FAT12", or "FAT" when the count is unknown
  std::uint64_t max_bytes = 0;
};
// The limit of the file system that will hold the file `path` (its folder
// must exist); nullopt when it has none that matters here.
std::optional<FileSizeLimit> FileSizeLimitOf(const std::string& path);

}  // namespace corvane::disk
