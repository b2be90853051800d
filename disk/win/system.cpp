// UTF-8 paths as Windows takes them, and its errors as errno values.
#include "disk/win/win.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace corvane::disk::win {

// Carries paths and errors between the UTF-8 and errno side of the disk layer and the W calls. A
// path goes through SystemPath, which widens it with ToWide and lengthens it if needed, and
// OpenPath hands the result to CreateFileW. A failure comes back through LastError, which maps the
// thread's last error to an errno, and ErrnoText puts it into words. Codes without a listed
// counterpart become EIO.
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

SysError LastError() {
  const DWORD code = ::GetLastError();
  return {ErrnoOf(code), code};
}

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

}  // namespace

bool ToWide(std::string_view s, std::wstring& out) {
  out.clear();
  // MultiByteToWideChar rejects a length of zero, so empty input succeeds here.
  if (s.empty()) return true;
  // The first call only measures. With an explicit length no terminator is counted, so n is the
  // exact size of the string.
  const int n = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, s.data(), static_cast<int>(s.size()), nullptr, 0);
  if (n <= 0) return false;
  out.resize(static_cast<std::size_t>(n));
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, s.data(), static_cast<int>(s.size()), out.data(), n);
  return true;
}

std::string ToUtf8(std::wstring_view w) {
  if (w.empty()) return {};
  // Without the error flag an unpaired surrogate becomes U+FFFD, so such a name does not convert
  // back to the same file.
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(std::max(n, 0)), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), out.data(), n, nullptr, nullptr);
  return out;
}

bool SystemPath(const std::string& path, std::wstring& out) {
  if (!ToWide(path, out)) return false;
  constexpr std::size_t kShortEnough = 240;  // MAX_PATH less room for a name added later
  if (out.size() < kShortEnough || out.rfind(L"\\\\?\\", 0) == 0) return true;
  // Asked for the size, the call counts the terminator; on success it does not. A 300-unit path
  // gives n = 301, then got = 300, so got >= n means the result did not fit.
  const DWORD n = ::GetFullPathNameW(out.c_str(), 0, nullptr, nullptr);
  if (n == 0) return true;
  std::wstring full(n, L'\0');
  const DWORD got = ::GetFullPathNameW(out.c_str(), n, full.data(), nullptr);
  if (got == 0 || got >= n) return true;
  full.resize(got);
  // "\\server\share\a" becomes "\\?\UNC\server\share\a": the two leading backslashes give way to
  // the prefix.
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
  // The conversion's error is still set, so the caller's LastError reports EILSEQ.
  if (!SystemPath(path, wide)) return INVALID_HANDLE_VALUE;
  return ::CreateFileW(wide.c_str(), access, share, nullptr, disposition, flags, nullptr);
}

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
      // Not `dir = "."`: GCC 12 inlines that into a copy it then warns may overlap (-Wrestrict).
      dir.assign(1, '.');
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
  // After "C:" a backslash would turn drive C's current folder into its root.
  if (!dir.empty() && (IsSeparator(dir.back()) || dir.back() == ':')) return dir + name;
  return dir + "\\" + name;
}

}  // namespace corvane::disk::win
