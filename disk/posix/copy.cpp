// Sharing blocks and hints to the kernel on Linux.
#include "disk/copy.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/statvfs.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>

#include "disk/posix/posix.h"
#include "disk/shared.h"

namespace corvane::disk {

using namespace posix;

// Finds out whether the output's file system can share blocks with the input by cloning one whole
// block for real. The output must still be empty: the trial lands at its offset 0 and the
// truncation then drops all it holds. Returns the block size, or 0 when sharing is not to be used.
std::uint64_t SharedBlockSize(const FileHandle& in, std::uint64_t from, std::uint64_t count,
                              const FileHandle& out) {
  struct statvfs vfs {};
  if (::fstatvfs(out.fd(), &vfs) != 0 || vfs.f_bsize == 0) return 0;
  const std::uint64_t block = vfs.f_bsize;
  // Rounded up to a block boundary, as a clone needs: with 4096-byte blocks and from 44, start is
  // 4096, so count must be at least 8148 for a whole block to fit.
  const std::uint64_t start = (from + block - 1) / block * block;
  if (start + block > from + count) return 0;
  struct file_clone_range one {};
  one.src_fd = in.fd();
  one.src_offset = start;
  one.src_length = block;
  one.dest_offset = 0;
  const bool shared = ::ioctl(out.fd(), FICLONERANGE, &one) == 0;
  if (shared && ::ftruncate(out.fd(), 0) != 0) return 0;
  return shared ? block : 0;
}

Status ShareRange(const FileHandle& in, const std::string& in_path, std::uint64_t in_offset,
                  const FileHandle& out, const std::string& out_path, std::uint64_t out_offset,
                  std::uint64_t count, CopyBuffer& buffer, const CopyProgress& progress) {
  std::uint64_t done = 0;
  // A count of 0 must not reach the ioctl, which takes a length of 0 as "to the end of the
  // source".
  while (done < count) {
    const std::uint64_t slice = std::min<std::uint64_t>(count - done, kCopySlice);
    struct file_clone_range range {};
    range.src_fd = in.fd();
    range.src_offset = in_offset + done;
    range.src_length = slice;
    range.dest_offset = out_offset + done;
    // Slices already shared stay as they are; the copy takes over at done and reports only the
    // remainder to progress.
    if (detail::Injected(detail::FaultSite::kShare) != 0 || ::ioctl(out.fd(), FICLONERANGE, &range) != 0) {
      // An input that shrank, or a kernel that changed its mind: the copy
      // tells which, and says so.
      return CopyRange(in, in_path, in_offset + done, out, out_path, out_offset + done, count - done, buffer,
                       progress);
    }
    done += slice;
    if (progress && !progress(slice)) {
      return detail::Cancelled();
    }
  }
  return Ok();
}

Result<std::size_t> ReadTwoAt(const FileHandle& file, const std::string& path, std::uint64_t offset, void* a,
                              std::size_t a_count, void* b, std::size_t b_count) {
  const std::size_t total = a_count + b_count;
  std::size_t done = 0;
  while (done < total) {
    iovec parts[2];
    int n_parts = 0;
    if (done < a_count) parts[n_parts++] = {static_cast<unsigned char*>(a) + done, a_count - done};
    const std::size_t in_b = done > a_count ? done - a_count : 0;
    if (b_count > in_b) parts[n_parts++] = {static_cast<unsigned char*>(b) + in_b, b_count - in_b};
    const ssize_t n = ::preadv(file.fd(), parts, n_parts, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return detail::ReadFailed(path, offset + done, errno);
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

// The device's own bdi (a disk, a loop device, a FUSE connection), else the
// disk that holds the partition. btrfs names its bdi otherwise: unknown there.
std::size_t detail::ReadAheadWindow(const FileHandle& in) {
  struct stat st {};
  if (::fstat(in.fd(), &st) != 0) return 0;
  const std::string dev = std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev));
  for (const std::string& path : {"/sys/class/bdi/" + dev + "/read_ahead_kb",
                                  "/sys/dev/block/" + dev + "/../bdi/read_ahead_kb"}) {
    std::ifstream file(path);
    std::uint64_t kib = 0;
    if (file >> kib) return static_cast<std::size_t>(std::min<std::uint64_t>(kib, 1u << 20) << 10);
  }
  return 0;
}

void detail::ReadSequentially(const FileHandle& in) { ::posix_fadvise(in.fd(), 0, 0, POSIX_FADV_SEQUENTIAL); }

void StartReading(const FileHandle& in, std::uint64_t offset, std::uint64_t count) {
  ::posix_fadvise(in.fd(), static_cast<off_t>(offset), static_cast<off_t>(count), POSIX_FADV_WILLNEED);
}

// Starts writing dirty pages out without waiting for them to land, and a failure is ignored: a
// hint, no substitute for the fsync in FlushFile.
void StartWriteback(const FileHandle& out, std::uint64_t offset, std::uint64_t count) {
  ::sync_file_range(out.fd(), static_cast<off_t>(offset), static_cast<off_t>(count), SYNC_FILE_RANGE_WRITE);
}

void ReleaseWritten(const FileHandle& out, std::uint64_t offset, std::uint64_t count) {
  ::posix_fadvise(out.fd(), static_cast<off_t>(offset), static_cast<off_t>(count), POSIX_FADV_DONTNEED);
}

std::uint64_t OutputKeptCached() {
  const long pages = ::sysconf(_SC_PHYS_PAGES), page = ::sysconf(_SC_PAGESIZE);
  const std::uint64_t memory = pages > 0 && page > 0 ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page) : 0;
  return std::max<std::uint64_t>(memory / 16, 1ull << 30);
}

}  // namespace corvane::disk
