#include "wav/file_layer.h"
#include "wav/file_layer_shared.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string_view>

namespace corvane::wav {

using detail::FormatBytes;
using detail::g_faults;
using detail::HiddenName;
using detail::IsHiddenName;
using detail::kHiddenTag;
using detail::ReadFailed;
using detail::WriteFailed;

namespace {

std::string ErrnoText(int err) { return std::strerror(err); }

ErrorDetail ExistsOrCreate(int err) {
  if (err == EEXIST) return {WavWhy::kAlreadyExists};
  return {.why = WavWhy::kCannotCreate, .sys_errno = err};
}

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

// The old output while a replace swaps it out by hand: not a leftover's shape,
// so that no cleaner ever removes it.
constexpr std::string_view kOldTag = ".corvane-old-";

// What ntfs-3g adds to a name for the link it makes while replacing.
constexpr std::size_t kNtfs3gTempExtra = 19;

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

void InGap(const char* gap, int dfd, const std::string& name) {
  if (!detail::g_gap_hook) return;
  const std::string folder = "/proc/self/fd/" + std::to_string(dfd);
  std::array<char, 4096> buf{};
  const ssize_t n = ::readlink(folder.c_str(), buf.data(), buf.size() - 1);
  (*detail::g_gap_hook)(gap, (n > 0 ? std::string(buf.data(), static_cast<std::size_t>(n)) : folder) + "/" + name);
}

// Takes the writer's lock on a hidden file just made, and makes sure that the
// name still holds it: a cleaner in another process may have taken the lock
// first and moved the file away. False means "make another".
bool LockOwnHiddenFile(int dfd, int fd, const std::string& name) {
  InGap("created", dfd, name);
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // No locks on this file system: nothing can clean up after us, but nothing
    // can take the file from us either.
    if (errno != EWOULDBLOCK) return true;
    return false;
  }
  struct stat mine {}, named {};
  const bool ours = ::fstat(fd, &mine) == 0 &&
                    ::fstatat(dfd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(mine, named);
  if (ours) InGap("locked", dfd, name);
  return ours;
}

std::int64_t Seconds(const struct timespec& t) { return static_cast<std::int64_t>(t.tv_sec); }

// Removes the hidden files of merges that were killed: ours by their name,
// regular, the user's own, none of `keep`, quiet for long enough that no
// writer is at them (the other platform's build does not see our lock), not
// so old that the user may keep them on purpose, and with no writer holding
// their lock. `now` is the folder's own clock: the time stamp of the file
// this merge has just made there.
void RemoveLeftovers(int dfd, const std::string& dir_path, std::int64_t now, const std::string& own,
                     const std::vector<std::string>& keep, long name_max) {
  int list_fd = ::openat(dfd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (list_fd < 0) return;
  DIR* dir = ::fdopendir(list_fd);
  if (!dir) {
    ::close(list_fd);
    return;
  }
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(dir)) {
    if (IsHiddenName(e->d_name) && own != e->d_name) names.emplace_back(e->d_name);
  }
  ::closedir(dir);
  for (const std::string& name : names) {
    int fd = ::openat(dfd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) continue;
    FileHandle file(fd);
    struct stat st {}, named {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
    const std::int64_t age = now - Seconds(st.st_mtim);
    if (age < kLeftoverQuietSeconds || age > kLeftoverKeptSeconds) continue;
    if (FindSameEntry(dir_path + "/" + name, keep)) continue;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) continue;
    // Only the file whose lock we hold, not one that took its name since.
    if (::fstatat(dfd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || !SameFile(st, named)) continue;
    InGap("cleaner locked", dfd, name);
    // Moved out of the way while the lock is still ours: a merge that makes
    // this name and locks it after us must find it gone, not ours to lose.
    const std::string gone = HiddenName("gone", name_max);
    if (::renameat2(dfd, name.c_str(), dfd, gone.c_str(), RENAME_NOREPLACE) != 0) {
      // libfuse 2 drivers refuse the flag; a random name of 8 letters is as good.
      if (errno != EINVAL || ::renameat(dfd, name.c_str(), dfd, gone.c_str()) != 0) continue;
    }
    // Closed first: libfuse drivers keep an open file that is removed under
    // another hidden name (.fuse_hidden…) until it is closed.
    file = FileHandle();
    InGap("cleaner released", dfd, gone);
    ::unlinkat(dfd, gone.c_str(), 0);
  }
}

// Characters that FAT, exFAT and NTFS (as Windows uses it) refuse in a name.
bool HasCharacterWindowsRefuses(const std::string& name) {
  for (unsigned char c : name) {
    if (c < 0x20 || std::strchr("\"*:<>?\\|", c)) return true;
  }
  return false;
}

std::string MountType(dev_t device) {
  std::ifstream in("/proc/self/mountinfo");
  const std::string want = std::to_string(major(device)) + ":" + std::to_string(minor(device));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string id, parent, dev;
    fields >> id >> parent >> dev;
    if (dev != want) continue;
    // The file system type follows the lone "-" that ends the optional fields.
    std::string field;
    while (fields >> field && field != "-") {
    }
    std::string type;
    fields >> type;
    return type;
  }
  return {};
}

// Two looks that cannot be told apart but by their inode number: what one
// entry under two spellings gives where the driver numbers each spelling.
bool LooksAlike(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_mode == b.st_mode && a.st_size == b.st_size && a.st_nlink == b.st_nlink &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// Whether the file system of `folder` takes two spellings for one name: `a`
// made in a scratch folder there, `b` looked up beside it. nullopt when that
// cannot be asked (a folder we may not write in).
std::optional<bool> OneName(const std::string& folder, const std::string& a, const std::string& b) {
  const std::string scratch = folder + "/" + HiddenName("probe", -1, ".corvane-probe-");
  if (::mkdir(scratch.c_str(), 0700) != 0) return std::nullopt;
  std::optional<bool> one;
  const int fd = ::open((scratch + "/" + a).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) {
    ::close(fd);
    struct stat st {};
    one = ::stat((scratch + "/" + b).c_str(), &st) == 0;
    ::unlink((scratch + "/" + a).c_str());
  }
  ::rmdir(scratch.c_str());
  return one;
}

// The spellings a path has in its folders' listings, each folder listed once.
class ListedSpellings {
 public:
  // Every path whose components their folders list exactly and that `path`
  // may resolve to; empty when that cannot be told.
  std::vector<std::string> Of(const std::string& path) {
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    if (!real) return {};
    std::vector<std::string> spellings{""};  // "" is the root
    const std::string full = real.get();
    for (std::size_t start = 1; start < full.size();) {
      std::size_t slash = full.find('/', start);
      if (slash == std::string::npos) slash = full.size();
      const std::string name = full.substr(start, slash - start);
      start = slash + 1;
      std::vector<std::string> next;
      for (const std::string& folder : spellings) {
        const std::set<std::string>* names = List(folder.empty() ? "/" : folder);
        // A folder we may not list is taken at its word.
        if (!names || names->count(name) != 0) {
          next.push_back(folder + "/" + name);
          continue;
        }
        // An alias: of the listed entry with its inode number where there is
        // one, else of whichever listed entry cannot be told from it.
        struct stat alias {};
        if (::stat((folder + "/" + name).c_str(), &alias) != 0) continue;
        std::vector<std::string> alike;
        for (const std::string& listed : *names) {
          struct stat st {};
          if (::stat((folder + "/" + listed).c_str(), &st) != 0) continue;
          if (st.st_dev == alias.st_dev && st.st_ino == alias.st_ino) {
            alike = {folder + "/" + listed};
            break;
          }
          if (LooksAlike(st, alias)) alike.push_back(folder + "/" + listed);
        }
        // More than one looks the same (whole seconds, equal sizes): the file
        // system tells which name it takes the alias for.
        if (alike.size() > 1) {
          std::erase_if(alike, [&](const std::string& listed) {
            return OneName(folder.empty() ? "/" : folder, listed.substr(folder.size() + 1), name) == false;
          });
        }
        next.insert(next.end(), alike.begin(), alike.end());
      }
      constexpr std::size_t kMaxSpellings = 64;
      if (next.empty() || next.size() > kMaxSpellings) return {};
      spellings = std::move(next);
    }
    return spellings;
  }

 private:
  const std::set<std::string>* List(const std::string& folder) {
    auto [it, added] = listings_.try_emplace(folder);
    if (added) {
      if (DIR* dir = ::opendir(folder.c_str())) {
        std::set<std::string> names;
        while (const dirent* e = ::readdir(dir)) {
          if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace(e->d_name);
        }
        ::closedir(dir);
        it->second = std::move(names);
      }
    }
    return it->second ? &*it->second : nullptr;
  }

  std::map<std::string, std::optional<std::set<std::string>>> listings_;
};

void TakeState(const struct stat& st, InputFile& file) {
  file.size = static_cast<std::uint64_t>(st.st_size);
  file.device = st.st_dev;
  file.inode = st.st_ino;
  file.mtime_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  file.ctime_ns = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
}

}  // namespace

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
    return MakeError(WavErrc::kOpenFailed, path, "cannot be opened: " + ErrnoText(err),
                     {.why = WavWhy::kCannotOpen, .sys_errno = err});
  }
  FileHandle handle(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    int err = errno;
    return MakeError(WavErrc::kOpenFailed, path, "cannot be examined: " + ErrnoText(err),
                     {.why = WavWhy::kCannotExamine, .sys_errno = err});
  }
  if (S_ISDIR(st.st_mode)) {
    return MakeError(WavErrc::kOpenFailed, path, "is a folder, not a file", {WavWhy::kIsFolder});
  }
  if (!S_ISREG(st.st_mode)) {
    return MakeError(WavErrc::kOpenFailed, path, "is not a regular file (a pipe, socket or device)",
                     {WavWhy::kNotRegular});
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
    return MakeError(WavErrc::kOpenFailed, path, "cannot be examined: " + ErrnoText(err),
                     {.why = WavWhy::kCannotExamine, .sys_errno = err});
  }
  TakeState(st, file);
  return Ok();
}

std::size_t InputsKeptOpen() {
  struct rlimit lim {};
  if (::getrlimit(RLIMIT_NOFILE, &lim) != 0) return 0;
  if (lim.rlim_cur < lim.rlim_max) {
    struct rlimit raised = lim;
    raised.rlim_cur = lim.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) lim = raised;
  }
  // Room for the output, the folder, the window's and the libraries' own
  // files; and a bound, since each open file costs the kernel memory.
  constexpr rlim_t kReserve = 256, kMaxKept = 16384;
  if (lim.rlim_cur == RLIM_INFINITY) return static_cast<std::size_t>(kMaxKept);
  return static_cast<std::size_t>(lim.rlim_cur > kReserve ? std::min(lim.rlim_cur - kReserve, kMaxKept) : 0);
}

Result<std::size_t> ReadAt(const FileHandle& file, const std::string& path, std::uint64_t offset,
                           void* buffer, std::size_t count) {
  auto* out = static_cast<unsigned char*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    ssize_t n = ::pread(file.fd(), out + done, count - done, static_cast<off_t>(offset + done));
    if (n < 0) {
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
    if (g_faults && g_faults->write_errno) {
      n = -1;
      errno = g_faults->write_errno;
    }
    if (n < 0) {
      if (errno == EINTR) continue;
      return WriteFailed(path, errno);
    }
    if (n == 0) {
      return MakeError(WavErrc::kWriteFailed, path, "write failed: nothing written", {WavWhy::kNothingWritten});
    }
    done += static_cast<std::size_t>(n);
  }
  return Ok();
}

std::uint64_t SharedBlockSize(const FileHandle& in, std::uint64_t from, std::uint64_t count,
                              const FileHandle& out) {
  struct statvfs vfs {};
  if (::fstatvfs(out.fd(), &vfs) != 0 || vfs.f_bsize == 0) return 0;
  const std::uint64_t block = vfs.f_bsize;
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
  while (done < count) {
    const std::uint64_t slice = std::min<std::uint64_t>(count - done, kCopySlice);
    struct file_clone_range range {};
    range.src_fd = in.fd();
    range.src_offset = in_offset + done;
    range.src_length = slice;
    range.dest_offset = out_offset + done;
    if (g_faults || ::ioctl(out.fd(), FICLONERANGE, &range) != 0) {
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

void detail::ReadSequentially(const FileHandle& in) { ::posix_fadvise(in.fd(), 0, 0, POSIX_FADV_SEQUENTIAL); }

void StartReading(const FileHandle& in, std::uint64_t offset, std::uint64_t count) {
  ::posix_fadvise(in.fd(), static_cast<off_t>(offset), static_cast<off_t>(count), POSIX_FADV_WILLNEED);
}

void StartWriteback(const FileHandle& out, std::uint64_t offset, std::uint64_t count) {
  ::sync_file_range(out.fd(), static_cast<off_t>(offset), static_cast<off_t>(count), SYNC_FILE_RANGE_WRITE);
}

std::optional<PathIdentity> IdentifyPath(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  PathIdentity id;
  id.device = st.st_dev;
  id.inode = st.st_ino;
  id.is_directory = S_ISDIR(st.st_mode);
  id.is_regular = S_ISREG(st.st_mode);
  id.is_fifo = S_ISFIFO(st.st_mode);
  id.is_socket = S_ISSOCK(st.st_mode);
  id.mode = st.st_mode & 07777;
  id.size = static_cast<std::uint64_t>(st.st_size);
  return id;
}

Result<std::string> ResolveOutputPath(const std::string& path) {
  // A bound like the kernel's own (ELOOP after 40 links).
  constexpr int kMaxLinks = 40;
  std::string current = path;
  for (int i = 0; i < kMaxLinks; ++i) {
    struct stat st {};
    if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
    std::array<char, 4096> buf{};
    ssize_t n = ::readlink(current.c_str(), buf.data(), buf.size() - 1);
    if (n < 0) {
      int err = errno;
      return MakeError(WavErrc::kOutputInvalid, path, "link cannot be read: " + ErrnoText(err),
                       {.why = WavWhy::kLinkUnreadable, .sys_errno = err});
    }
    std::string link(buf.data(), static_cast<std::size_t>(n));
    if (!link.empty() && link[0] == '/') {
      current = link;
    } else {
      std::string dir, base;
      SplitPath(current, dir, base);
      current = dir + "/" + link;
    }
  }
  return MakeError(WavErrc::kOutputInvalid, path, "too many levels of symbolic links", {WavWhy::kLinkLoop});
}

std::optional<std::size_t> FindSameEntry(const std::string& target, const std::vector<std::string>& paths) {
  struct stat t {};
  if (::stat(target.c_str(), &t) != 0) return std::nullopt;
  ListedSpellings listed;
  std::optional<std::vector<std::string>> target_spellings;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    struct stat p {};
    if (::stat(paths[i].c_str(), &p) != 0 || p.st_dev != t.st_dev) continue;
    if (p.st_ino == t.st_ino) return i;
    // One entry under two spellings has one size: the costly look is for those only.
    if (p.st_mode != t.st_mode || p.st_size != t.st_size) continue;
    if (!target_spellings) target_spellings = listed.Of(target);
    const std::vector<std::string> spellings = listed.Of(paths[i]);
    // Cannot tell: refused when it looks the same.
    if (target_spellings->empty() || spellings.empty()) {
      if (LooksAlike(p, t)) return i;
      continue;
    }
    for (const std::string& s : spellings) {
      if (std::find(target_spellings->begin(), target_spellings->end(), s) != target_spellings->end()) return i;
    }
    // Two listed names are two entries, unless they are links to one file
    // under made-up inode numbers (a FUSE driver with links).
    if (t.st_nlink > 1 && LooksAlike(p, t)) return i;
  }
  return std::nullopt;
}

std::string FileNameOf(const std::string& path) {
  std::string dir, base;
  SplitPath(path, dir, base);
  return base;
}

bool NamesWindowsDevice(const std::string& path) {
  std::string folder, name;
  SplitPath(path, folder, name);
  if (!detail::IsWindowsDeviceName(name)) return false;
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return false;
  // fuseblk: exfat-fuse and ntfs-3g on a device.
  const std::string type = MountType(st.st_dev);
  return type == "msdos" || type == "fuseblk" || type.find("fat") != std::string::npos ||
         type.find("ntfs") != std::string::npos;
}

std::optional<FileSizeLimit> FileSizeLimitOf(const std::string& path) {
  std::string folder, name;
  SplitPath(path, folder, name);
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return std::nullopt;
  const std::string type = MountType(st.st_dev);
  const bool fusefat = type == "fuse.fusefat";
  if (!fusefat && type != "vfat" && type != "msdos") return std::nullopt;
  // FAT keeps a file's size in 32 bits. Which FAT it is follows from the
  // number of clusters: the kernel reports it as f_blocks, fusefat as f_files.
  std::uint64_t clusters = 0;
  struct statvfs vfs {};
  if (::statvfs(folder.c_str(), &vfs) == 0) clusters = fusefat ? vfs.f_files : vfs.f_blocks;
  FileSizeLimit limit;
  limit.file_system = clusters == 0 ? "FAT" : clusters < 4085 ? "FAT12" : clusters < 65525 ? "FAT16" : "FAT32";
  limit.max_bytes = 0xFFFFFFFFull;
  return limit;
}

Result<PendingOutput> PendingOutput::Create(const std::string& target, bool replace_existing,
                                            const std::vector<std::string>& keep) {
  PendingOutput p;
  p.target_ = target;
  p.replace_existing_ = replace_existing;
  SplitPath(target, p.dir_path_, p.base_name_);
  if (p.base_name_.empty()) {
    return MakeError(WavErrc::kOutputInvalid, target, "names a folder, not a file", {WavWhy::kNamesFolder});
  }

  int dfd = ::open(p.dir_path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) {
    int err = errno;
    return MakeError(WavErrc::kOutputInvalid, target,
                     "its folder " + p.dir_path_ + " cannot be opened: " + ErrnoText(err),
                     {.why = WavWhy::kFolderUnopenable, .sys_errno = err, .s1 = p.dir_path_});
  }
  p.dir_ = FileHandle(dfd);
  p.name_max_ = ::fpathconf(dfd, _PC_NAME_MAX);
  if (p.name_max_ > 0 && p.base_name_.size() > static_cast<std::size_t>(p.name_max_)) {
    return MakeError(WavErrc::kOutputInvalid, target,
                     "its name is " + std::to_string(p.base_name_.size()) +
                         " bytes long; the file system of its folder allows at most " +
                         std::to_string(p.name_max_),
                     {.why = WavWhy::kNameTooLong,
                      .n1 = p.base_name_.size(),
                      .n2 = static_cast<std::uint64_t>(p.name_max_)});
  }
  if (auto old = IdentifyPath(target); old && old->is_regular) p.keep_mode_ = old->mode;

  int fd = ::openat(dfd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  if (fd >= 0) {
    // Held for the moment a replacing Commit gives the file a hidden name.
    ::flock(fd, LOCK_EX | LOCK_NB);
  } else if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL || errno == ENOENT) {
    // No anonymous files here: a hidden name, removed on every path but success.
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string name = HiddenName(p.base_name_, p.name_max_);
      fd = ::openat(dfd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd < 0) {
        if (errno == EEXIST) continue;
        break;
      }
      if (LockOwnHiddenFile(dfd, fd, name)) {
        p.temp_name_ = name;
        break;
      }
      ::close(fd);  // a cleaner took it: another name
      fd = -1;
      errno = EEXIST;
    }
  }
  if (fd < 0) {
    int err = errno;
    // The hidden name carries the target's name, so a name the file system
    // refuses is refused here, before anything is copied. FUSE drivers say so
    // in several ways: fusefat EPERM (also for any name that is not ASCII),
    // exfat-fuse ENOENT, the kernel's vfat EINVAL.
    if (err == EINVAL || err == EPERM || err == ENOENT || err == EILSEQ) {
      return MakeError(WavErrc::kOutputInvalid, target,
                       std::string("cannot be created: the file system of its folder refuses this name") +
                           (HasCharacterWindowsRefuses(p.base_name_) ? ", which holds a character FAT forbids" : "") +
                           " (" + ErrnoText(err) + ")",
                       {.why = WavWhy::kNameRefused,
                        .sys_errno = err,
                        .n1 = HasCharacterWindowsRefuses(p.base_name_) ? 1u : 0u});
    }
    return MakeError(WavErrc::kWriteFailed, target,
                     "cannot create a file in " + p.dir_path_ + ": " + ErrnoText(err),
                     {.why = WavWhy::kCannotCreateIn, .sys_errno = err, .s1 = p.dir_path_});
  }
  p.file_ = FileHandle(fd);
  if (p.keep_mode_) ::fchmod(fd, *p.keep_mode_);
  // After our own file is made, so that its time stamp is the folder's now.
  struct stat own {};
  const std::int64_t now = ::fstat(fd, &own) == 0 ? Seconds(own.st_mtim) : static_cast<std::int64_t>(::time(nullptr));
  std::vector<std::string> kept = keep;
  kept.push_back(target);
  RemoveLeftovers(dfd, p.dir_path_, now, p.temp_name_, kept, p.name_max_);
  return p;
}

PendingOutput::~PendingOutput() {
  if (!committed_ && !temp_name_.empty() && dir_.is_open()) {
    // Closed first: libfuse drivers keep a removed file that is still open
    // under another hidden name (.fuse_hidden…) until it is closed.
    file_ = FileHandle();
    ::unlinkat(dir_.fd(), temp_name_.c_str(), 0);
  }
}

Status PendingOutput::CheckSpace(std::uint64_t bytes, std::uint64_t shared) const {
  struct statvfs vfs {};
  if (::fstatvfs(file_.fd(), &vfs) != 0) return Ok();  // unknown: let the writes tell
  // A file system of no blocks (fusefat on FAT32) does not know its size.
  if (vfs.f_blocks == 0) return Ok();
  const std::uint64_t free_bytes = static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
  const std::uint64_t needed = bytes - std::min(shared, bytes);
  if (free_bytes < needed) {
    return detail::NotEnoughSpace(target_, needed, free_bytes);
  }
  return Ok();
}

std::string PendingOutput::TakenNote(int err) const {
  if (err != ENOENT || temp_name_.empty()) return {};
  return " (the file being written, " + dir_path_ + "/" + temp_name_ +
         ", was removed meanwhile by another program)";
}

Status PendingOutput::WriteFields(std::vector<Field> fields) const {
  // fusefat misplaces a write that goes back within the cluster its handle
  // wrote last. So the fields go in ascending order, through a handle of
  // their own that has written nothing yet (where the file has a name).
  std::sort(fields.begin(), fields.end(), [](const Field& a, const Field& b) { return a.offset < b.offset; });
  FileHandle own;
  if (!temp_name_.empty()) {
    own = FileHandle(::openat(dir_.fd(), temp_name_.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!own.is_open()) {
      int err = errno;
      return MakeError(WavErrc::kWriteFailed, target_,
                       "cannot be reopened to finish it: " + ErrnoText(err) + TakenNote(err),
                       {.why = WavWhy::kWriteFailed, .sys_errno = err});
    }
  }
  const FileHandle& out = own.is_open() ? own : file_;
  for (const Field& f : fields) {
    if (auto ok = WriteAt(out, target_, f.offset, f.bytes.data(), f.bytes.size()); !ok) return ok;
  }
  return Ok();
}

Status PendingOutput::Truncate(std::uint64_t size) const {
  if (::ftruncate(file_.fd(), static_cast<off_t>(size)) != 0) {
    int err = errno;
    return MakeError(WavErrc::kWriteFailed, target_, "cannot be cut: " + ErrnoText(err),
                     {.why = WavWhy::kCannotCut, .sys_errno = err});
  }
  return Ok();
}

Status PendingOutput::PublishNew() {
  const int dfd = dir_.fd();
  const char* staged = temp_name_.c_str();
  const char* name = base_name_.c_str();
  auto exists = [&] {
    return MakeError(WavErrc::kOutputExists, target_, "already exists", {WavWhy::kAlreadyExists});
  };
  auto failed = [&](int err) {
    return MakeError(WavErrc::kWriteFailed, target_, "cannot be created: " + ErrnoText(err) + TakenNote(err),
                     {.why = WavWhy::kCannotCreate, .sys_errno = err});
  };
  auto published = [&] {
    temp_name_.clear();
    committed_ = true;
    return Ok();
  };
  // A link refuses an existing name atomically (NTFS through ntfs-3g has links).
  if (::linkat(dfd, staged, dfd, name, 0) == 0) {
    file_ = FileHandle();  // see the destructor: closed before its name goes
    ::unlinkat(dfd, staged, 0);
    return published();
  }
  if (errno == EEXIST) return exists();
  if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS && errno != EMLINK) return failed(errno);
  // No links (FAT, exFAT): a rename that refuses an existing name, as atomic.
  if (::renameat2(dfd, staged, dfd, name, RENAME_NOREPLACE) == 0) return published();
  if (errno == EEXIST) return exists();
  if (errno != EINVAL && errno != ENOSYS) return failed(errno);
  // libfuse 2 drivers (fusefat, exfat-fuse) refuse RENAME_NOREPLACE. Claim the
  // name with an empty placeholder made with O_EXCL, then rename over our own
  // placeholder. Guaranteed: a file at the name before the placeholder is never
  // replaced. Not guaranteed: a program that opens the placeholder (without
  // O_EXCL) in the instant before the rename writes into a file that the rename
  // drops, and a kill in that instant leaves the empty placeholder behind.
  int fd = ::openat(dfd, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return errno == EEXIST ? exists() : failed(errno);
  struct stat placeholder {}, named {};
  const bool ours = ::fstat(fd, &placeholder) == 0 &&
                    ::fstatat(dfd, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(placeholder, named);
  // Closed before the rename: libfuse drivers keep a replaced open file as .fuse_hidden….
  ::close(fd);
  if (!ours) return exists();
  if (::renameat(dfd, staged, dfd, name) != 0) {
    int err = errno;
    ::unlinkat(dfd, name, 0);
    return failed(err);
  }
  return published();
}

Status PendingOutput::ReplaceByHand() {
  // ntfs-3g replaces a file by linking it to NAME + ".ntfs-3g-" + 10 digits
  // first; a name too long for that is cut and the link left behind as a
  // stray file. The same steps, with a name that fits: the old file is linked
  // aside, its name freed, the new file renamed in, the old link removed.
  // Not atomic (neither is ntfs-3g's own): a kill between the steps leaves the
  // old output as ".NAME.corvane-old-…" and the name briefly free.
  const int dfd = dir_.fd();
  const std::string old_name = HiddenName(base_name_, name_max_, kOldTag);
  if (::linkat(dfd, base_name_.c_str(), dfd, old_name.c_str(), 0) != 0) {
    return Ok();  // no links (FAT, exFAT): their own rename replaces cleanly
  }
  auto failed = [&](const char* what, int err) {
    return MakeError(WavErrc::kWriteFailed, target_, std::string(what) + ErrnoText(err),
                     {.why = WavWhy::kCannotReplace, .sys_errno = err});
  };
  if (::unlinkat(dfd, base_name_.c_str(), 0) != 0) {
    int err = errno;
    ::unlinkat(dfd, old_name.c_str(), 0);
    return failed("cannot be replaced: ", err);
  }
  if (::renameat(dfd, temp_name_.c_str(), dfd, base_name_.c_str()) != 0) {
    int err = errno;
    ::renameat(dfd, old_name.c_str(), dfd, base_name_.c_str());
    return failed("cannot be replaced: ", err);
  }
  temp_name_.clear();
  committed_ = true;
  ::unlinkat(dfd, old_name.c_str(), 0);
  return Ok();
}

Status PendingOutput::Commit() {
  if (::fsync(file_.fd()) != 0 || (g_faults && g_faults->fsync_errno)) {
    int err = g_faults && g_faults->fsync_errno ? g_faults->fsync_errno : errno;
    return MakeError(WavErrc::kWriteFailed, target_, "flush to disk failed: " + ErrnoText(err),
                     {.why = WavWhy::kFlushFailed, .sys_errno = err});
  }
  const int dfd = dir_.fd();
  const bool anonymous = temp_name_.empty();
  if (anonymous) {
    // Give the anonymous file a name. Without replacing, link straight to the
    // target: the kernel refuses atomically if something appeared there.
    const std::string proc = "/proc/self/fd/" + std::to_string(file_.fd());
    auto link_as = [&](const std::string& name) {
      if (::linkat(file_.fd(), "", dfd, name.c_str(), AT_EMPTY_PATH) == 0) return 0;
      if (errno != ENOENT && errno != EPERM) return errno;
      return ::linkat(AT_FDCWD, proc.c_str(), dfd, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
    };
    if (!replace_existing_) {
      if (int err = link_as(base_name_); err != 0) {
        return MakeError(err == EEXIST ? WavErrc::kOutputExists : WavErrc::kWriteFailed, target_,
                         err == EEXIST ? "already exists" : "cannot be created: " + ErrnoText(err),
                       ExistsOrCreate(err));
      }
      committed_ = true;
    } else {
      int err = EEXIST;
      std::string staged;
      for (int attempt = 0; attempt < 100 && err == EEXIST; ++attempt) {
        staged = HiddenName(base_name_, name_max_);
        err = link_as(staged);
      }
      if (err != 0) {
        return MakeError(WavErrc::kWriteFailed, target_, "cannot be created: " + ErrnoText(err),
                         {.why = WavWhy::kCannotCreate, .sys_errno = err});
      }
      temp_name_ = staged;  // removed by the destructor if the rename fails
    }
  } else if (!replace_existing_) {
    if (auto ok = PublishNew(); !ok) return ok;
  }
  if (!committed_ && !anonymous && name_max_ > 0 &&
      base_name_.size() + kNtfs3gTempExtra > static_cast<std::size_t>(name_max_)) {
    if (auto ok = ReplaceByHand(); !ok) return ok;
  }
  if (!committed_) {
    if (::renameat(dfd, temp_name_.c_str(), dfd, base_name_.c_str()) != 0) {
      int err = errno;
      return MakeError(WavErrc::kWriteFailed, target_, "cannot be replaced: " + ErrnoText(err) + TakenNote(err),
                       {.why = WavWhy::kCannotReplace, .sys_errno = err});
    }
    temp_name_.clear();
    committed_ = true;
  }
  if (::fsync(dfd) != 0) {
    int err = errno;
    return MakeError(WavErrc::kWriteFailed, target_,
                     "written, but its folder could not be flushed to disk: " + ErrnoText(err),
                     {.why = WavWhy::kFolderFlushFailed, .sys_errno = err});
  }
  return Ok();
}

Status DropCachedPages(const FileHandle& file, const std::string& path) {
  if (int err = ::posix_fadvise(file.fd(), 0, 0, POSIX_FADV_DONTNEED); err != 0) {
    return MakeError(WavErrc::kReadFailed, path, "cannot be dropped from the cache: " + ErrnoText(err));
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

constexpr char kNoReadBack[] = "this file system does not let the medium be read back";

ReadBackSource InCache(std::string why) { return {ReadBackFrom::kCache, "", std::move(why)}; }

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
  if (!f.is_open()) return InCache("its image " + image + " cannot be opened: " + ErrnoText(errno));
  if (auto err = FlushAndDrop(f.fd())) return InCache("its image " + image + " cannot be flushed: " + ErrnoText(*err));
  ReadBackSource below = DropBelow(f.fd(), image, depth + 1);
  below.medium = image;
  return below;
}

// Drops what lies between an open file's own (already dropped) pages and its
// medium: a FUSE driver reads its device or image through their cache, and a
// loop device reads its file through that file's cache.
ReadBackSource DropBelow(int fd, const std::string& path, int depth) {
  // Images within images: a bound, not a walk without end.
  if (depth > 4) return InCache(kNoReadBack);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return InCache(kNoReadBack);
  const auto mount = MountOf(st.st_dev, path);
  if (!mount) return InCache("its mount is not in /proc/self/mountinfo");
  if (mount->type == "tmpfs" || mount->type == "ramfs") {
    return {ReadBackFrom::kMemory, mount->type, ""};
  }
  const bool fuse = mount->type.rfind("fuse", 0) == 0;
  struct stat src {};
  if (mount->source.empty() || mount->source[0] != '/' || ::stat(mount->source.c_str(), &src) != 0) {
    // fusefat, a network share, overlay: nothing here names the medium.
    return InCache(kNoReadBack);
  }
  if (S_ISREG(src.st_mode) && fuse) return DropImage(mount->source, depth);
  if (!S_ISBLK(src.st_mode)) return InCache(kNoReadBack);
  if (fuse) {
    // The driver reads the device through the device's own cache.
    FileHandle dev(::open(mount->source.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!dev.is_open()) return InCache("its device " + mount->source + " cannot be opened: " + ErrnoText(errno));
    if (auto err = FlushAndDrop(dev.fd())) {
      return InCache("its device " + mount->source + " cannot be flushed: " + ErrnoText(*err));
    }
  }
  // A file system in the kernel reads a device past its cache; but a loop
  // device reads its file through that file's cache.
  const std::string image = LoopBackingFile(src.st_rdev);
  if (image.empty()) return {ReadBackFrom::kMedium, mount->source, ""};
  ReadBackSource below = DropImage(image, depth);
  below.medium = image + " behind " + mount->source;
  return below;
}

}  // namespace

Result<ReadBackFile> OpenReadBack(const std::string& path) {
  auto in = OpenInput(path);
  if (!in) return in.error();
  ReadBackFile rb;
  rb.file = std::move(in.value());
  if (auto err = FlushAndDrop(rb.file.handle.fd())) {
    return MakeError(WavErrc::kReadFailed, path, "cannot be dropped from the cache: " + ErrnoText(*err));
  }
  rb.source = DropBelow(rb.file.handle.fd(), path, 0);
  return rb;
}

Result<std::size_t> detail::ReadFromMedium(ReadBackFile& file, const std::string& path, std::uint64_t offset,
                                           void* buffer, std::size_t count) {
  return ReadAt(file.file.handle, path, offset, buffer, count);
}

}  // namespace corvane::wav
