// The file layer on Windows: the same promises as on Linux, through Win32.
// Paths arrive as UTF-8 and become UTF-16 here, at each call.
#include "wav/file_layer.h"
#include "wav/file_layer_shared.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <optional>
#include <string_view>

namespace corvane::wav {

using detail::g_faults;
using detail::HiddenName;
using detail::IsHiddenName;
using detail::kHiddenTag;

namespace {

// Windows' error codes as the errno values the reasons and the window know.
int ErrnoOf(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_BAD_PATHNAME:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_NETWORK_ACCESS_DENIED:
      return EACCES;
    case ERROR_WRITE_PROTECT:
      return EROFS;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_PARAMETER:
      return EINVAL;
    case ERROR_NO_UNICODE_TRANSLATION:
      return EILSEQ;
    case ERROR_NOT_SAME_DEVICE:
      return EXDEV;
    case ERROR_FILE_TOO_LARGE:
      return EFBIG;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_INVALID_HANDLE:
      return EBADF;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_DIR_NOT_EMPTY:
      return ENOTEMPTY;
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION:
      return ENOSYS;
    default:
      return EIO;
  }
}

// The errno of the last failed call; its text says Windows' own code when the
// errno is only a guess.
struct SysError {
  int err;
  DWORD code;
};
SysError LastError() {
  const DWORD code = ::GetLastError();
  return {ErrnoOf(code), code};
}
std::string ErrnoText(int err) { return std::strerror(err); }
std::string ErrnoText(const SysError& e) {
  std::string text = std::strerror(e.err);
  if (e.err == EIO) text += " (Windows error " + std::to_string(e.code) + ")";
  return text;
}

ErrorDetail ExistsOrCreate(int err) {
  if (err == EEXIST) return {WavWhy::kAlreadyExists};
  return {.why = WavWhy::kCannotCreate, .sys_errno = err};
}

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// UTF-8 to UTF-16; false for bytes that are not UTF-8 (ERROR_NO_UNICODE_TRANSLATION set).
bool ToWide(std::string_view s, std::wstring& out) {
  out.clear();
  if (s.empty()) return true;
  const int n = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, s.data(), static_cast<int>(s.size()), nullptr, 0);
  if (n <= 0) return false;
  out.resize(static_cast<std::size_t>(n));
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, s.data(), static_cast<int>(s.size()), out.data(), n);
  return true;
}

std::string ToUtf8(std::wstring_view w) {
  if (w.empty()) return {};
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(std::max(n, 0)), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), out.data(), n, nullptr, nullptr);
  return out;
}

// A path for the W calls: UTF-16, and past MAX_PATH the "\\?\" form, which
// lifts the limit but skips the usual clean-up, so the path is made full first.
bool SystemPath(const std::string& path, std::wstring& out) {
  if (!ToWide(path, out)) return false;
  constexpr std::size_t kShortEnough = 240;  // MAX_PATH less room for a name added later
  if (out.size() < kShortEnough || out.rfind(L"\\\\?\\", 0) == 0) return true;
  const DWORD n = ::GetFullPathNameW(out.c_str(), 0, nullptr, nullptr);
  if (n == 0) return true;
  std::wstring full(n, L'\0');
  const DWORD got = ::GetFullPathNameW(out.c_str(), n, full.data(), nullptr);
  if (got == 0 || got >= n) return true;
  full.resize(got);
  if (full.rfind(L"\\\\", 0) == 0) {
    out = L"\\\\?\\UNC\\" + full.substr(2);
  } else {
    out = L"\\\\?\\" + full;
  }
  return true;
}

// CreateFileW on a UTF-8 path; kNoFile with the error set on failure.
HANDLE OpenPath(const std::string& path, DWORD access, DWORD share, DWORD disposition, DWORD flags) {
  std::wstring wide;
  if (!SystemPath(path, wide)) return INVALID_HANDLE_VALUE;
  return ::CreateFileW(wide.c_str(), access, share, nullptr, disposition, flags, nullptr);
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Splits "dir\name" or "dir/name" into the folder (".", when none) and the last component.
void SplitPath(const std::string& path, std::string& dir, std::string& base) {
  std::size_t cut = std::string::npos;
  for (std::size_t i = path.size(); i-- > 0;) {
    if (IsSeparator(path[i])) {
      cut = i;
      break;
    }
  }
  if (cut == std::string::npos) {
    // "C:name" is a name in drive C's current folder.
    if (path.size() >= 2 && path[1] == ':') {
      dir = path.substr(0, 2);
      base = path.substr(2);
    } else {
      dir = ".";
      base = path;
    }
    return;
  }
  // The root keeps its separator: "\", "C:\".
  const bool root = cut == 0 || (cut == 2 && path[1] == ':');
  dir = path.substr(0, root ? cut + 1 : cut);
  base = path.substr(cut + 1);
}

std::string JoinPath(const std::string& dir, const std::string& name) {
  if (!dir.empty() && (IsSeparator(dir.back()) || dir.back() == ':')) return dir + name;
  return dir + "\\" + name;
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
// Linux (file_layer.h). A live writer of this build holds its file open, so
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

std::int64_t Nanoseconds(const LARGE_INTEGER& t) { return static_cast<std::int64_t>(t.QuadPart) * 100; }

// Size, identity and times of an open file. The change time is NTFS's
// ChangeTime, which moves on any change to the file, as ctime does.
bool TakeState(HANDLE h, InputFile& file) {
  BY_HANDLE_FILE_INFORMATION info{};
  FILE_BASIC_INFO basic{};
  if (!::GetFileInformationByHandle(h, &info)) return false;
  if (!::GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic)) return false;
  file.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  file.device = info.dwVolumeSerialNumber;
  file.inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  file.mtime_ns = Nanoseconds(basic.LastWriteTime);
  file.ctime_ns = Nanoseconds(basic.ChangeTime);
  return true;
}

// One ReadFile/WriteFile call moves at most this much.
constexpr std::size_t kMaxCall = 1u << 30;

OVERLAPPED At(std::uint64_t offset) {
  OVERLAPPED o{};
  o.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
  o.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return o;
}

}  // namespace

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  if (this != &other) {
    if (fd_ != kNoFile) ::CloseHandle(fd_);
    fd_ = other.release();
  }
  return *this;
}

FileHandle::~FileHandle() {
  if (fd_ != kNoFile) ::CloseHandle(fd_);
}

Result<InputFile> OpenInput(const std::string& path) {
  // Shared for writing and deleting as a Linux reader is: others may still
  // rename or remove the file, and a change shows in its state. Backup
  // semantics open a folder too, so that it is refused as one.
  HANDLE h = OpenPath(path, GENERIC_READ, kShareAll, OPEN_EXISTING,
                      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_SEQUENTIAL_SCAN);
  if (h == INVALID_HANDLE_VALUE) {
    const SysError e = LastError();
    return MakeError(WavErrc::kOpenFailed, path, "cannot be opened: " + ErrnoText(e),
                     {.why = WavWhy::kCannotOpen, .sys_errno = e.err});
  }
  FileHandle handle(h);
  if (::GetFileType(h) != FILE_TYPE_DISK) {
    return MakeError(WavErrc::kOpenFailed, path, "is not a regular file (a pipe, socket or device)",
                     {WavWhy::kNotRegular});
  }
  InputFile in;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(h, &info) || !TakeState(h, in)) {
    const SysError e = LastError();
    return MakeError(WavErrc::kOpenFailed, path, "cannot be examined: " + ErrnoText(e),
                     {.why = WavWhy::kCannotExamine, .sys_errno = e.err});
  }
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    return MakeError(WavErrc::kOpenFailed, path, "is a folder, not a file", {WavWhy::kIsFolder});
  }
  in.handle = std::move(handle);
  return in;
}

Status Restat(InputFile& file, const std::string& path) {
  if (!TakeState(file.handle.fd(), file)) {
    const SysError e = LastError();
    return MakeError(WavErrc::kOpenFailed, path, "cannot be examined: " + ErrnoText(e),
                     {.why = WavWhy::kCannotExamine, .sys_errno = e.err});
  }
  return Ok();
}

std::size_t InputsKeptOpen() {
  // Windows has no small limit on handles (millions per process); the same
  // bound as on Linux keeps the kernel memory they cost in check.
  return 16384;
}

Result<std::size_t> ReadAt(const FileHandle& file, const std::string& path, std::uint64_t offset,
                           void* buffer, std::size_t count) {
  auto* out = static_cast<unsigned char*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    OVERLAPPED at = At(offset + done);
    DWORD n = 0;
    const auto want = static_cast<DWORD>(std::min(count - done, kMaxCall));
    if (!::ReadFile(file.fd(), out + done, want, &n, &at)) {
      if (::GetLastError() == ERROR_HANDLE_EOF) break;
      const SysError e = LastError();
      return MakeError(WavErrc::kReadFailed, path,
                       "read failed at offset " + std::to_string(offset + done) + ": " + ErrnoText(e),
                       {.why = WavWhy::kReadFailed, .sys_errno = e.err, .n1 = offset + done});
    }
    if (n == 0) break;
    done += n;
  }
  return done;
}

Status WriteAt(const FileHandle& file, const std::string& path, std::uint64_t offset,
               const void* buffer, std::size_t count) {
  const auto* in = static_cast<const unsigned char*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    OVERLAPPED at = At(offset + done);
    DWORD n = 0;
    const auto want = static_cast<DWORD>(std::min(count - done, kMaxCall));
    BOOL ok = ::WriteFile(file.fd(), in + done, want, &n, &at);
    SysError e{};
    if (!ok) e = LastError();
    if (g_faults && g_faults->write_errno) {
      ok = FALSE;
      e = {g_faults->write_errno, 0};
    }
    if (!ok) {
      return MakeError(WavErrc::kWriteFailed, path, "write failed: " + ErrnoText(e),
                       {.why = WavWhy::kWriteFailed, .sys_errno = e.err});
    }
    if (n == 0) {
      return MakeError(WavErrc::kWriteFailed, path, "write failed: nothing written", {WavWhy::kNothingWritten});
    }
    done += n;
  }
  return Ok();
}

// ReFS block cloning (FSCTL_DUPLICATE_EXTENTS_TO_FILE) would be the
// equivalent; NTFS has none, so nothing is shared here.
std::uint64_t SharedBlockSize(const FileHandle&, std::uint64_t, std::uint64_t, const FileHandle&) { return 0; }

Status ShareRange(const FileHandle& in, const std::string& in_path, std::uint64_t in_offset,
                  const FileHandle& out, const std::string& out_path, std::uint64_t out_offset,
                  std::uint64_t count, CopyBuffer& buffer, const CopyProgress& progress) {
  return CopyRange(in, in_path, in_offset, out, out_path, out_offset, count, buffer, progress);
}

// The cache manager reads ahead by itself on a handle opened for sequential
// scans (OpenInput), and its lazy writer starts the write-back: nothing to ask for.
void detail::ReadSequentially(const FileHandle&) {}
void StartReading(const FileHandle&, std::uint64_t, std::uint64_t) {}
void StartWriteback(const FileHandle&, std::uint64_t, std::uint64_t) {}

std::optional<PathIdentity> IdentifyPath(const std::string& path) {
  // No access asked: a file held open without sharing is still identified.
  HANDLE h = OpenPath(path, FILE_READ_ATTRIBUTES, kShareAll, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  FileHandle owner(h);
  BY_HANDLE_FILE_INFORMATION info{};
  PathIdentity id;
  const DWORD type = ::GetFileType(h);
  if (type != FILE_TYPE_DISK) {
    id.is_fifo = type == FILE_TYPE_PIPE;
    return id;
  }
  if (!::GetFileInformationByHandle(h, &info)) return std::nullopt;
  id.device = info.dwVolumeSerialNumber;
  id.inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  id.is_directory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  id.is_regular = !id.is_directory;
  id.mode = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
  id.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  return id;
}

Result<std::string> ResolveOutputPath(const std::string& path) {
  // A symbolic link or junction at the name: write to what it finally names,
  // so that the link stays. Windows resolves the whole chain in one call.
  std::wstring wide;
  if (!SystemPath(path, wide)) return path;
  const DWORD attrs = ::GetFileAttributesW(wide.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES || (attrs & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return path;
  HANDLE h = ::CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const SysError e = LastError();
    // ERROR_CANT_RESOLVE_FILENAME: a loop of links.
    if (e.code == ERROR_CANT_RESOLVE_FILENAME) {
      return MakeError(WavErrc::kOutputInvalid, path, "too many levels of symbolic links", {WavWhy::kLinkLoop});
    }
    // Dangling: Windows gives no target to create through it.
    return MakeError(WavErrc::kOutputInvalid, path, "link cannot be read: " + ErrnoText(e),
                     {.why = WavWhy::kLinkUnreadable, .sys_errno = e.err});
  }
  FileHandle owner(h);
  std::wstring final_path(MAX_PATH, L'\0');
  DWORD n = ::GetFinalPathNameByHandleW(h, final_path.data(), static_cast<DWORD>(final_path.size()), 0);
  if (n >= final_path.size()) {
    final_path.resize(n + 1);
    n = ::GetFinalPathNameByHandleW(h, final_path.data(), static_cast<DWORD>(final_path.size()), 0);
  }
  if (n == 0 || n >= final_path.size()) return path;
  final_path.resize(n);
  // "\\?\C:\…" reads as "C:\…" to the user; a path that needs the long form keeps it.
  if (final_path.rfind(L"\\\\?\\", 0) == 0 && final_path.size() < 240 && final_path.rfind(L"\\\\?\\UNC\\", 0) != 0) {
    final_path.erase(0, 4);
  }
  return ToUtf8(final_path);
}

std::optional<std::size_t> FindSameEntry(const std::string& target, const std::vector<std::string>& paths) {
  // Windows gives an entry one index under every spelling, on FAT and exFAT
  // too: the file system's own answer.
  const auto t = IdentifyPath(target);
  if (!t || !t->is_regular) return std::nullopt;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const auto p = IdentifyPath(paths[i]);
    if (p && p->is_regular && p->device == t->device && p->inode == t->inode) return i;
  }
  return std::nullopt;
}

std::string FileNameOf(const std::string& path) {
  std::string dir, base;
  SplitPath(path, dir, base);
  return base;
}

bool NamesWindowsDevice(const std::string& path) { return detail::IsWindowsDeviceName(FileNameOf(path)); }

std::optional<FileSizeLimit> FileSizeLimitOf(const std::string& path) {
  std::string folder, name;
  SplitPath(path, folder, name);
  // Asked of the folder itself, so that a volume mounted inside another one
  // answers for its own files.
  HANDLE h = OpenPath(folder, FILE_READ_ATTRIBUTES, kShareAll, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  FileHandle owner(h);
  wchar_t fs_name[MAX_PATH + 1] = {};
  if (!::GetVolumeInformationByHandleW(h, nullptr, 0, nullptr, nullptr, nullptr, fs_name, MAX_PATH + 1)) {
    return std::nullopt;
  }
  // Windows names FAT12 and FAT16 both "FAT"; exFAT and NTFS have no limit that matters.
  const std::wstring_view type = fs_name;
  if (type != L"FAT32" && type != L"FAT") return std::nullopt;
  FileSizeLimit limit;
  limit.file_system = ToUtf8(type);
  limit.max_bytes = 0xFFFFFFFFull;
  return limit;
}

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

Status PendingOutput::Truncate(std::uint64_t size) const {
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
  if (!::SetFileInformationByHandle(file_.fd(), FileEndOfFileInfo, &end, sizeof end)) {
    const SysError e = LastError();
    return MakeError(WavErrc::kWriteFailed, target_, "cannot be cut: " + ErrnoText(e),
                     {.why = WavWhy::kCannotCut, .sys_errno = e.err});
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
  if (!::FlushFileBuffers(file_.fd()) || (g_faults && g_faults->fsync_errno)) {
    const int err = g_faults && g_faults->fsync_errno ? g_faults->fsync_errno : LastError().err;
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

Result<ReadBackFile> OpenReadBack(const std::string& path) {
  auto in = OpenInput(path);
  if (!in) return in.error();
  ReadBackFile rb;
  rb.file = std::move(in.value());
  const Volume volume = VolumeOf(path);
  rb.source.medium = ToUtf8(volume.root);
  if (volume.kind == DRIVE_REMOTE) {
    // The server answers from its own cache.
    rb.source.why = "this file system does not let the medium be read back";
    return rb;
  }
  if (volume.kind == DRIVE_RAMDISK) {
    rb.source.from = ReadBackFrom::kMemory;
    return rb;
  }
  // Unbuffered reads go to the disk, in whole sectors into a buffer aligned to
  // one; 4 KiB is a whole number of sectors on every disk of 512 or 4096.
  rb.sector = std::max<std::size_t>(volume.sector, 4096);
  HANDLE h = OpenPath(path, GENERIC_READ, kShareAll, OPEN_EXISTING, FILE_FLAG_NO_BUFFERING | FILE_FLAG_SEQUENTIAL_SCAN);
  if (h == INVALID_HANDLE_VALUE) {
    rb.source.why = "unbuffered reads are refused: " + ErrnoText(LastError());
    return rb;
  }
  rb.unbuffered = FileHandle(h);
  rb.source.from = ReadBackFrom::kMedium;
  return rb;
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
      return MakeError(WavErrc::kReadFailed, path,
                       "unbuffered read failed at offset " + std::to_string(from + got) + ": " + ErrnoText(e),
                       {.why = WavWhy::kReadFailed, .sys_errno = e.err, .n1 = from + got});
    }
    got += n;
    if (n < want) break;
  }
  const std::size_t skip = static_cast<std::size_t>(offset - from);
  const std::size_t n = got > skip ? std::min(got - skip, count) : 0;
  std::memcpy(buffer, bounce + skip, n);
  return n;
}

}  // namespace corvane::wav
