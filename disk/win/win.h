// What the Windows files of the disk layer share; only they include this.
// Paths arrive as UTF-8 and become UTF-16 here, at each call.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace corvane::disk::win {

// Windows' error codes as the errno values the reasons and the window know.
int ErrnoOf(DWORD code);

// The errno of the last failed call; its text says Windows' own code when the
// errno is only a guess.
struct SysError {
  int err;
  DWORD code;
};
SysError LastError();

// UTF-8 to UTF-16; false for bytes that are not UTF-8 (ERROR_NO_UNICODE_TRANSLATION set).
bool ToWide(std::string_view s, std::wstring& out);
std::string ToUtf8(std::wstring_view w);

// A path for the W calls: UTF-16, and past MAX_PATH the "\\?\" form, which
// lifts the limit but skips the usual clean-up, so the path is made full first.
bool SystemPath(const std::string& path, std::wstring& out);

// CreateFileW on a UTF-8 path; INVALID_HANDLE_VALUE with the error set on failure.
HANDLE OpenPath(const std::string& path, DWORD access, DWORD share, DWORD disposition, DWORD flags);

inline constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Splits "dir\name" or "dir/name" into the folder (".", when none) and the last component.
void SplitPath(const std::string& path, std::string& dir, std::string& base);
std::string JoinPath(const std::string& dir, const std::string& name);

// One ReadFile/WriteFile call moves at most this much.
inline constexpr std::size_t kMaxCall = 1u << 30;

inline OVERLAPPED At(std::uint64_t offset) {
  OVERLAPPED o{};
  o.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
  o.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return o;
}

}  // namespace corvane::disk::win
