// Reading the output back on Windows: unbuffered, in whole sectors.
#include "disk/read_back.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "disk/shared.h"
#include "disk/win/win.h"

namespace corvane::disk {

using namespace win;

// Windows cannot drop one file's cached pages: OpenReadBack reads past the
// cache instead.
Status DropCachedPages(const FileHandle&, const std::string&) { return Ok(); }

namespace {

// The volume that holds a file ("E:\\", "\\\\server\\share\\"), what kind of
// medium it is, and its sector size (0 when unknown).
struct Volume {
  std::wstring root;
  UINT kind = DRIVE_UNKNOWN;
  DWORD sector = 0;
};
Volume VolumeOf(const std::string& path) {
  Volume v;
  std::wstring wide;
  if (!SystemPath(path, wide)) return v;
  std::vector<wchar_t> root(wide.size() + 2);
  if (!::GetVolumePathNameW(wide.c_str(), root.data(), static_cast<DWORD>(root.size()))) return v;
  v.root = root.data();
  v.kind = ::GetDriveTypeW(v.root.c_str());
  DWORD per_cluster = 0, free_clusters = 0, clusters = 0;
  if (!::GetDiskFreeSpaceW(v.root.c_str(), &per_cluster, &v.sector, &free_clusters, &clusters)) v.sector = 0;
  return v;
}

}  // namespace

Status detail::ReachMedium(ReadBackFile& rb, const std::string& path) {
  const Volume volume = VolumeOf(path);
  rb.source.medium = ToUtf8(volume.root);
  // No volume named for the path (wine's answer on a FUSE mount or tmpfs):
  // nothing here says what holds the file, so it is read through the cache,
  // and said so.
  if (volume.root.empty() || volume.kind == DRIVE_REMOTE) {
    // A server answers from its own cache.
    rb.source.why = CacheWhy::kMediumUnreachable;
    return Ok();
  }
  if (volume.kind == DRIVE_RAMDISK) {
    rb.source.from = wav::ReadPlace::kMemory;
    return Ok();
  }
  // Unbuffered reads go to the disk, in whole sectors into a buffer aligned to
  // one; 4 KiB is a whole number of sectors on every disk of 512 or 4096.
  rb.sector = std::max<std::size_t>(volume.sector, 4096);
  HANDLE h = OpenPath(path, GENERIC_READ, kShareAll, OPEN_EXISTING, FILE_FLAG_NO_BUFFERING | FILE_FLAG_SEQUENTIAL_SCAN);
  if (h == INVALID_HANDLE_VALUE) {
    const SysError e = LastError();
    rb.source.why = CacheWhy::kUnbufferedRefused;
    rb.source.sys_errno = e.err;
    rb.source.sys_code = e.code;
    return Ok();
  }
  rb.unbuffered = FileHandle(h);
  rb.source.from = wav::ReadPlace::kMedium;
  return Ok();
}

Result<std::size_t> detail::ReadFromMedium(ReadBackFile& file, const std::string& path, std::uint64_t offset,
                                           void* buffer, std::size_t count) {
  if (!file.unbuffered.is_open()) return ReadAt(file.file.handle, path, offset, buffer, count);
  const std::size_t sector = file.sector;
  const std::uint64_t from = offset / sector * sector;
  const std::size_t span = static_cast<std::size_t>((offset + count + sector - 1) / sector * sector - from);
  if (file.aligned.size() < span + sector) file.aligned.resize(span + sector);
  const auto address = reinterpret_cast<std::uintptr_t>(file.aligned.data());
  unsigned char* bounce = file.aligned.data() + (sector - address % sector) % sector;
  // Whole sectors at a time: a short read ends at the end of the file, and a
  // read after it would start within a sector.
  std::size_t got = 0;
  while (got < span) {
    OVERLAPPED at = At(from + got);
    DWORD n = 0;
    const auto want = static_cast<DWORD>(std::min(span - got, kMaxCall));
    if (!::ReadFile(file.unbuffered.fd(), bounce + got, want, &n, &at)) {
      if (::GetLastError() == ERROR_HANDLE_EOF) break;
      const SysError e = LastError();
      return MakeError(Reason::kUnbufferedReadFailed, path,
                       {.sys_errno = e.err, .sys_code = e.code, .offset = from + got});
    }
    got += n;
    if (n < want) break;
  }
  const std::size_t skip = static_cast<std::size_t>(offset - from);
  const std::size_t n = got > skip ? std::min(got - skip, count) : 0;
  std::memcpy(buffer, bounce + skip, n);
  return n;
}

}  // namespace corvane::disk
