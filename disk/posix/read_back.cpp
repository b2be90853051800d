// Reading the output back from its medium on Linux: the caches below a file
// (its FUSE driver's device, its loop device's image) flushed and dropped.
#include "disk/read_back.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>

#include "disk/posix/posix.h"
#include "disk/posix/quirks.h"
#include "disk/shared.h"

namespace corvane::disk {

using namespace posix;

Status DropCachedPages(const FileHandle& file, const std::string& path) {
  if (int err = ::posix_fadvise(file.fd(), 0, 0, POSIX_FADV_DONTNEED); err != 0) {
    return MakeError(Reason::kCannotDropCache, path, {.sys_errno = err});
  }
  return Ok();
}

namespace {

// A line of /proc/self/mountinfo: what is mounted where, and from what.
struct MountEntry {
  std::string point;
  std::string type;
  std::string source;
};

// mountinfo writes a space, tab, newline or backslash in a path as \ooo.
std::string Unescape(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size() && std::isdigit(static_cast<unsigned char>(s[i + 1])) &&
        std::isdigit(static_cast<unsigned char>(s[i + 2])) && std::isdigit(static_cast<unsigned char>(s[i + 3]))) {
      out.push_back(static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0')));
      i += 3;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// The mount a file lives on: the one with its device number, else (a btrfs
// subvolume has a number of its own) the deepest mount point above its path.
// The last match wins: a later mount hides an earlier one at the same place.
std::optional<MountEntry> MountOf(dev_t device, const std::string& path) {
  std::ifstream in("/proc/self/mountinfo");
  const std::string want = std::to_string(major(device)) + ":" + std::to_string(minor(device));
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
  const std::string where = real ? real.get() : "";
  std::optional<MountEntry> by_device, by_path;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string id, parent, dev, root, point, field;
    fields >> id >> parent >> dev >> root >> point;
    while (fields >> field && field != "-") {
    }
    MountEntry e;
    fields >> e.type >> e.source;
    e.point = Unescape(point);
    e.source = Unescape(e.source);
    if (dev == want) by_device = e;
    const bool above = e.point == "/" || where == e.point ||
                       (where.size() > e.point.size() && where.compare(0, e.point.size(), e.point) == 0 &&
                        where[e.point.size()] == '/');
    if (above && (!by_path || e.point.size() >= by_path->point.size())) by_path = e;
  }
  return by_device ? by_device : by_path;
}

ReadBackSource InCache(CacheWhy why, std::string what = {}, int err = 0) {
  ReadBackSource s;
  s.why = why;
  s.what = std::move(what);
  s.sys_errno = err;
  return s;
}

// Flushes what the system holds of an open file or block device to its
// medium, and forgets it, so that the next read comes from below.
std::optional<int> FlushAndDrop(int fd) {
  if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS && errno != ENOSYS) return errno;
  if (int err = ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED); err != 0) return err;
  return std::nullopt;
}

// The file behind a loop device (or behind the loop device a partition is
// part of); empty for any other device.
std::string LoopBackingFile(dev_t device) {
  const std::string sys = "/sys/dev/block/" + std::to_string(major(device)) + ":" + std::to_string(minor(device));
  for (const char* at : {"/loop/backing_file", "/../loop/backing_file"}) {
    std::ifstream in(sys + at);
    std::string file;
    if (std::getline(in, file) && !file.empty()) return file;
  }
  return {};
}

ReadBackSource DropBelow(int fd, const std::string& path, int depth);

// An image file that a file system or loop device reads: its own cache goes
// too, and whatever lies below it.
ReadBackSource DropImage(const std::string& image, int depth) {
  FileHandle f(::open(image.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (!f.is_open()) return InCache(CacheWhy::kImageUnopenable, image, errno);
  if (auto err = FlushAndDrop(f.fd())) return InCache(CacheWhy::kImageUnflushable, image, *err);
  ReadBackSource below = DropBelow(f.fd(), image, depth + 1);
  below.medium = image;
  return below;
}

// Drops what lies between an open file's own (already dropped) pages and its
// medium: a FUSE driver reads its device or image through their cache, and a
// loop device reads its file through that file's cache.
ReadBackSource DropBelow(int fd, const std::string& path, int depth) {
  // Images within images: a bound, not a walk without end.
  if (depth > 4) return InCache(CacheWhy::kMediumUnreachable);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return InCache(CacheWhy::kMediumUnreachable);
  const auto mount = MountOf(st.st_dev, path);
  if (!mount) return InCache(CacheWhy::kNoMount);
  const FsQuirks quirks = QuirksOfType(mount->type);
  if (quirks.kept_in_memory) return {.from = wav::ReadPlace::kMemory, .medium = mount->type};
  const bool fuse = quirks.reads_source_through_cache;
  struct stat src {};
  if (mount->source.empty() || mount->source[0] != '/' || ::stat(mount->source.c_str(), &src) != 0) {
    // fusefat, a network share, overlay: nothing here names the medium.
    return InCache(CacheWhy::kMediumUnreachable);
  }
  if (S_ISREG(src.st_mode) && fuse) return DropImage(mount->source, depth);
  if (!S_ISBLK(src.st_mode)) return InCache(CacheWhy::kMediumUnreachable);
  if (fuse) {
    // The driver reads the device through the device's own cache.
    FileHandle dev(::open(mount->source.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!dev.is_open()) return InCache(CacheWhy::kDeviceUnopenable, mount->source, errno);
    if (auto err = FlushAndDrop(dev.fd())) return InCache(CacheWhy::kDeviceUnflushable, mount->source, *err);
  }
  // A file system in the kernel reads a device past its cache; but a loop
  // device reads its file through that file's cache.
  const std::string image = LoopBackingFile(src.st_rdev);
  if (image.empty()) return {.from = wav::ReadPlace::kMedium, .medium = mount->source};
  ReadBackSource below = DropImage(image, depth);
  below.medium = image;
  below.behind = mount->source;
  return below;
}

}  // namespace

Status detail::ReachMedium(ReadBackFile& rb, const std::string& path) {
  if (auto err = FlushAndDrop(rb.file.handle.fd())) {
    return MakeError(Reason::kCannotDropCache, path, {.sys_errno = *err});
  }
  rb.source = DropBelow(rb.file.handle.fd(), path, 0);
  return Ok();
}

Result<std::size_t> detail::ReadFromMedium(ReadBackFile& file, const std::string& path, std::uint64_t offset,
                                           void* buffer, std::size_t count) {
  auto got = ReadAt(file.file.handle, path, offset, buffer, count);
  // What was read from the medium is let go at once: the next reads take the
  // pages just freed, not fresh ones (where the system hands free memory back
  // to its host, each fresh page's first touch cost more than reading it).
  if (got && file.source.from == wav::ReadPlace::kMedium) {
    const std::uint64_t from = offset / 4096 * 4096;
    (void)::posix_fadvise(file.file.handle.fd(), static_cast<off_t>(from),
                          static_cast<off_t>(offset + got.value() - from), POSIX_FADV_DONTNEED);
  }
  return got;
}

}  // namespace corvane::disk
