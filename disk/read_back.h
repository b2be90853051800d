// Reading back what reached the medium, past every cache that can be passed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "disk/file.h"

namespace corvane::disk {

// Asks the kernel to forget a file's cached pages, so that the next read
// comes from the disk. Only clean pages go: flush the file first.
wav::Status DropCachedPages(const FileHandle& file, const std::string& path);

// Why the medium cannot be read back, where the cache is read instead.
enum class CacheWhy : std::uint8_t {
  kMediumUnreachable,  // nothing here names a medium to read (a network share, fusefat, an overlay)
  kNoMount,            // the file's mount is not listed
  kImageUnopenable,    // `what`: the image file a file system or loop device reads
  kImageUnflushable,
  kDeviceUnopenable,   // `what`: the device a FUSE driver reads
  kDeviceUnflushable,
  kUnbufferedRefused,  // Windows refuses reads past its cache
};
struct ReadBackSource {
  // The medium itself (every cache between the file and its disk, card or
  // image flushed and dropped, or bypassed); a file system that keeps its
  // files in memory only; or the system's cache, where the medium cannot be
  // reached from here. The error a read-back finds says it with the same value.
  wav::ReadPlace from = wav::ReadPlace::kCache;
  std::string medium = {};  // what holds the file: "/dev/sdb1", "/img/card.img", "E:\\"
  std::string behind = {};  // the loop device through which the medium, an image, is read; else empty
  // With kCache:
  CacheWhy why = CacheWhy::kMediumUnreachable;
  std::string what = {};
  int sys_errno = 0;
  std::uint32_t sys_code = 0;
};

// A finished file opened to read back what reached its medium. On Linux the
// caches below it are dropped first, so that `file` itself reads from the
// medium; on Windows `file` reads through the cache (for walking its chunks)
// and ReadBackAt reads unbuffered, in whole sectors.
struct ReadBackFile {
  InputFile file;
  ReadBackSource source;
  FileHandle unbuffered;                // Windows only
  std::size_t sector = 0;               // its reads' alignment
  std::vector<unsigned char> aligned;   // their buffer
};
wav::Result<ReadBackFile> OpenReadBack(const std::string& path);

// Reads up to `count` bytes at `offset` as OpenReadBack promised (through the
// fault door, a disk that lies); fewer only at the end of the file.
wav::Result<std::size_t> ReadBackAt(ReadBackFile& file, const std::string& path, std::uint64_t offset,
                                    void* buffer, std::size_t count);

}  // namespace corvane::disk
