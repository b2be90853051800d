// Open files and byte I/O on Windows.
#include "disk/file.h"

#include <algorithm>
#include <cerrno>

#include "disk/shared.h"
#include "disk/win/win.h"

namespace corvane::disk {

using namespace win;

namespace {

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
    return MakeError(Reason::kCannotOpen, path, {.sys_errno = e.err, .sys_code = e.code});
  }
  FileHandle handle(h);
  if (::GetFileType(h) != FILE_TYPE_DISK) {
    return MakeError(Reason::kNotRegular, path);
  }
  InputFile in;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(h, &info) || !TakeState(h, in)) {
    const SysError e = LastError();
    return MakeError(Reason::kCannotExamine, path, {.sys_errno = e.err, .sys_code = e.code});
  }
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    return MakeError(Reason::kIsFolder, path);
  }
  in.handle = std::move(handle);
  return in;
}

Status Restat(InputFile& file, const std::string& path) {
  if (!TakeState(file.handle.fd(), file)) {
    const SysError e = LastError();
    return MakeError(Reason::kCannotExamine, path, {.sys_errno = e.err, .sys_code = e.code});
  }
  return Ok();
}

std::optional<FileIdentity> IdentifyOpen(const FileHandle& file) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(file.fd(), &info)) return std::nullopt;
  DWORD volume = info.dwVolumeSerialNumber;
  // Wine answers 0 for a handle whose file was moved by name since (it asks
  // the old name): the volume of the folder the handle still names is the
  // file's, since a move within a volume is all that publishing does.
  if (volume == 0) {
    std::wstring named(MAX_PATH, L'\0');
    const DWORD n = ::GetFinalPathNameByHandleW(file.fd(), named.data(), static_cast<DWORD>(named.size()), 0);
    if (n > 0 && n < named.size()) {
      named.resize(n);
      named.resize(named.find_last_of(L'\\') == std::wstring::npos ? 0 : named.find_last_of(L'\\') + 1);
      HANDLE folder = ::CreateFileW(named.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr);
      if (folder != INVALID_HANDLE_VALUE) {
        BY_HANDLE_FILE_INFORMATION of_folder{};
        if (::GetFileInformationByHandle(folder, &of_folder)) volume = of_folder.dwVolumeSerialNumber;
        ::CloseHandle(folder);
      }
    }
  }
  return FileIdentity{volume, (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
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
      return MakeError(Reason::kReadFailed, path, {.sys_errno = e.err, .sys_code = e.code, .offset = offset + done});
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
    if (const int err = detail::Injected(detail::FaultSite::kWrite)) {
      ok = FALSE;
      e = {err, 0};
    }
    if (!ok) {
      return MakeError(Reason::kWriteFailed, path, {.sys_errno = e.err, .sys_code = e.code});
    }
    if (n == 0) {
      return MakeError(Reason::kNothingWritten, path);
    }
    done += n;
  }
  return Ok();
}

}  // namespace corvane::disk
