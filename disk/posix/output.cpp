// Making and publishing the output on Linux.
#include "disk/output.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <ctime>
#include <string_view>

#include "disk/paths.h"
#include "disk/posix/posix.h"
#include "disk/shared.h"

namespace corvane::disk {

using wav::ErrorDetail;
using wav::MakeError;
using wav::Ok;
using wav::Result;
using wav::Status;
using wav::WavErrc;
using wav::WavWhy;
using namespace posix;
using detail::HiddenName;
using detail::IsHiddenName;
using detail::kHiddenTag;

namespace {

ErrorDetail ExistsOrCreate(int err) {
  if (err == EEXIST) return {WavWhy::kAlreadyExists};
  return {.why = WavWhy::kCannotCreate, .sys_errno = err};
}


// The old output while a replace swaps it out by hand: not a leftover's shape,
// so that no cleaner ever removes it.
constexpr std::string_view kOldTag = ".corvane-old-";

// What ntfs-3g adds to a name for the link it makes while replacing.
constexpr std::size_t kNtfs3gTempExtra = 19;

void InGap(const char* gap, int dfd, const std::string& name) {
  if (!detail::WatchingGaps()) return;
  const std::string folder = "/proc/self/fd/" + std::to_string(dfd);
  std::array<char, 4096> buf{};
  const ssize_t n = ::readlink(folder.c_str(), buf.data(), buf.size() - 1);
  detail::AtGap(gap, (n > 0 ? std::string(buf.data(), static_cast<std::size_t>(n)) : folder) + "/" + name);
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

}  // namespace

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
  int flushed = ::fsync(file_.fd()) == 0 ? 0 : errno;
  if (const int err = detail::Injected(detail::FaultSite::kFlush)) flushed = err;
  if (flushed != 0) {
    const int err = flushed;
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

}  // namespace corvane::disk
