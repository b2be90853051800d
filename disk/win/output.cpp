// Making and publishing the output on Windows.
#include "disk/output.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <optional>

#include "disk/paths.h"
#include "disk/shared.h"
#include "disk/win/win.h"

namespace corvane::disk {

using wav::ErrorDetail;
using wav::MakeError;
using wav::Ok;
using wav::Result;
using wav::Status;
using wav::WavErrc;
using wav::WavWhy;
using namespace win;
using detail::HiddenName;
using detail::IsHiddenName;
using detail::kHiddenTag;

namespace {

ErrorDetail ExistsOrCreate(int err) {
  if (err == EEXIST) return {WavWhy::kAlreadyExists};
  return {.why = WavWhy::kCannotCreate, .sys_errno = err};
}

// NTFS, FAT and exFAT all allow 255 UTF-16 units in a name.
constexpr long kNameMax = 255;

// Seconds since 1601 of a time stamp in 100 ns steps.
std::int64_t Seconds(const LARGE_INTEGER& t) { return static_cast<std::int64_t>(t.QuadPart / 10000000); }

// When an open file was last written.
std::optional<std::int64_t> LastWritten(HANDLE h) {
  FILE_BASIC_INFO basic{};
  if (!::GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic)) return std::nullopt;
  return Seconds(basic.LastWriteTime);
}

// Removes the hidden files of merges that were killed: the same rule as on
// Linux (disk/output.h). A live writer of this build holds its file open, so
// the open below, which shares nothing, fails on it with a sharing violation:
// Windows' sharing modes do what flock does on Linux. The Linux build's own
// file is not seen so (its lock is not a sharing mode): its age tells.
// `now` is the folder's own clock: the time stamp of the file just made there.
void RemoveLeftovers(const std::string& dir, std::int64_t now, const std::string& own,
                     const std::vector<std::string>& keep) {
  std::wstring pattern;
  if (!SystemPath(JoinPath(dir, ".*" + std::string(kHiddenTag) + "*"), pattern)) return;
  WIN32_FIND_DATAW found{};
  HANDLE find = ::FindFirstFileW(pattern.c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return;
  std::vector<std::string> names;
  do {
    const std::string name = ToUtf8(found.cFileName);
    if ((found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0 &&
        IsHiddenName(name) && name != own) {
      names.push_back(name);
    }
  } while (::FindNextFileW(find, &found));
  ::FindClose(find);
  for (const std::string& name : names) {
    const std::string path = JoinPath(dir, name);
    // Asked of the file, not of the listing: NTFS updates a listing's times late.
    HANDLE look = OpenPath(path, FILE_READ_ATTRIBUTES, kShareAll, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT);
    if (look == INVALID_HANDLE_VALUE) continue;
    const auto written = LastWritten(look);
    ::CloseHandle(look);
    if (!written) continue;
    const std::int64_t age = now - *written;
    if (age < kLeftoverQuietSeconds || age > kLeftoverKeptSeconds) continue;
    if (FindSameEntry(path, keep)) continue;
    HANDLE h = OpenPath(path, DELETE, 0, OPEN_EXISTING, FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT);
    if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
  }
}

}  // namespace

// The output: a hidden file (".NAME.corvane-XXXXXXXX", FILE_ATTRIBUTE_HIDDEN)
// in the target's folder, moved to the target's name by Commit. Windows has no
// anonymous file (O_TMPFILE), so a killed process leaves the hidden file
// behind; the next Create in that folder removes it. FILE_FLAG_DELETE_ON_CLOSE
// is not used: the delete disposition it sets cannot be taken back reliably
// before the move (and a delete-pending file cannot be moved), so the
// destructor removes the file on every path but success instead.
Result<PendingOutput> PendingOutput::Create(const std::string& target, bool replace_existing,
                                            const std::vector<std::string>& keep) {
  PendingOutput p;
  p.target_ = target;
  p.replace_existing_ = replace_existing;
  SplitPath(target, p.dir_path_, p.base_name_);
  if (p.base_name_.empty()) {
    return MakeError(WavErrc::kOutputInvalid, target, "names a folder, not a file", {WavWhy::kNamesFolder});
  }
  std::wstring wide_dir;
  const DWORD attrs = SystemPath(p.dir_path_, wide_dir) ? ::GetFileAttributesW(wide_dir.c_str())
                                                       : INVALID_FILE_ATTRIBUTES;
  if (attrs == INVALID_FILE_ATTRIBUTES || (attrs & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    const int err = attrs == INVALID_FILE_ATTRIBUTES ? LastError().err : ENOTDIR;
    return MakeError(WavErrc::kOutputInvalid, target,
                     "its folder " + p.dir_path_ + " cannot be opened: " + ErrnoText(err),
                     {.why = WavWhy::kFolderUnopenable, .sys_errno = err, .s1 = p.dir_path_});
  }
  p.name_max_ = kNameMax;
  std::wstring wide_base;
  ToWide(p.base_name_, wide_base);
  if (wide_base.size() > static_cast<std::size_t>(kNameMax)) {
    return MakeError(WavErrc::kOutputInvalid, target,
                     "its name is " + std::to_string(wide_base.size()) +
                         " characters long; the file system of its folder allows at most " +
                         std::to_string(kNameMax),
                     {.why = WavWhy::kNameTooLong, .n1 = wide_base.size(), .n2 = static_cast<std::uint64_t>(kNameMax)});
  }
  // Shared for reading, and for deleting so that the move in Commit can
  // rename it while it is open; not for writing.
  HANDLE h = INVALID_HANDLE_VALUE;
  SysError e{};
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = HiddenName(p.base_name_, p.name_max_);
    h = OpenPath(JoinPath(p.dir_path_, name), GENERIC_READ | GENERIC_WRITE | DELETE,
                 FILE_SHARE_READ | FILE_SHARE_DELETE, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN);
    if (h != INVALID_HANDLE_VALUE) {
      p.temp_name_ = name;
      break;
    }
    e = LastError();
    if (e.err != EEXIST) break;
  }
  if (h == INVALID_HANDLE_VALUE) {
    // The hidden name carries the target's name, so a name Windows refuses
    // ("a:b", "con.wav" on some versions) is refused here, before any copy.
    if (e.err == EINVAL || e.err == EILSEQ || e.err == ENAMETOOLONG) {
      return MakeError(WavErrc::kOutputInvalid, target,
                       "cannot be created: the file system of its folder refuses this name (" + ErrnoText(e) + ")",
                       {.why = WavWhy::kNameRefused, .sys_errno = e.err});
    }
    return MakeError(WavErrc::kWriteFailed, target, "cannot create a file in " + p.dir_path_ + ": " + ErrnoText(e),
                     {.why = WavWhy::kCannotCreateIn, .sys_errno = e.err, .s1 = p.dir_path_});
  }
  p.file_ = FileHandle(h);
  // After our own file is made, so that its time stamp is the folder's now.
  const std::int64_t now = LastWritten(h).value_or(static_cast<std::int64_t>(std::time(nullptr)) + 11644473600);
  std::vector<std::string> kept = keep;
  kept.push_back(target);
  RemoveLeftovers(p.dir_path_, now, p.temp_name_, kept);
  return p;
}

PendingOutput::~PendingOutput() {
  if (!committed_ && !temp_name_.empty()) {
    // Closed first: a file open without delete sharing for others cannot be removed.
    file_ = FileHandle();
    std::wstring wide;
    if (SystemPath(JoinPath(dir_path_, temp_name_), wide)) ::DeleteFileW(wide.c_str());
  }
}

Status PendingOutput::CheckSpace(std::uint64_t bytes, std::uint64_t shared) const {
  std::wstring wide;
  ULARGE_INTEGER free_to_us{};
  if (!SystemPath(dir_path_, wide) || !::GetDiskFreeSpaceExW(wide.c_str(), &free_to_us, nullptr, nullptr)) {
    return Ok();  // unknown: let the writes tell
  }
  // What this user may use: quotas count.
  const std::uint64_t free_bytes = free_to_us.QuadPart;
  const std::uint64_t needed = bytes - std::min(shared, bytes);
  if (free_bytes < needed) {
    return detail::NotEnoughSpace(target_, needed, free_bytes);
  }
  return Ok();
}

std::string PendingOutput::TakenNote(int err) const {
  if (err != ENOENT || temp_name_.empty()) return {};
  return " (the file being written, " + JoinPath(dir_path_, temp_name_) +
         ", was removed meanwhile by another program)";
}

Status PendingOutput::WriteFields(std::vector<Field> fields) const {
  for (const Field& f : fields) {
    if (auto ok = WriteAt(file_, target_, f.offset, f.bytes.data(), f.bytes.size()); !ok) return ok;
  }
  return Ok();
}

Status PendingOutput::PublishNew() {
  // Without MOVEFILE_REPLACE_EXISTING the move refuses a name that exists,
  // checked and taken in one step by the file system (on the same volume a
  // move is a rename): an output that appeared meanwhile is never clobbered.
  // Stronger than on Linux, where FAT and exFAT through FUSE need a placeholder
  // file for this: Windows' own FAT and exFAT drivers refuse atomically too.
  std::wstring from, to;
  SystemPath(JoinPath(dir_path_, temp_name_), from);
  SystemPath(target_, to);
  if (!::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) {
    const SysError e = LastError();
    return MakeError(e.err == EEXIST ? WavErrc::kOutputExists : WavErrc::kWriteFailed, target_,
                     e.err == EEXIST ? "already exists" : "cannot be created: " + ErrnoText(e) + TakenNote(e.err),
                     ExistsOrCreate(e.err));
  }
  temp_name_.clear();
  committed_ = true;
  return Ok();
}

Status PendingOutput::Commit() {
  int flushed = ::FlushFileBuffers(file_.fd()) ? 0 : LastError().err;
  if (const int err = detail::Injected(detail::FaultSite::kFlush)) flushed = err;
  if (flushed != 0) {
    const int err = flushed;
    return MakeError(WavErrc::kWriteFailed, target_, "flush to disk failed: " + ErrnoText(err),
                     {.why = WavWhy::kFlushFailed, .sys_errno = err});
  }
  // Visible once it has its name: the hidden attribute goes before the move,
  // while the name still hides it from a plain listing.
  FILE_BASIC_INFO basic{};
  if (::GetFileInformationByHandleEx(file_.fd(), FileBasicInfo, &basic, sizeof basic)) {
    basic.FileAttributes = (basic.FileAttributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN)) | FILE_ATTRIBUTE_ARCHIVE;
    ::SetFileInformationByHandle(file_.fd(), FileBasicInfo, &basic, sizeof basic);
  }
  if (!replace_existing_) return PublishNew();
  // NTFS renames over the old file in one step, as rename(2) does. The old
  // file's ACL and attributes are not carried over (ReplaceFileW would, but it
  // swaps in several steps and can leave the old file under a backup name).
  // MOVEFILE_WRITE_THROUGH returns once the move is on disk: the journal
  // holds the folder's change, so there is no folder to flush as on Linux.
  // Weaker than Linux: an old output that another program holds open without
  // sharing it for deletion (a player, say) cannot be replaced; the move fails
  // with a sharing violation, said as "Permission denied", and the old file stays.
  std::wstring from, to;
  SystemPath(JoinPath(dir_path_, temp_name_), from);
  SystemPath(target_, to);
  if (!::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const SysError e = LastError();
    return MakeError(WavErrc::kWriteFailed, target_, "cannot be replaced: " + ErrnoText(e) + TakenNote(e.err),
                     {.why = WavWhy::kCannotReplace, .sys_errno = e.err});
  }
  temp_name_.clear();
  committed_ = true;
  return Ok();
}

}  // namespace corvane::disk
