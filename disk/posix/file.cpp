// Open files and byte I/O on Linux.
#include "disk/file.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "disk/posix/posix.h"
#include "disk/shared.h"

namespace corvane::disk {

using namespace posix;
using detail::ReadFailed;
using detail::WriteFailed;

namespace {

void TakeState(const struct stat& st, InputFile& file) {
  file.size = static_cast<std::uint64_t>(st.st_size);
  file.device = st.st_dev;
  file.inode = st.st_ino;
  // Seconds are widened to 64 bits before the multiplication; 2 s and 5 ns give 2000000005.
  file.mtime_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  file.ctime_ns = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
}

}  // namespace

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  // Without this check a self-move would close the very descriptor it is meant to keep.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

FileHandle::~FileHandle() {
  if (fd_ >= 0) ::close(fd_);
}

Result<InputFile> OpenInput(const std::string& path) {
  // O_NONBLOCK keeps a FIFO from hanging the open; it is refused below anyway.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    int err = errno;
    return MakeError(Reason::kCannotOpen, path, {.sys_errno = err});
  }
  FileHandle handle(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    int err = errno;
    return MakeError(Reason::kCannotExamine, path, {.sys_errno = err});
  }
  if (S_ISDIR(st.st_mode)) {
    return MakeError(Reason::kIsFolder, path);
  }
  if (!S_ISREG(st.st_mode)) {
    return MakeError(Reason::kNotRegular, path);
  }
  // F_SETFL changes only the status flags, and O_NONBLOCK is the one set.
  ::fcntl(fd, F_SETFL, 0);
  InputFile in;
  in.handle = std::move(handle);
  TakeState(st, in);
  return in;
}

Status Restat(InputFile& file, const std::string& path) {
  struct stat st {};
  if (::fstat(file.handle.fd(), &st) != 0) {
    int err = errno;
    return MakeError(Reason::kCannotExamine, path, {.sys_errno = err});
  }
  TakeState(st, file);
  return Ok();
}

std::optional<FileIdentity> IdentifyOpen(const FileHandle& file) {
  struct stat st {};
  if (::fstat(file.fd(), &st) != 0) return std::nullopt;
  return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

std::size_t InputsKeptOpen() {
  struct rlimit lim {};
  if (::getrlimit(RLIMIT_NOFILE, &lim) != 0) return 0;
  if (lim.rlim_cur < lim.rlim_max) {
    struct rlimit raised = lim;
    raised.rlim_cur = lim.rlim_max;
    // Raises the soft limit for the whole process; if refused, the count below rests on the old
    // limit.
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) lim = raised;
  }
  // Room for the output, the folder, the window's and the libraries' own
  // files; and a bound, since each open file costs the kernel memory.
  constexpr rlim_t kReserve = 256, kMaxKept = 16384;
  if (lim.rlim_cur == RLIM_INFINITY) return static_cast<std::size_t>(kMaxKept);
  // A limit of 1024 gives 768, one of 20000 is capped at 16384, and 256 or less gives 0; the
  // comparison keeps the unsigned subtraction from wrapping.
  return static_cast<std::size_t>(lim.rlim_cur > kReserve ? std::min(lim.rlim_cur - kReserve, kMaxKept) : 0);
}

// Returns fewer bytes than count only when the file ends first, so callers must compare the two.
// pread leaves the descriptor's own position alone.
Result<std::size_t> ReadAt(const FileHandle& file, const std::string& path, std::uint64_t offset,
                           void* buffer, std::size_t count) {
  auto* out = static_cast<unsigned char*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    ssize_t n = ::pread(file.fd(), out + done, count - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      // A signal came before any byte was read: the same position is tried again.
      if (errno == EINTR) continue;
      return ReadFailed(path, offset + done, errno);
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

Status WriteAt(const FileHandle& file, const std::string& path, std::uint64_t offset,
               const void* buffer, std::size_t count) {
  const auto* in = static_cast<const unsigned char*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    ssize_t n = ::pwrite(file.fd(), in + done, count - done, static_cast<off_t>(offset + done));
    if (const int err = detail::Injected(detail::FaultSite::kWrite)) {
      n = -1;
      errno = err;
    }
    if (n < 0) {
      if (errno == EINTR) continue;
      return WriteFailed(path, errno);
    }
    if (n == 0) {
      return MakeError(Reason::kNothingWritten, path);
    }
    done += static_cast<std::size_t>(n);
  }
  return Ok();
}

}  // namespace corvane::disk
