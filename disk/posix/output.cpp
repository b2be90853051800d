// Making and publishing the output on Linux: the primitives disk/output.cpp
// asks for, then Publish. Divisions:
//   the folder and names - OpenFolder (and its driver's quirks), MeasureName,
//                          refused names
//   making the file      - anonymous (O_TMPFILE), hidden and locked
//   leftovers            - listing, removing one under its lock, and
//                          finishing what a killed publish began
//   the rest             - space, fields, flushing
//   Publish              - the ways of publishing, one switch
#include "disk/output.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <set>
#include <string_view>
#include <utility>

#include "disk/output_seam.h"
#include "disk/paths.h"
#include "disk/posix/posix.h"
#include "disk/posix/quirks.h"
#include "disk/shared.h"

namespace corvane::disk {

// The folder, held open: every step names files relative to it; and what
// its file system's driver does (disk/posix/quirks.h).
struct detail::OutputState {
  FileHandle folder;
  posix::FsQuirks quirks;
};

void detail::DropOutputState::operator()(OutputState* state) const { delete state; }

using namespace posix;
using detail::HiddenName;

namespace {

// Where a publish takes more than one step, names that say which target they
// belong to (its digest) and which publish (a random pair), so that the next
// merge can finish what a killed one began. None has a leftover's shape: only
// RepairInterrupted removes them, knowing what each one is.
//   claim - the new file while an empty placeholder holds the name (FAT, exFAT)
//   swap  - the new file while a replace by hand frees the name (ntfs-3g)
//   old   - the old file meanwhile, a second link of it
constexpr std::string_view kClaimTag = ".corvane-claim-";
constexpr std::string_view kSwapTag = ".corvane-swap-";
constexpr std::string_view kOldTag = ".corvane-old-";
constexpr std::size_t kPairSize = 2 * detail::kSuffixSize + 1;

std::string PairFor(const std::string& base) { return detail::NameDigest(base) + "-" + detail::RandomSuffix(); }

// The writer's lock (disk/output.h), an open-file-description lock: it lives
// as long as the writer's descriptor, FUSE keeps it in the kernel where the
// driver keeps none, and wine's own POSIX locks meet it. A writer's
// descriptor may write, so it takes F_WRLCK; a cleaner asks with F_RDLCK,
// which any descriptor may take and which meets a writer's lock both ways.
int Lock(int fd, short type) {
  struct flock l {};
  l.l_type = type;
  l.l_whence = SEEK_SET;
  l.l_start = static_cast<off_t>(kWriterLockOffset);
  l.l_len = 1;
  return ::fcntl(fd, F_OFD_SETLK, &l) == 0 ? 0 : errno;
}
bool Held(int err) { return err == EAGAIN || err == EACCES; }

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
  if (const int err = Lock(fd, F_WRLCK); err != 0) {
    // No locks on this file system: nothing can clean up after us, but nothing
    // can take the file from us either.
    return !Held(err);
  }
  struct stat mine {}, named {};
  const bool ours = ::fstat(fd, &mine) == 0 &&
                    ::fstatat(dfd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(mine, named);
  if (ours) InGap("locked", dfd, name);
  return ours;
}

// The file `name` names now, held open and asked for its writer's lock: open
// when no writer holds it (and the file system has locks), else closed.
FileHandle OpenUnheld(int dfd, const std::string& name, struct stat& st) {
  FileHandle file(::openat(dfd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!file.is_open()) return file;
  struct stat named {};
  if (::fstat(file.fd(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
      Lock(file.fd(), F_RDLCK) != 0 ||
      // Only the file whose lock we hold, not one that took its name since.
      ::fstatat(dfd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || !SameFile(st, named)) {
    return {};
  }
  return file;
}

// The scratch folders ".probe.corvane-probe-XXXXXXXX" that earlier versions
// made beside the inputs to ask how the file system spells names, and left
// when killed: nothing makes them now, so any one is a leftover.
void RemoveOldProbeFolders(int dfd, const std::vector<std::string>& names) {
  constexpr std::string_view kProbe = ".probe.corvane-probe-";
  for (const std::string& n : names) {
    if (n.size() != kProbe.size() + detail::kSuffixSize || n.compare(0, kProbe.size(), kProbe) != 0) continue;
    struct stat st {};
    if (::fstatat(dfd, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
      continue;
    }
    const int probe = ::openat(dfd, n.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (probe < 0) continue;
    if (DIR* dir = ::fdopendir(probe)) {
      std::vector<std::string> inside;
      while (const dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) inside.emplace_back(e->d_name);
      }
      // Its one file, made to ask; never more than that.
      if (inside.size() <= 1) {
        for (const std::string& f : inside) ::unlinkat(dirfd(dir), f.c_str(), 0);
        ::unlinkat(dfd, n.c_str(), AT_REMOVEDIR);
      }
      ::closedir(dir);
    } else {
      ::close(probe);
    }
  }
}

// The names of the folder that are `tag` + a pair for `base`, by their pairs.
std::vector<std::string> PairsTagged(const std::vector<std::string>& names, const std::string& base, long name_max,
                                     std::string_view tag) {
  std::vector<std::string> pairs;
  const std::string digest = detail::NameDigest(base);
  for (const std::string& n : names) {
    if (n.size() < 1 + tag.size() + kPairSize || n[0] != '.') continue;
    const std::string pair = n.substr(n.size() - kPairSize);
    if (pair.compare(0, digest.size(), digest) != 0) continue;
    if (n == HiddenName(base, name_max, tag, pair)) pairs.push_back(pair);
  }
  return pairs;
}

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
  struct stat st {};
  const posix::FsQuirks quirks = ::fstat(dfd, &st) == 0 ? posix::QuirksOf(st.st_dev) : posix::FsQuirks{};
  return OutputStatePtr(new OutputState{FileHandle(dfd), quirks});
}

NameLength MeasureName(const OutputState& state, const std::string& name) {
  return {name.size(), ::fpathconf(state.folder.fd(), _PC_NAME_MAX), false};
}

Made MakeAnonymous(OutputState& state) {
  Made made;
  const int fd = ::openat(state.folder.fd(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  if (fd >= 0) {
    // Held for the moment a replacing Commit gives the file a hidden name.
    Lock(fd, F_WRLCK);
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

bool RefusesName(const OutputState& state, int err) { return posix::RefusesName(state.quirks, err); }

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
                      const std::function<bool()>& is_leftover) {
  const int dfd = state.folder.fd();
  struct stat st {};
  FileHandle file = OpenUnheld(dfd, name, st);
  if (!file.is_open() || !is_leftover()) return;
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

// A dead publish's names for `base`, in the order its steps leave them
// (Publish, kPlaceholder and kByHand): the name gets back the old file, or
// keeps the new one, or is freed of the empty placeholder; the rest goes.
void RepairInterrupted(OutputState& state, const std::string& base, long name_max) {
  const int dfd = state.folder.fd();
  const std::vector<std::string> names = ListHiddenFiles(state, {});
  if (base.empty()) {
    // Every target whose whole name the names carry (a name cut to fit waits
    // for a merge onto that target).
    std::set<std::string> targets;
    for (const std::string& n : names) {
      for (std::string_view tag : {kClaimTag, kSwapTag}) {
        if (n.size() < 2 + tag.size() + kPairSize || n[0] != '.') continue;
        const std::size_t at = n.size() - kPairSize - tag.size();
        if (n.compare(at, tag.size(), tag) != 0) continue;
        const std::string target = n.substr(1, at - 1);
        if (n == HiddenName(target, name_max, tag, n.substr(n.size() - kPairSize)) &&
            n.compare(n.size() - kPairSize, detail::kSuffixSize, detail::NameDigest(target)) == 0) {
          targets.insert(target);
        }
      }
    }
    for (const std::string& target : targets) RepairInterrupted(state, target, name_max);
    RemoveOldProbeFolders(dfd, names);
    return;
  }
  const char* name = base.c_str();
  auto remove_claim = [&](FileHandle& claim, const std::string& claim_name) {
    claim = FileHandle();  // closed first: libfuse keeps an open removed file as .fuse_hidden…
    ::unlinkat(dfd, claim_name.c_str(), 0);
  };
  // A placeholder is removed only while no live publish has one.
  const std::vector<std::string> claims = PairsTagged(names, base, name_max, kClaimTag);
  std::vector<std::pair<FileHandle, std::string>> dead;
  for (const std::string& pair : claims) {
    const std::string claim = HiddenName(base, name_max, kClaimTag, pair);
    struct stat st {};
    FileHandle file = OpenUnheld(dfd, claim, st);
    if (file.is_open()) dead.emplace_back(std::move(file), claim);
  }
  if (!dead.empty()) {
    struct stat placeholder {};
    if (dead.size() == claims.size() && ::fstatat(dfd, name, &placeholder, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(placeholder.st_mode) && placeholder.st_size == 0) {
      ::unlinkat(dfd, name, 0);
    }
    for (auto& [file, claim] : dead) remove_claim(file, claim);
  }
  for (const std::string& pair : PairsTagged(names, base, name_max, kSwapTag)) {
    const std::string swap = HiddenName(base, name_max, kSwapTag, pair);
    const std::string old_name = HiddenName(base, name_max, kOldTag, pair);
    struct stat st {}, named {};
    FileHandle file = OpenUnheld(dfd, swap, st);
    if (!file.is_open()) continue;
    // Killed while the name was free: the old file goes back.
    const bool free_name = ::fstatat(dfd, name, &named, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT;
    if (!free_name || ::linkat(dfd, old_name.c_str(), dfd, name, 0) == 0) ::unlinkat(dfd, old_name.c_str(), 0);
    remove_claim(file, swap);
  }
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
  if (name.empty() || !state.quirks.fields_need_own_handle) return {};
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
      if (state_->quirks.links != posix::Can::kNo) {
        if (::linkat(dfd, temp_name_.c_str(), dfd, name, 0) == 0) {
          file_ = FileHandle();  // closed before its name goes (see RemoveHidden's caller)
          ::unlinkat(dfd, temp_name_.c_str(), 0);
          return Ok();
        }
        if (errno == EEXIST) return exists();
        if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS && errno != EMLINK) return cannot_create(errno);
      }
      // Demoted: this file system has no links (FAT, exFAT).
      way_ = Way::kRenameNoReplace;
      [[fallthrough]];
    case Way::kRenameNoReplace:
      // A rename that refuses an existing name, as atomic.
      if (state_->quirks.rename_noreplace != posix::Can::kNo) {
        if (::renameat2(dfd, temp_name_.c_str(), dfd, name, RENAME_NOREPLACE) == 0) return Ok();
        if (errno == EEXIST) return exists();
        if (errno != EINVAL && errno != ENOSYS) return cannot_create(errno);
      }
      // Demoted: the driver refuses RENAME_NOREPLACE (libfuse 2: fusefat, exfat-fuse).
      way_ = Way::kPlaceholder;
      [[fallthrough]];
    case Way::kPlaceholder: {
      // Claim the name with an empty placeholder made with O_EXCL, then rename
      // over our own placeholder. Guaranteed: a file at the name before the
      // placeholder is never replaced. Not guaranteed: a program that opens
      // the placeholder (without O_EXCL) in the instant before the rename
      // writes into a file that the rename drops. A kill in that instant
      // leaves the empty placeholder, and the new file under a claim's name
      // that says so: the next merge removes both (RepairInterrupted).
      const std::string claim = HiddenName(base_name_, name_max_, kClaimTag, PairFor(base_name_));
      if (::renameat(dfd, temp_name_.c_str(), dfd, claim.c_str()) != 0) return cannot_create(errno);
      temp_name_ = claim;  // removed by the destructor if a step fails
      const int fd = ::openat(dfd, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd < 0) return errno == EEXIST ? exists() : cannot_create(errno);
      struct stat placeholder {}, named {};
      const bool ours = ::fstat(fd, &placeholder) == 0 &&
                        ::fstatat(dfd, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(placeholder, named);
      // Closed before the rename: libfuse drivers keep a replaced open file as .fuse_hidden….
      ::close(fd);
      if (!ours) return exists();
      InGap("placeholder made", dfd, base_name_);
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
      // stray file. The same steps, with names that fit: the new file renamed
      // to a name that says a swap is under way, the old file linked aside,
      // its name freed, the new file linked in, the old link and the swap's
      // name removed. Not atomic (neither is ntfs-3g's own): a kill in
      // between leaves the name briefly free, and the next merge puts the
      // old file back (RepairInterrupted), which the swap's lock, held all
      // along, keeps it from doing under a live merge.
      const std::string pair = PairFor(base_name_);
      const std::string swap = HiddenName(base_name_, name_max_, kSwapTag, pair);
      const std::string old_name = HiddenName(base_name_, name_max_, kOldTag, pair);
      if (::renameat(dfd, temp_name_.c_str(), dfd, swap.c_str()) != 0) return cannot_replace(errno);
      temp_name_ = swap;  // removed by the destructor if a step fails
      if (::linkat(dfd, name, dfd, old_name.c_str(), 0) == 0) {
        auto failed = [&](int err) {
          return MakeError(Reason::kCannotReplace, target_, {.sys_errno = err});
        };
        if (::unlinkat(dfd, name, 0) != 0) {
          const int err = errno;
          ::unlinkat(dfd, old_name.c_str(), 0);
          return failed(err);
        }
        InGap("name freed", dfd, base_name_);
        if (::linkat(dfd, swap.c_str(), dfd, name, 0) != 0) {
          const int err = errno;
          if (::linkat(dfd, old_name.c_str(), dfd, name, 0) == 0) ::unlinkat(dfd, old_name.c_str(), 0);
          return failed(err);
        }
        ::unlinkat(dfd, old_name.c_str(), 0);
        file_ = FileHandle();  // closed before its name goes (see RemoveHidden's caller)
        ::unlinkat(dfd, swap.c_str(), 0);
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
