// What a look at an input saw of it, so that a later look can tell whether it
// changed: the list reads a row again only then.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "wav/wav_info.h"

namespace corvane::merge {

// The file's identity, size and times: what a writer changes, short of forging
// its times.
struct FileStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t mtime_ns = 0;
  std::int64_t ctime_ns = 0;
  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// The stamp of what `path` names now; nullopt when no regular file can be
// opened there (gone, a folder, refused).
std::optional<FileStamp> StampOf(const std::string& path);

// ReadWavInfo, with the stamp of the file it read, both from one opening.
struct StampedInfo {
  wav::Result<wav::WavInfo> info;
  std::optional<FileStamp> stamp;
};
StampedInfo ReadStampedWavInfo(const std::string& path);

}  // namespace corvane::merge
