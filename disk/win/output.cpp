// Making and publishing the output on Windows: the primitives disk/output.cpp
// asks for, then Publish.
//
// The output is a hidden file (".NAME.corvane-XXXXXXXX", FILE_ATTRIBUTE_HIDDEN)
// in the target's folder, moved to the target's name by Commit. Windows has no
// anonymous file (O_TMPFILE), so a killed process leaves the hidden file
// behind; the next Create in that folder removes it. FILE_FLAG_DELETE_ON_CLOSE
// is not used: the delete disposition it sets cannot be taken back reliably
// before the move (and a delete-pending file cannot be moved), so the
// destructor removes the file on every path but success instead.
#include "disk/output.h"

#include <cerrno>
#include <optional>

#include "disk/output_seam.h"
#include "disk/paths.h"
#include "disk/shared.h"
#include "disk/win/win.h"

namespace corvane::disk {

// The folder in the form the W calls take.
struct detail::OutputState {
  std::wstring folder;
};

void detail::DropOutputState::operator()(OutputState* state) const { delete state; }

using namespace win;

namespace {

// NTFS, FAT and exFAT all allow 255 UTF-16 units in a name.
constexpr long kNameMax = 255;

// The writer's lock (disk/output.h): under wine a POSIX lock that the Linux
// build's open-file-description lock meets, and the reverse.
bool LockAsWriter(HANDLE h) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(kWriterLockOffset);
  at.OffsetHigh = static_cast<DWORD>(kWriterLockOffset >> 32);
  return ::LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) != 0;
}

}  // namespace

namespace detail {

void SplitPath(const std::string& path, std::string& dir, std::string& base) { win::SplitPath(path, dir, base); }

std::string InFolder(const std::string& dir_path, const std::string& name) { return JoinPath(dir_path, name); }

OutputStatePtr OpenFolder(const std::string& dir_path, int& err) {
  std::wstring wide;
  const DWORD attrs = SystemPath(dir_path, wide) ? ::GetFileAttributesW(wide.c_str()) : INVALID_FILE_ATTRIBUTES;
  if (attrs == INVALID_FILE_ATTRIBUTES || (attrs & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    err = attrs == INVALID_FILE_ATTRIBUTES ? LastError().err : ENOTDIR;
    return nullptr;
  }
  return OutputStatePtr(new OutputState{std::move(wide)});
}

NameLength MeasureName(const OutputState&, const std::string& name) {
  std::wstring wide;
  ToWide(name, wide);
  return {wide.size(), kNameMax, true};
}

Made MakeAnonymous(OutputState&) { return {}; }

Made MakeHidden(OutputState&, const std::string& dir_path, const std::string& name) {
  Made made;
  // Shared for reading, and for deleting so that the move in Commit can
  // rename it while it is open; not for writing. Its open handle, rather
  // than a lock, makes a cleaner's exclusive open fail.
  HANDLE h = OpenPath(JoinPath(dir_path, name), GENERIC_READ | GENERIC_WRITE | DELETE,
                      FILE_SHARE_READ | FILE_SHARE_DELETE, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN);
  if (h != INVALID_HANDLE_VALUE) {
    made.file = FileHandle(h);
    // Held by a cleaner of the Linux build (under wine) that got here first:
    // it moves the file away, so another name.
    if (!LockAsWriter(h) && ::GetLastError() == ERROR_LOCK_VIOLATION) {
      made.file = FileHandle();
      made.err = EEXIST;
    }
    return made;
  }
  const SysError e = LastError();
  made.err = e.err;
  made.code = e.code;
  return made;
}

// "a:b", "con.wav" on some versions.
bool RefusesName(const OutputState&, int err) { return err == EINVAL || err == EILSEQ || err == ENAMETOOLONG; }

// Windows' own words for a refused name are enough.
bool NotesCharacterFatForbids(const std::string&) { return false; }

// The new file takes its folder's ACL; the old one's is not carried over.
void KeepOldMode(const FileHandle&, const std::string&) {}

// Windows has no call that drops one file's cached pages (nothing like
// POSIX_FADV_DONTNEED): its cache is left to the memory manager.
void ReleaseOldCache(const OutputState&, const std::string&) {}

std::vector<std::string> ListHiddenFiles(const OutputState&, const std::string& dir_path) {
  std::vector<std::string> names;
  std::wstring pattern;
  if (!SystemPath(JoinPath(dir_path, ".*" + std::string(kHiddenTag) + "*"), pattern)) return names;
  WIN32_FIND_DATAW found{};
  HANDLE find = ::FindFirstFileW(pattern.c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    if ((found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0) {
      names.push_back(ToUtf8(found.cFileName));
    }
  } while (::FindNextFileW(find, &found));
  ::FindClose(find);
  return names;
}

// A live writer of this build holds its file open, so the open below, which
// shares nothing, fails on it with a sharing violation: Windows' sharing
// modes do what the lock does on Linux. A live writer of the Linux build
// (under wine) holds its lock, which the lock asked for here meets.
void RemoveIfLeftover(OutputState&, const std::string& dir_path, const std::string& name, long,
                      const std::function<bool()>& is_leftover) {
  HANDLE h = OpenPath(JoinPath(dir_path, name), GENERIC_READ | DELETE, 0, OPEN_EXISTING,
                      FILE_FLAG_OPEN_REPARSE_POINT);
  if (h == INVALID_HANDLE_VALUE) return;
  if (LockAsWriter(h) && is_leftover()) {
    FILE_DISPOSITION_INFO gone{};
    gone.DeleteFile = TRUE;
    ::SetFileInformationByHandle(h, FileDispositionInfo, &gone, sizeof gone);
  }
  ::CloseHandle(h);
}

// Windows publishes in one move: nothing a kill can part.
void RepairInterrupted(OutputState&, const std::string&, long) {}

void RemoveHidden(OutputState&, const std::string& dir_path, const std::string& name) {
  std::wstring wide;
  if (SystemPath(JoinPath(dir_path, name), wide)) ::DeleteFileW(wide.c_str());
}

// What this user may use: quotas count. An answer of nothing free is not
// trusted (wine says so of every FUSE drive, fusefat's included, which then
// takes the writes): the writes tell, and a full disk fails the first of them.
std::optional<std::uint64_t> FreeBytes(const OutputState& state, const FileHandle&) {
  ULARGE_INTEGER free_to_us{};
  if (!::GetDiskFreeSpaceExW(state.folder.c_str(), &free_to_us, nullptr, nullptr)) return std::nullopt;
  if (free_to_us.QuadPart == 0) return std::nullopt;
  return free_to_us.QuadPart;
}

// Windows' own drivers place a write where it is asked for.
FileHandle ReopenForFields(const OutputState&, const std::string&, int&) { return {}; }

int FlushFile(const FileHandle& file) { return ::FlushFileBuffers(file.fd()) ? 0 : LastError().err; }

// MOVEFILE_WRITE_THROUGH returns once the move is on disk: the journal holds
// the folder's change, so there is no folder to flush as on Linux.
int FlushFolder(const OutputState&) { return 0; }

}  // namespace detail

Status PendingOutput::Publish() {
  // Visible once it has its name: the hidden attribute goes before the move,
  // while the name still hides it from a plain listing.
  FILE_BASIC_INFO basic{};
  if (::GetFileInformationByHandleEx(file_.fd(), FileBasicInfo, &basic, sizeof basic)) {
    basic.FileAttributes = (basic.FileAttributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN)) | FILE_ATTRIBUTE_ARCHIVE;
    ::SetFileInformationByHandle(file_.fd(), FileBasicInfo, &basic, sizeof basic);
  }
  std::wstring from, to;
  SystemPath(JoinPath(dir_path_, temp_name_), from);
  SystemPath(target_, to);
  switch (way_) {
    case Way::kMoveNew: {
      // Without MOVEFILE_REPLACE_EXISTING the move refuses a name that exists,
      // checked and taken in one step by the file system (on the same volume a
      // move is a rename): an output that appeared meanwhile is never clobbered.
      // Stronger than on Linux, where FAT and exFAT through FUSE need a placeholder
      // file for this: Windows' own FAT and exFAT drivers refuse atomically too.
      if (::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) return Ok();
      const SysError e = LastError();
      if (e.err == EEXIST) {
        return MakeError(Reason::kAlreadyExists, target_);
      }
      return MakeError(Reason::kCannotCreate, target_,
                       {.sys_errno = e.err, .sys_code = e.code, .removed_file = RemovedMeanwhile(e.err)});
    }
    case Way::kMoveOver: {
      // NTFS renames over the old file in one step, as rename(2) does. The old
      // file's ACL and attributes are not carried over (ReplaceFileW would, but
      // it swaps in several steps and can leave the old file under a backup
      // name). Weaker than Linux: an old output that another program holds
      // open without sharing it for deletion (a player, say) cannot be
      // replaced; the move fails with a sharing violation, said as
      // "Permission denied", and the old file stays. A hold that ends soon
      // (another merge onto the same name publishing at the same moment)
      // is waited for a few seconds, so that the later merge wins, as
      // rename(2) lets it on Linux, rather than failing after its whole copy.
      constexpr int kTries = 30;
      constexpr DWORD kPauseMs = 100;
      for (int tried = 1;; ++tried) {
        if (::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return Ok();
        const DWORD code = ::GetLastError();
        if ((code != ERROR_SHARING_VIOLATION && code != ERROR_ACCESS_DENIED) || tried == kTries) break;
        ::Sleep(kPauseMs);
      }
      const SysError e = LastError();
      return MakeError(Reason::kCannotReplace, target_,
                       {.sys_errno = e.err, .sys_code = e.code, .removed_file = RemovedMeanwhile(e.err)});
    }
    case Way::kLinkAnonymous:
    case Way::kLinkAnonymousAside:
    case Way::kLinkHidden:
    case Way::kRenameNoReplace:
    case Way::kPlaceholder:
    case Way::kRenameOver:
    case Way::kByHand:
      break;  // Linux's ways: Create never chooses them here
  }
  return MakeError(Reason::kCannotCreate, target_, {.sys_errno = ENOSYS});
}

}  // namespace corvane::disk
