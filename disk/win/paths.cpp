// Path questions on Windows.
#include "disk/paths.h"

#include "disk/file.h"
#include "disk/shared.h"
#include "disk/win/win.h"

namespace corvane::disk {

using namespace win;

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
      return MakeError(Reason::kLinkLoop, path);
    }
    // Dangling: Windows gives no target to create through it.
    return MakeError(Reason::kLinkUnreadable, path, {.sys_errno = e.err, .sys_code = e.code});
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

}  // namespace corvane::disk
