// Making and publishing the output on Linux: the primitives disk/output.cpp
// asks for, then Publish. Divisions:
//   the folder and names - OpenFolder, MeasureName, refused names
//   making the file      - anonymous (O_TMPFILE), hidden and locked (flock)
//   leftovers            - listing, and removing one under its lock
//   the rest             - space, fields, flushing
//   Publish              - the ways of publishing, one switch
#include "disk/output.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <string_view>

#include "disk/output_seam.h"
#include "disk/paths.h"
#include "disk/posix/posix.h"
#include "disk/shared.h"

namespace corvane::disk {

// The folder, held open: every step names files relative to it.
struct detail::OutputState {
  FileHandle folder;
};

void detail::DropOutputState::operator()(OutputState* state) const { delete state; }

using namespace posix;
using detail::HiddenName;

namespace {

// The old output while a replace swaps it out by hand: not a leftover's shape,
// so that no cleaner ever removes it.
constexpr std::string_view kOldTag = ".corvane-old-";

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

}  // namespace

namespace detail {

void SplitPath(const std::string& path, std::string& dir, std::string& base) { posix::SplitPath(path, dir, base); }

std::string InFolder(const std::string& dir_path, const std::string& name) { return dir_path + "/" + name; }

OutputStatePtr OpenFolder(const std::string& dir_path, int& err) {
  const int dfd = ::open(dir_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) {
    err = errno;
    return nullptr;
  }
  return OutputStatePtr(new OutputState{FileHandle(dfd)});
}

NameLength MeasureName(const OutputState& state, const std::string& name) {
  return {name.size(), ::fpathconf(state.folder.fd(), _PC_NAME_MAX), false};
}

Made MakeAnonymous(OutputState& state) {
  Made made;
  const int fd = ::openat(state.folder.fd(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  if (fd >= 0) {
    // Held for the moment a replacing Commit gives the file a hidden name.
    ::flock(fd, LOCK_EX | LOCK_NB);
    made.file = FileHandle(fd);
  } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT) {
    made.err = errno;
  }
  return made;
}

Made MakeHidden(OutputState& state, const std::string&, const std::string& name) {
  Made made;
  const int dfd = state.folder.fd();
  const int fd = ::openat(dfd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    made.err = errno;
    return made;
  }
  made.file = FileHandle(fd);
  if (!LockOwnHiddenFile(dfd, fd, name)) {
    made.file = FileHandle();  // a cleaner took it: another name
    made.err = EEXIST;
  }
  return made;
}

// FUSE drivers refuse a name in several ways: fusefat EPERM (also for any
// name that is not ASCII), exfat-fuse ENOENT, the kernel's vfat EINVAL.
bool RefusesName(int err) { return err == EINVAL || err == EPERM || err == ENOENT || err == EILSEQ; }

// Characters that FAT, exFAT and NTFS (as Windows uses it) refuse in a name.
bool NotesCharacterFatForbids(const std::string& name) {
  for (unsigned char c : name) {
    if (c < 0x20 || std::strchr("\"*:<>?\\|", c)) return true;
  }
  return false;
}

void KeepOldMode(const FileHandle& file, const std::string& target) {
  if (auto old = IdentifyPath(target); old && old->is_regular) ::fchmod(file.fd(), old->mode);
}

// The new output's pages would otherwise be fresh ones while the old output
// keeps its own until the rename: on a machine that hands free memory back
// to its host, first touching each fresh page costs more than the copy (cat's
// O_TRUNC reuses the old pages instead), and on a full desktop the replace
// would push out a second output's worth of other files' cache. Regular
// files only, opened without following a link: a device or FIFO is not touched.
void ReleaseOldCache(const OutputState& state, const std::string& name) {
  const int dfd = state.folder.fd();
  struct stat named {};
  if (::fstatat(dfd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(named.st_mode)) return;
  FileHandle old(::openat(dfd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat st {};
  if (!old.is_open() || ::fstat(old.fd(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  ::posix_fadvise(old.fd(), 0, 0, POSIX_FADV_DONTNEED);
}

std::int64_t FolderNow(const FileHandle& made) {
  struct stat own {};
  return ::fstat(made.fd(), &own) == 0 ? Seconds(own.st_mtim) : static_cast<std::int64_t>(::time(nullptr));
}

std::vector<std::string> ListHiddenFiles(const OutputState& state, const std::string&) {
  std::vector<std::string> names;
  int list_fd = ::openat(state.folder.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (list_fd < 0) return names;
  DIR* dir = ::fdopendir(list_fd);
  if (!dir) {
    ::close(list_fd);
    return names;
  }
  while (const dirent* e = ::readdir(dir)) names.emplace_back(e->d_name);
  ::closedir(dir);
  return names;
}

// Regular and the user's own, asked of the file held open; removed only
// with the writer's lock taken, so never under a live writer.
void RemoveIfLeftover(OutputState& state, const std::string&, const std::string& name, long name_max,
                      const std::function<bool(std::int64_t written)>& is_leftover) {
  const int dfd = state.folder.fd();
  int fd = ::openat(dfd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return;
  FileHandle file(fd);
  struct stat st {}, named {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) return;
  if (!is_leftover(Seconds(st.st_mtim))) return;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return;
  // Only the file whose lock we hold, not one that took its name since.
  if (::fstatat(dfd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || !SameFile(st, named)) return;
  InGap("cleaner locked", dfd, name);
  // Moved out of the way while the lock is still ours: a merge that makes
  // this name and locks it after us must find it gone, not ours to lose.
  const std::string gone = HiddenName("gone", name_max);
  if (::renameat2(dfd, name.c_str(), dfd, gone.c_str(), RENAME_NOREPLACE) != 0) {
    // libfuse 2 drivers refuse the flag; a random name of 8 letters is as good.
    if (errno != EINVAL || ::renameat(dfd, name.c_str(), dfd, gone.c_str()) != 0) return;
  }
  // Closed first: libfuse drivers keep an open file that is removed under
  // another hidden name (.fuse_hidden…) until it is closed.
  file = FileHandle();
  InGap("cleaner released", dfd, gone);
  ::unlinkat(dfd, gone.c_str(), 0);
}

void RemoveHidden(OutputState& state, const std::string&, const std::string& name) {
  ::unlinkat(state.folder.fd(), name.c_str(), 0);
}

std::optional<std::uint64_t> FreeBytes(const OutputState&, const FileHandle& file) {
  struct statvfs vfs {};
  if (::fstatvfs(file.fd(), &vfs) != 0) return std::nullopt;
  // A file system of no blocks (fusefat on FAT32) does not know its size.
  if (vfs.f_blocks == 0) return std::nullopt;
  return static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
}

FileHandle ReopenForFields(const OutputState& state, const std::string& name, int& err) {
  if (name.empty()) return {};
  FileHandle own(::openat(state.folder.fd(), name.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!own.is_open()) err = errno;
  return own;
}

int FlushFile(const FileHandle& file) { return ::fsync(file.fd()) == 0 ? 0 : errno; }

int FlushFolder(const OutputState& state) { return ::fsync(state.folder.fd()) == 0 ? 0 : errno; }

}  // namespace detail

// The way chosen by Create (disk/output.cpp), and the demotions that only the
// file system's answer at this moment can decide: each is a step of its own
// below, taken at most once, its reason beside it.
Status PendingOutput::Publish() {
  const int dfd = state_->folder.fd();
  const char* name = base_name_.c_str();
  auto exists = [&] {
    return MakeError(Reason::kAlreadyExists, target_);
  };
  auto cannot_create = [&](int err) {
    return MakeError(Reason::kCannotCreate, target_, {.sys_errno = err, .removed_file = RemovedMeanwhile(err)});
  };
  auto cannot_replace = [&](int err) {
    return MakeError(Reason::kCannotReplace, target_, {.sys_errno = err, .removed_file = RemovedMeanwhile(err)});
  };
  // Gives the anonymous file a name; ENOENT/EPERM: no AT_EMPTY_PATH for us,
  // so through /proc.
  auto link_anonymous = [&](const std::string& as) {
    if (::linkat(file_.fd(), "", dfd, as.c_str(), AT_EMPTY_PATH) == 0) return 0;
    if (errno != ENOENT && errno != EPERM) return errno;
    const std::string proc = "/proc/self/fd/" + std::to_string(file_.fd());
    return ::linkat(AT_FDCWD, proc.c_str(), dfd, as.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
  };
  auto rename_over = [&]() -> Status {
    if (::renameat(dfd, temp_name_.c_str(), dfd, name) != 0) return cannot_replace(errno);
    return Ok();
  };

  switch (way_) {
    case Way::kLinkAnonymous: {
      // The kernel refuses atomically if something appeared at the name.
      const int err = link_anonymous(base_name_);
      if (err == EEXIST) return exists();
      if (err != 0) return cannot_create(err);
      return Ok();
    }
    case Way::kLinkAnonymousAside: {
      int err = EEXIST;
      std::string staged;
      for (int attempt = 0; attempt < 100 && err == EEXIST; ++attempt) {
        staged = HiddenName(base_name_, name_max_);
        err = link_anonymous(staged);
      }
      if (err != 0) {
        return MakeError(Reason::kCannotCreate, target_, {.sys_errno = err});
      }
      temp_name_ = staged;  // removed by the destructor if the rename fails
      return rename_over();
    }
    case Way::kLinkHidden:
      // A link refuses an existing name atomically (NTFS through ntfs-3g has links).
      if (::linkat(dfd, temp_name_.c_str(), dfd, name, 0) == 0) {
        file_ = FileHandle();  // closed before its name goes (see RemoveHidden's caller)
        ::unlinkat(dfd, temp_name_.c_str(), 0);
        return Ok();
      }
      if (errno == EEXIST) return exists();
      if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS && errno != EMLINK) return cannot_create(errno);
      // Demoted: this file system has no links (FAT, exFAT).
      way_ = Way::kRenameNoReplace;
      [[fallthrough]];
    case Way::kRenameNoReplace:
      // A rename that refuses an existing name, as atomic.
      if (::renameat2(dfd, temp_name_.c_str(), dfd, name, RENAME_NOREPLACE) == 0) return Ok();
      if (errno == EEXIST) return exists();
      if (errno != EINVAL && errno != ENOSYS) return cannot_create(errno);
      // Demoted: the driver refuses RENAME_NOREPLACE (libfuse 2: fusefat, exfat-fuse).
      way_ = Way::kPlaceholder;
      [[fallthrough]];
    case Way::kPlaceholder: {
      // Claim the name with an empty placeholder made with O_EXCL, then rename
      // over our own placeholder. Guaranteed: a file at the name before the
      // placeholder is never replaced. Not guaranteed: a program that opens
      // the placeholder (without O_EXCL) in the instant before the rename
      // writes into a file that the rename drops, and a kill in that instant
      // leaves the empty placeholder behind.
      const int fd = ::openat(dfd, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd < 0) return errno == EEXIST ? exists() : cannot_create(errno);
      struct stat placeholder {}, named {};
      const bool ours = ::fstat(fd, &placeholder) == 0 &&
                        ::fstatat(dfd, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(placeholder, named);
      // Closed before the rename: libfuse drivers keep a replaced open file as .fuse_hidden….
      ::close(fd);
      if (!ours) return exists();
      if (::renameat(dfd, temp_name_.c_str(), dfd, name) != 0) {
        const int err = errno;
        ::unlinkat(dfd, name, 0);
        return cannot_create(err);
      }
      return Ok();
    }
    case Way::kByHand: {
      // ntfs-3g replaces a file by linking it to NAME + ".ntfs-3g-" + 10 digits
      // first; a name too long for that is cut and the link left behind as a
      // stray file. The same steps, with a name that fits: the old file is
      // linked aside, its name freed, the new file renamed in, the old link
      // removed. Not atomic (neither is ntfs-3g's own): a kill between the
      // steps leaves the old output as ".NAME.corvane-old-…" and the name
      // briefly free.
      const std::string old_name = HiddenName(base_name_, name_max_, kOldTag);
      if (::linkat(dfd, name, dfd, old_name.c_str(), 0) == 0) {
        auto failed = [&](int err) {
          return MakeError(Reason::kCannotReplace, target_, {.sys_errno = err});
        };
        if (::unlinkat(dfd, name, 0) != 0) {
          const int err = errno;
          ::unlinkat(dfd, old_name.c_str(), 0);
          return failed(err);
        }
        if (::renameat(dfd, temp_name_.c_str(), dfd, name) != 0) {
          const int err = errno;
          ::renameat(dfd, old_name.c_str(), dfd, name);
          return failed(err);
        }
        ::unlinkat(dfd, old_name.c_str(), 0);
        return Ok();
      }
      // Demoted: no links (FAT, exFAT), nor nothing to link (no old file):
      // their own rename replaces cleanly.
      way_ = Way::kRenameOver;
      [[fallthrough]];
    }
    case Way::kRenameOver:
      return rename_over();
    case Way::kMoveNew:
    case Way::kMoveOver:
      break;  // Windows' ways: Create never chooses them here
  }
  return cannot_create(ENOSYS);
}

}  // namespace corvane::disk
