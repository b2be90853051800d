/*
 * Does the file work of a merge on Linux: it opens inputs, moves bytes at explicit offsets and
 * names the output only once it is flushed. CopyRange lets the kernel copy and falls back to
 * ReadAt and WriteAt through a CopyBuffer. PendingOutput::Create makes an unnamed or hidden file
 * beside the target, the caller fills it, and Commit links or renames it into place. A target that
 * may be a symbolic link needs ResolveOutputPath first, because a rename replaces the link itself.
 * The write, copy, flush and read-back steps consult the shared g_faults.
 */
#include "wav/file_layer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <random>

namespace corvane::wav {
namespace {

std::string ErrnoText(int err) { return std::strerror(err); }

// Null means no faults. Otherwise the real call still runs first and its result is overridden, so
// bytes may be written although a failure is reported.
const InjectedFaults* g_faults = nullptr;

std::string FormatBytes(std::uint64_t n) { return std::to_string(n) + " bytes"; }

// Splits "dir/name" into the folder (".", when none) and the last component.
void SplitPath(const std::string& path, std::string& dir, std::string& base) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) {
    dir = ".";
    base = path;
  } else {
    dir = slash == 0 ? "/" : path.substr(0, slash);
    base = path.substr(slash + 1);
  }
}

std::string RandomSuffix() {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string s(8, 'x');
  // The -1 leaves out the closing NUL, so 36 characters remain. A suffix may repeat; callers rely
  // on EEXIST and another try.
  for (auto& c : s) c = kAlphabet[rng() % (sizeof(kAlphabet) - 1)];
  return s;
}

// The kernel refuses range copies between some file systems and file types;
// these errors mean "copy it yourself", not "the copy failed".
bool KernelCopyUnsupported(int err) {
  return err == EXDEV || err == EINVAL || err == ENOSYS || err == EOPNOTSUPP || err == EBADF ||
         err == ETXTBSY;
}

}  // namespace

// Keeps only the pointer, so the faults must stay alive until another call replaces them.
void SetInjectedFaults(const InjectedFaults* faults) { g_faults = faults; }

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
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
    return MakeError(WavErrc::kOpenFailed, path, "cannot be opened: " + ErrnoText(err));
  }
  FileHandle handle(fd);
  struct stat st {};
  // Examining the open descriptor, not the path, ties type, size and identity to the very file
  // that will be read, even if the name is switched meanwhile.
  if (::fstat(fd, &st) != 0) {
    int err = errno;
    return MakeError(WavErrc::kOpenFailed, path, "cannot be examined: " + ErrnoText(err));
  }
  if (S_ISDIR(st.st_mode)) return MakeError(WavErrc::kOpenFailed, path, "is a folder, not a file");
  if (!S_ISREG(st.st_mode)) {
    return MakeError(WavErrc::kOpenFailed, path, "is not a regular file (a pipe, socket or device)");
  }
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  InputFile in;
  in.handle = std::move(handle);
  in.size = static_cast<std::uint64_t>(st.st_size);
  in.device = st.st_dev;
  in.inode = st.st_ino;
  return in;
}

Result<std::size_t> ReadAt(const FileHandle& file, const std::string& path, std::uint64_t offset,
                           void* buffer, std::size_t count) {
  auto* out = static_cast<unsigned char*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    // pread may return less than asked, so the loop goes on until the count is full or the file
    // ends: for 10 bytes, 6 and then 0 give a result of 6, not an error.
    ssize_t n = ::pread(file.fd(), out + done, count - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      return MakeError(WavErrc::kReadFailed, path,
                       "read failed at offset " + std::to_string(offset + done) + ": " + ErrnoText(err));
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

// Unlike ReadAt this has no partial success: an error can leave part of the range already written.
Status WriteAt(const FileHandle& file, const std::string& path, std::uint64_t offset,
               const void* buffer, std::size_t count) {
  const auto* in = static_cast<const unsigned char*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    ssize_t n = ::pwrite(file.fd(), in + done, count - done, static_cast<off_t>(offset + done));
    if (g_faults && g_faults->write_errno) {
      n = -1;
      errno = g_faults->write_errno;
    }
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      return MakeError(WavErrc::kWriteFailed, path, "write failed: " + ErrnoText(err));
    }
    if (n == 0) return MakeError(WavErrc::kWriteFailed, path, "write failed: nothing written");
    done += static_cast<std::size_t>(n);
  }
  return Ok();
}

unsigned char* CopyBuffer::data() {
  if (bytes_.empty()) bytes_.resize(kSize);
  return bytes_.data();
}

Status CopyRange(const FileHandle& in, const std::string& in_path, std::uint64_t in_offset,
                 const FileHandle& out, const std::string& out_path, std::uint64_t out_offset,
                 std::uint64_t count, CopyBuffer& buffer, const CopyProgress& progress) {
  // Once the kernel declines, the rest of this call goes by hand; the next call tries the kernel
  // again.
  bool kernel_copy = true;
  std::uint64_t done = 0;
  while (done < count) {
    // Slices set how often progress is reported and cancelling noticed: two and a half slices make
    // three reports, the last of half a slice. A count of 0 makes none.
    const std::uint64_t slice = std::min<std::uint64_t>(count - done, kCopySlice);
    std::uint64_t slice_done = 0;
    while (slice_done < slice) {
      const std::uint64_t want = slice - slice_done;
      if (kernel_copy) {
        // Both ways of copying work from the same counters: if the kernel copied 60 of 100 bytes
        // before declining, the copy by hand starts at 60.
        auto off_in = static_cast<off_t>(in_offset + done + slice_done);
        auto off_out = static_cast<off_t>(out_offset + done + slice_done);
        ssize_t n = ::copy_file_range(in.fd(), &off_in, out.fd(), &off_out,
                                      static_cast<std::size_t>(want), 0);
        if (g_faults && g_faults->copy_errno) {
          n = -1;
          errno = g_faults->copy_errno;
        } else if (g_faults && g_faults->short_copy) {
          n = 0;
        }
        if (n > 0) {
          slice_done += static_cast<std::uint64_t>(n);
          continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && !KernelCopyUnsupported(errno)) {
          int err = errno;
          // ENOSPC, EIO, EFBIG: the output side failed, or the input could not be read.
          return MakeError(err == EIO ? WavErrc::kReadFailed : WavErrc::kWriteFailed,
                           err == EIO ? in_path : out_path, "copy failed: " + ErrnoText(err));
        }
        // Unsupported here, or 0 bytes (some file systems say nothing): copy by hand,
        // which also tells a real end of the input from a kernel that declined.
        kernel_copy = false;
        continue;
      }
      const std::size_t block =
          static_cast<std::size_t>(std::min<std::uint64_t>(want, buffer.size()));
      // A short read means the input ended: what arrived is still written, and the next round
      // reads 0 and reports the change.
      auto got = ReadAt(in, in_path, in_offset + done + slice_done, buffer.data(), block);
      if (!got) return got.error();
      if (got.value() == 0 || (g_faults && g_faults->short_copy)) {
        return MakeError(WavErrc::kInputChanged, in_path,
                         "ended early: " + FormatBytes(in_offset + done + slice_done) +
                             " present, the data chunk needs " + FormatBytes(in_offset + count) +
                             " (the file changed while being merged)");
      }
      auto wrote = WriteAt(out, out_path, out_offset + done + slice_done, buffer.data(), got.value());
      if (!wrote) return wrote.error();
      slice_done += got.value();
    }
    // Start writing the slice to disk now, so that the final flush finds little
    // left to do and reading the inputs overlaps writing the output.
    ::sync_file_range(out.fd(), static_cast<off_t>(out_offset + done), static_cast<off_t>(slice),
                      SYNC_FILE_RANGE_WRITE);
    done += slice;
    // The callback gets this slice's size, not the total. False stops the copy and leaves the
    // bytes so far in the output.
    if (progress && !progress(slice)) {
      return MakeError(WavErrc::kCancelled, "", "the merge was cancelled");
    }
  }
  return Ok();
}

std::optional<PathIdentity> IdentifyPath(const std::string& path) {
  struct stat st {};
  // stat follows links, so a link and its file yield the same device and inode, the pair that
  // identifies a file. Any failure gives nullopt, not just a missing file.
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  PathIdentity id;
  id.device = st.st_dev;
  id.inode = st.st_ino;
  id.is_directory = S_ISDIR(st.st_mode);
  id.is_regular = S_ISREG(st.st_mode);
  id.mode = st.st_mode & 07777;
  return id;
}

Result<std::string> ResolveOutputPath(const std::string& path) {
  // A bound like the kernel's own (ELOOP after 40 links).
  constexpr int kMaxLinks = 40;
  std::string current = path;
  for (int i = 0; i < kMaxLinks; ++i) {
    struct stat st {};
    // A name that cannot be examined is returned as it is, so a new output, or the missing target
    // of a link, can still be created there.
    if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
    std::array<char, 4096> buf{};
    ssize_t n = ::readlink(current.c_str(), buf.data(), buf.size() - 1);
    if (n < 0) {
      int err = errno;
      return MakeError(WavErrc::kOutputInvalid, path, "link cannot be read: " + ErrnoText(err));
    }
    std::string link(buf.data(), static_cast<std::size_t>(n));
    if (!link.empty() && link[0] == '/') {
      current = link;
    } else {
      std::string dir, base;
      SplitPath(current, dir, base);
      // A relative link counts from the folder holding it, not from the working directory:
      // /m/out.wav linked to ../b.wav becomes /m/../b.wav.
      current = dir + "/" + link;
    }
  }
  return MakeError(WavErrc::kOutputInvalid, path, "too many levels of symbolic links");
}

Result<PendingOutput> PendingOutput::Create(const std::string& target, bool replace_existing) {
  PendingOutput p;
  p.target_ = target;
  p.replace_existing_ = replace_existing;
  SplitPath(target, p.dir_path_, p.base_name_);
  if (p.base_name_.empty()) return MakeError(WavErrc::kOutputInvalid, target, "names a folder, not a file");

  // The folder stays open so that creating, linking, renaming and removing all happen in this one,
  // even if its path is renamed meanwhile.
  int dfd = ::open(p.dir_path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) {
    int err = errno;
    return MakeError(WavErrc::kOutputInvalid, target,
                     "its folder " + p.dir_path_ + " cannot be opened: " + ErrnoText(err));
  }
  p.dir_ = FileHandle(dfd);

  // Commit puts a new file in the old one's place instead of writing into it, so the old
  // permissions have to be carried over.
  if (auto old = IdentifyPath(target); old && old->is_regular) p.keep_mode_ = old->mode;

  // O_TMPFILE makes a file without a name in the target's own file system, where it can be linked
  // later; if the process dies, it disappears by itself.
  int fd = ::openat(dfd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL || errno == ENOENT)) {
    // No anonymous files here: a hidden name, removed on every path but success.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
      std::string name = "." + p.base_name_ + ".corvane-" + RandomSuffix();
      fd = ::openat(dfd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      // A set temp_name_ tells Commit and the destructor that there is a name to deal with. Only
      // EEXIST is worth another suffix.
      if (fd >= 0) p.temp_name_ = name;
      else if (errno != EEXIST) break;
    }
  }
  if (fd < 0) {
    int err = errno;
    return MakeError(WavErrc::kWriteFailed, target,
                     "cannot create a file in " + p.dir_path_ + ": " + ErrnoText(err));
  }
  p.file_ = FileHandle(fd);
  // The mode given at creation is narrowed by the umask; fchmod is not.
  if (p.keep_mode_) ::fchmod(fd, *p.keep_mode_);
  return p;
}

PendingOutput::PendingOutput(PendingOutput&& o) noexcept
    : file_(std::move(o.file_)),
      dir_(std::move(o.dir_)),
      target_(std::move(o.target_)),
      dir_path_(std::move(o.dir_path_)),
      base_name_(std::move(o.base_name_)),
      temp_name_(std::move(o.temp_name_)),
      replace_existing_(o.replace_existing_),
      keep_mode_(o.keep_mode_),
      committed_(o.committed_) {
  // A moved-from string may still hold text, so both steps keep this destructor from removing the
  // file the new object owns.
  o.temp_name_.clear();
  o.committed_ = true;
}

PendingOutput::~PendingOutput() {
  // An unnamed file goes away with its last descriptor, so only a hidden name needs removing.
  // Members are destroyed after this body, so dir_ is still open.
  if (!committed_ && !temp_name_.empty() && dir_.is_open()) {
    ::unlinkat(dir_.fd(), temp_name_.c_str(), 0);
  }
}

Status PendingOutput::CheckSpace(std::uint64_t bytes) const {
  struct statvfs vfs {};
  if (::fstatvfs(file_.fd(), &vfs) != 0) return Ok();  // unknown: let the writes tell
  // f_bavail leaves out the blocks reserved for privileged users. 1000 blocks of 4096 bytes give
  // 4096000, and an output of just that size passes.
  const std::uint64_t free_bytes = static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
  if (free_bytes < bytes) {
    return MakeError(WavErrc::kWriteFailed, target_,
                     "not enough free space: the output needs " + FormatBytes(bytes) + ", " +
                         FormatBytes(free_bytes) + " are free");
  }
  return Ok();
}

Status PendingOutput::Truncate(std::uint64_t size) const {
  if (::ftruncate(file_.fd(), static_cast<off_t>(size)) != 0) {
    int err = errno;
    return MakeError(WavErrc::kWriteFailed, target_, "cannot be cut: " + ErrnoText(err));
  }
  return Ok();
}

Status PendingOutput::Commit() {
  // The data is flushed before the file gets the target's name, so that a crash cannot leave that
  // name on half-written contents.
  if (::fsync(file_.fd()) != 0 || (g_faults && g_faults->fsync_errno)) {
    int err = g_faults && g_faults->fsync_errno ? g_faults->fsync_errno : errno;
    return MakeError(WavErrc::kWriteFailed, target_, "flush to disk failed: " + ErrnoText(err));
  }
  const int dfd = dir_.fd();
  std::string staged = temp_name_;
  if (staged.empty()) {
    // Give the anonymous file a name. Without replacing, link straight to the
    // target: the kernel refuses atomically if something appeared there.
    const std::string proc = "/proc/self/fd/" + std::to_string(file_.fd());
    // Returns 0 or the errno. Linking directly by descriptor can need a privilege; ENOENT or EPERM
    // leads to a second try through /proc.
    auto link_as = [&](const std::string& name) {
      if (::linkat(file_.fd(), "", dfd, name.c_str(), AT_EMPTY_PATH) == 0) return 0;
      if (errno != ENOENT && errno != EPERM) return errno;
      return ::linkat(AT_FDCWD, proc.c_str(), dfd, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
    };
    if (!replace_existing_) {
      if (int err = link_as(base_name_); err != 0) {
        return MakeError(err == EEXIST ? WavErrc::kOutputExists : WavErrc::kWriteFailed, target_,
                         err == EEXIST ? "already exists" : "cannot be created: " + ErrnoText(err));
      }
      committed_ = true;
    } else {
      // A link cannot replace an existing name but a rename can, so the file first gets a hidden
      // name. Starting at EEXIST lets the first attempt run.
      int err = EEXIST;
      for (int attempt = 0; attempt < 100 && err == EEXIST; ++attempt) {
        staged = "." + base_name_ + ".corvane-" + RandomSuffix();
        err = link_as(staged);
      }
      if (err != 0) {
        return MakeError(WavErrc::kWriteFailed, target_, "cannot be created: " + ErrnoText(err));
      }
      temp_name_ = staged;  // removed by the destructor if the rename fails
    }
  } else if (!replace_existing_) {
    // A hard link refuses an existing name atomically, like the anonymous case.
    if (::linkat(dfd, staged.c_str(), dfd, base_name_.c_str(), 0) != 0) {
      int err = errno;
      return MakeError(err == EEXIST ? WavErrc::kOutputExists : WavErrc::kWriteFailed, target_,
                       err == EEXIST ? "already exists" : "cannot be created: " + ErrnoText(err));
    }
    ::unlinkat(dfd, staged.c_str(), 0);
    temp_name_.clear();
    committed_ = true;
  }
  // Both replacing cases arrive here with staged naming the flushed file; the rename is atomic, so
  // others see the old file or the new one.
  if (!committed_) {
    if (::renameat(dfd, staged.c_str(), dfd, base_name_.c_str()) != 0) {
      int err = errno;
      return MakeError(WavErrc::kWriteFailed, target_, "cannot be replaced: " + ErrnoText(err));
    }
    temp_name_.clear();
    committed_ = true;
  }
  // The new name is stored in the folder, which needs its own flush to survive a crash. If that
  // fails, the output stays in place, because committed_ is already set.
  if (::fsync(dfd) != 0) {
    int err = errno;
    return MakeError(WavErrc::kWriteFailed, target_,
                     "written, but its folder could not be flushed to disk: " + ErrnoText(err));
  }
  return Ok();
}

Status DropCachedPages(const FileHandle& file, const std::string& path) {
  // Length 0 means to the end of the file. The call returns its error instead of setting errno.
  // Pages not yet written to disk stay cached, so flush first.
  if (int err = ::posix_fadvise(file.fd(), 0, 0, POSIX_FADV_DONTNEED); err != 0) {
    return MakeError(WavErrc::kReadFailed, path, "cannot be dropped from the cache: " + ErrnoText(err));
  }
  return Ok();
}

Result<std::size_t> ReadBackAt(const FileHandle& file, const std::string& path, std::uint64_t offset,
                               void* buffer, std::size_t count) {
  auto got = ReadAt(file, path, offset, buffer, count);
  // A flip at 1005 during a 10-byte read at 1000 changes buffer[5]. XOR with a nonzero value
  // cannot leave the byte as it was.
  if (got && g_faults && g_faults->readback_flip && *g_faults->readback_flip >= offset &&
      *g_faults->readback_flip < offset + got.value()) {
    static_cast<unsigned char*>(buffer)[*g_faults->readback_flip - offset] ^= 0x5A;
  }
  return got;
}

}  // namespace corvane::wav
