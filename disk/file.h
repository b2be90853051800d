// Open files and byte I/O: every system call that opens, reads or writes a
// file goes through here. Paths are bytes; nothing here assumes UTF-8, except
// on Windows, where they are UTF-8 turned into UTF-16 at each system call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "wav/failure.h"

namespace corvane::disk {

// What the system calls an open file: a descriptor, or a HANDLE on Windows
// (void*, so that this header needs no <windows.h>).
#ifdef _WIN32
using NativeFile = void*;
inline constexpr NativeFile kNoFile = nullptr;
#else
using NativeFile = int;
inline constexpr NativeFile kNoFile = -1;
#endif

// An open file, closed when the handle goes.
class FileHandle {
 public:
  FileHandle() = default;
  explicit FileHandle(NativeFile fd) : fd_(fd) {}
  FileHandle(FileHandle&& other) noexcept : fd_(other.release()) {}
  FileHandle& operator=(FileHandle&& other) noexcept;
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle();

  NativeFile fd() const { return fd_; }
  bool is_open() const { return fd_ != kNoFile; }
  NativeFile release() {
    NativeFile fd = fd_;
    fd_ = kNoFile;
    return fd;
  }

 private:
  NativeFile fd_ = kNoFile;
};

// A regular file opened for reading, with its size at the time of opening.
struct InputFile {
  FileHandle handle;
  std::uint64_t size = 0;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t mtime_ns = 0;
  std::int64_t ctime_ns = 0;
};

// True when two looks at a file saw the same file, size and times: what a
// writer changes, short of forging its times.
bool SameState(const InputFile& then, const InputFile& now);

// Looks again at an open file's size and times (one fstat).
wav::Status Restat(InputFile& file, const std::string& path);

// Which file an open handle holds: the device and file number that
// IdentifyPath gives for a name leading to it. Empty when the system says nothing.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
};
std::optional<FileIdentity> IdentifyOpen(const FileHandle& file);
// True when two identities are of one file. A device of 0 is not known: wine
// gives it for a handle whose file was renamed since it was opened (the
// output, once published), and then the file numbers decide.
bool SameFile(const FileIdentity& a, const FileIdentity& b);

// How many inputs a merge may hold open at once. The soft limit on open files
// is raised to the hard one first; a part of it stays for everything else.
std::size_t InputsKeptOpen();

// Opens a regular file for reading. Directories, FIFOs and devices are refused
// without blocking on them.
wav::Result<InputFile> OpenInput(const std::string& path);

// Reads up to `count` bytes at `offset`; fewer only at the end of the file.
wav::Result<std::size_t> ReadAt(const FileHandle& file, const std::string& path, std::uint64_t offset,
                                void* buffer, std::size_t count);

// Writes all `count` bytes at `offset`.
wav::Status WriteAt(const FileHandle& file, const std::string& path, std::uint64_t offset,
                    const void* buffer, std::size_t count);

}  // namespace corvane::disk
