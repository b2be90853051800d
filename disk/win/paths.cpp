// Path questions on Windows.
#include "disk/paths.h"

#include <cerrno>

#include <cwctype>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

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

namespace {

bool SameIgnoringCase(std::wstring_view a, std::wstring_view b) {
  return !a.empty() && ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// A path as its folders list it: made full ("..", "/", trailing dots gone),
// then each step the name its folder holds, the case it was made in and the
// long name for an 8.3 one. Two spellings of one entry list alike, whatever
// the file system's indexes say (exfat-fuse under wine gives each spelling
// an index of its own). Listings are kept for the run of one question.
class ListedPaths {
 public:
  std::optional<std::wstring> Of(const std::string& path) {
    std::wstring wide;
    if (!ToWide(path, wide)) return std::nullopt;
    const DWORD n = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (n == 0) return std::nullopt;
    std::wstring full(n, L'\0');
    const DWORD got = ::GetFullPathNameW(wide.c_str(), n, full.data(), nullptr);
    if (got == 0 || got >= n) return std::nullopt;
    full.resize(got);
    if (full.rfind(L"\\\\?\\UNC\\", 0) == 0) {
      full = L"\\\\" + full.substr(8);
    } else if (full.rfind(L"\\\\?\\", 0) == 0) {
      full.erase(0, 4);
    }
    // The root, "C:\" or "\\server\share\", compared ignoring case.
    std::size_t root = 0;
    if (full.size() >= 3 && full[1] == L':' && full[2] == L'\\') {
      root = 3;
    } else if (full.rfind(L"\\\\", 0) == 0) {
      const std::size_t server = full.find(L'\\', 2);
      const std::size_t share = server == std::wstring::npos ? server : full.find(L'\\', server + 1);
      if (share == std::wstring::npos) return std::nullopt;
      root = share + 1;
    } else {
      return std::nullopt;
    }
    std::wstring listed = full.substr(0, root);
    for (wchar_t& c : listed) c = static_cast<wchar_t>(::towupper(c));
    std::size_t at = root;
    while (at < full.size()) {
      std::size_t end = full.find(L'\\', at);
      if (end == std::wstring::npos) end = full.size();
      const std::wstring_view step(full.data() + at, end - at);
      at = end + 1;
      if (step.empty()) continue;
      const auto name = NameIn(listed, step);
      if (!name) return std::nullopt;
      listed += *name;
      if (at < full.size()) listed += L'\\';
    }
    return listed;
  }

 private:
  struct Entry {
    std::wstring name, short_name;
  };

  // The listed name `step` spells: itself, else the one entry it names in
  // another case or by its short name. Two alike (a case-sensitive folder
  // under wine): not told.
  std::optional<std::wstring> NameIn(const std::wstring& folder, std::wstring_view step) {
    if (step.find_first_of(L"*?") != std::wstring_view::npos) return std::nullopt;
    const std::vector<Entry>* entries = List(folder);
    if (!entries) return std::nullopt;
    const Entry* alike = nullptr;
    std::size_t alike_count = 0;
    for (const Entry& e : *entries) {
      if (e.name == step) return e.name;
      if (SameIgnoringCase(e.name, step) || SameIgnoringCase(e.short_name, step)) {
        alike = &e;
        ++alike_count;
      }
    }
    if (alike_count != 1) return std::nullopt;
    return alike->name;
  }

  const std::vector<Entry>* List(const std::wstring& folder) {
    auto [it, added] = listings_.try_emplace(folder);
    if (added) {
      std::string utf8 = ToUtf8(folder);
      if (!utf8.empty() && utf8.back() != '\\') utf8 += '\\';
      std::wstring pattern;
      WIN32_FIND_DATAW found{};
      HANDLE find = SystemPath(utf8 + "*", pattern)
                        ? ::FindFirstFileExW(pattern.c_str(), FindExInfoStandard, &found, FindExSearchNameMatch,
                                             nullptr, 0)
                        : INVALID_HANDLE_VALUE;
      if (find != INVALID_HANDLE_VALUE) {
        std::vector<Entry> entries;
        do {
          entries.push_back({found.cFileName, found.cAlternateFileName});
        } while (::FindNextFileW(find, &found));
        ::FindClose(find);
        it->second = std::move(entries);
      }
    }
    return it->second ? &*it->second : nullptr;
  }

  std::map<std::wstring, std::optional<std::vector<Entry>>> listings_;
};

// When an entry was last written, in 100 ns steps.
std::optional<std::int64_t> WrittenAt(const std::string& path) {
  HANDLE h = OpenPath(path, FILE_READ_ATTRIBUTES, kShareAll, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  FileHandle owner(h);
  FILE_BASIC_INFO basic{};
  if (!::GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic)) return std::nullopt;
  return basic.LastWriteTime.QuadPart;
}

}  // namespace

std::optional<std::size_t> FindSameEntry(const std::string& target, const std::vector<std::string>& paths) {
  // One index under every spelling is Windows' own rule, on FAT and exFAT
  // too; where a driver breaks it, the folders' listings decide, as on Linux.
  const auto t = IdentifyPath(target);
  if (!t || !t->is_regular) return std::nullopt;
  ListedPaths listed;
  std::optional<std::optional<std::wstring>> target_listed;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const auto p = IdentifyPath(paths[i]);
    if (!p || !p->is_regular || p->device != t->device) continue;
    if (p->inode == t->inode) return i;
    // One entry under two spellings has one size: the costly look is for those only.
    if (p->size != t->size) continue;
    if (!target_listed) target_listed = listed.Of(target);
    const auto spelled = listed.Of(paths[i]);
    if (*target_listed && spelled) {
      if (**target_listed == *spelled) return i;
      continue;
    }
    // Cannot tell: refused when it looks the same.
    const auto a = WrittenAt(target), b = WrittenAt(paths[i]);
    if (a && b && *a == *b) return i;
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

// Windows says a full disk and a quota alike (ERROR_DISK_FULL, ERROR_HANDLE_DISK_FULL: ENOSPC).
bool MeansDiskFull(const std::string&, int err, bool) { return err == ENOSPC; }

}  // namespace corvane::disk
