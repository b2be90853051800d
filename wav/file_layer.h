// Every system call on files lives here, so that a port or a fault-injecting
// test touches one place. Paths are bytes; nothing here assumes UTF-8, except
// on Windows, where they are UTF-8 turned into UTF-16 at each system call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "wav/wav_error.h"

namespace corvane::wav {

// Faults a test can inject, for what a real disk cannot be made to do on
// demand (an I/O error in the middle of a copy, a failed flush). Null: none.
struct InjectedFaults {
  int copy_errno = 0;       // the range copy fails with this
  int write_errno = 0;      // a write fails with this
  int fsync_errno = 0;      // the flush of the output fails with this
  bool short_copy = false;  // the input ends early, as if it shrank
  std::optional<std::uint64_t> readback_flip;  // this byte of a read-back output comes back changed
};
void SetInjectedFaults(const InjectedFaults* faults);

// For tests only: called in the gaps where two merges in one folder meet
// ("created", "locked", "cleaner locked", "cleaner released") with the hidden
// file's path, so that a test can widen a gap and force the race in it. Null: none.
using GapHook = std::function<void(const char* gap, const std::string& path)>;
void SetGapHook(const GapHook* hook);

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
Status Restat(InputFile& file, const std::string& path);

// How many inputs a merge may hold open at once. The soft limit on open files
// is raised to the hard one first; a part of it stays for everything else.
std::size_t InputsKeptOpen();

// Opens a regular file for reading. Directories, FIFOs and devices are refused
// without blocking on them.
Result<InputFile> OpenInput(const std::string& path);

// Reads up to `count` bytes at `offset`; fewer only at the end of the file.
Result<std::size_t> ReadAt(const FileHandle& file, const std::string& path, std::uint64_t offset,
                           void* buffer, std::size_t count);

// Writes all `count` bytes at `offset`.
Status WriteAt(const FileHandle& file, const std::string& path, std::uint64_t offset,
               const void* buffer, std::size_t count);

// Called after each block of a copy (at most kProgressStep bytes, or a shared
// range of at most kCopySlice) with its bytes; returning false stops the copy as cancelled.
using CopyProgress = std::function<bool(std::uint64_t bytes)>;

// The most bytes copied between two progress calls: one buffer, less where the
// disk is slow (CopyRange). On a fast disk a call per MiB costs nothing measurable.
inline constexpr std::uint64_t kProgressStep = 1ull << 20;

// The largest range shared in one call (sharing moves no bytes, so it is quick
// whatever the disk), and the length from which an input is read as a sequence.
inline constexpr std::uint64_t kCopySlice = 16ull << 20;

// Reusable buffer that every copied byte passes through.
class CopyBuffer {
 public:
  unsigned char* data();
  std::size_t size() const { return kSize; }

  // How much of the buffer one read and write moves: it starts small, so that
  // on a slow card the bar moves at once, and follows the disk's pace from one
  // copy to the next of the merge.
  std::size_t block_size = 64u << 10;

 private:
  static constexpr std::size_t kSize = kProgressStep;
  std::vector<unsigned char> bytes_;
};

// Copies exactly `count` bytes from `in` at `in_offset` to `out` at
// `out_offset` in large blocks. An input that ends early is an error: its
// file changed.
Status CopyRange(const FileHandle& in, const std::string& in_path, std::uint64_t in_offset,
                 const FileHandle& out, const std::string& out_path, std::uint64_t out_offset,
                 std::uint64_t count, CopyBuffer& buffer, const CopyProgress& progress);

// Asks the kernel to start reading a range of an input now, without waiting
// for it: the reads of many files then overlap instead of queueing one by one.
void StartReading(const FileHandle& in, std::uint64_t offset, std::uint64_t count);

// Starts writing a range of the output to disk without waiting for it, so
// that the final flush finds little left and reading overlaps writing.
void StartWriteback(const FileHandle& out, std::uint64_t offset, std::uint64_t count);

// The block size at which the kernel shares `in`'s blocks with `out` instead
// of copying them (XFS, btrfs), found by trying: one block of `in` between
// `from` and `from + count` is cloned into the empty `out`, which is then cut
// back to nothing. 0 where blocks cannot be shared.
std::uint64_t SharedBlockSize(const FileHandle& in, std::uint64_t from, std::uint64_t count,
                              const FileHandle& out);

// CopyRange for a range whose offsets and length are whole blocks of
// SharedBlockSize: the output's blocks become the input's, no bytes move.
// Where the kernel declines after all, the rest is copied.
Status ShareRange(const FileHandle& in, const std::string& in_path, std::uint64_t in_offset,
                  const FileHandle& out, const std::string& out_path, std::uint64_t out_offset,
                  std::uint64_t count, CopyBuffer& buffer, const CopyProgress& progress);

// Identity of whatever a path names, following links; nullopt when nothing is there.
struct PathIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool is_directory = false;
  bool is_regular = false;
  bool is_fifo = false;
  bool is_socket = false;
  unsigned mode = 0;
  std::uint64_t size = 0;
};
std::optional<PathIdentity> IdentifyPath(const std::string& path);

// The file a path finally names: symbolic links followed, also a dangling one,
// so that writing keeps the link and replaces what it points to.
Result<std::string> ResolveOutputPath(const std::string& path);

// Which of `paths` names the entry that `target` names, decided as the file
// system decides it: whatever spelling its folder resolves to an entry is that
// entry, whatever case folding of ours would say. Where drivers give each
// spelling its own inode number (exfat-fuse, fusefat), the folder's listing
// tells: a name it does not list exactly is an alias of a listed entry, and
// when which one is in doubt, every listed entry that looks the same counts.
// nullopt when `target` names nothing or none of `paths`.
std::optional<std::size_t> FindSameEntry(const std::string& target, const std::vector<std::string>& paths);

// The last component of a path: after the last "/", on Windows also after
// the last "\\" or a drive's "C:".
std::string FileNameOf(const std::string& path);

// True when Windows would take the name `path` ends in for a device (CON,
// PRN, AUX, NUL, COM0-9, LPT0-9, CONIN$, CONOUT$; any case, any extension)
// and could not open it as a file: on Windows, and on Linux where the
// path's folder is on FAT, exFAT or NTFS, which Windows reads too.
bool NamesWindowsDevice(const std::string& path);

// A file system whose files cannot grow as large as a merge can (FAT).
struct FileSizeLimit {
  std::string file_system;  // "FAT32", "FAT16", "FAT12", or "FAT" when the count is unknown
  std::uint64_t max_bytes = 0;
};
// The limit of the file system that will hold the file `path` (its folder
// must exist); nullopt when it has none that matters here.
std::optional<FileSizeLimit> FileSizeLimitOf(const std::string& path);

// A new file in the target's folder that nobody sees until Commit puts it at
// the target's name. Anonymous (O_TMPFILE) where the file system allows, so a
// killed process leaves nothing; else a hidden name ".NAME.corvane-XXXXXXXX",
// removed on failure and locked (flock) while its writer lives, so that the
// next Create in that folder can remove what a killed writer left.
// On Windows always a hidden name; its open handle, rather than a lock, makes
// a cleaner's exclusive open fail (file_layer_win.cpp).
// A leftover is removed only when its lock is free, it was last written
// between kLeftoverQuiet and kLeftoverKept ago (by the folder's own clock), and
// it is none of `keep` (the merge's inputs): the other platform's build does
// not see our lock, a writer writes often, and a user's own file is kept.
inline constexpr std::int64_t kLeftoverQuietSeconds = 10 * 60;
inline constexpr std::int64_t kLeftoverKeptSeconds = 7 * 24 * 3600;
class PendingOutput {
 public:
  static Result<PendingOutput> Create(const std::string& target, bool replace_existing,
                                      const std::vector<std::string>& keep = {});
  PendingOutput(PendingOutput&&) noexcept;
  PendingOutput& operator=(PendingOutput&&) = delete;
  PendingOutput(const PendingOutput&) = delete;
  PendingOutput& operator=(const PendingOutput&) = delete;
  ~PendingOutput();

  const FileHandle& file() const { return file_; }
  const std::string& target() const { return target_; }

  // Refuses early when the folder's file system has fewer free bytes than
  // needed; bytes that will share an input's blocks take no new space.
  Status CheckSpace(std::uint64_t bytes, std::uint64_t shared = 0) const;

  // Bytes written back over what the file already holds (its header's sizes).
  struct Field {
    std::uint64_t offset = 0;
    std::vector<unsigned char> bytes;
  };
  Status WriteFields(std::vector<Field> fields) const;

  // Cuts the file to `size` bytes (used to reclaim space after a failure).
  Status Truncate(std::uint64_t size) const;

  // Flushes the file, puts it at the target's name (replacing the old file
  // only if allowed) and flushes the folder. Nothing is visible before.
  Status Commit();

 private:
  PendingOutput() = default;
  // Puts a hidden file at the target's name without replacing anything there.
  Status PublishNew();
  // Replaces the target without the file system's rename over it.
  Status ReplaceByHand();
  // Why the hidden file is gone, when it is (the errno says so).
  std::string TakenNote(int err) const;

  FileHandle file_;
  FileHandle dir_;
  std::string target_;
  std::string dir_path_;
  std::string base_name_;
  std::string temp_name_;  // empty when anonymous
  long name_max_ = -1;     // longest name in the folder; -1 when unknown
  bool replace_existing_ = false;
  std::optional<unsigned> keep_mode_;
  bool committed_ = false;
};

// Asks the kernel to forget a file's cached pages, so that the next read
// comes from the disk. Only clean pages go: flush the file first.
Status DropCachedPages(const FileHandle& file, const std::string& path);

// Where a read-back gets its bytes: the medium itself (every cache between
// the file and its disk, card or image flushed and dropped, or bypassed); a
// file system that keeps its files in memory only; or the system's cache,
// where the medium cannot be reached from here.
enum class ReadBackFrom { kMedium, kMemory, kCache };
struct ReadBackSource {
  ReadBackFrom from = ReadBackFrom::kCache;
  std::string medium;  // what holds the file: "/dev/sdb1", "/img/card.img behind /dev/loop3", "E:\\"
  std::string why;     // kCache: why the medium cannot be read back
};

// A finished file opened to read back what reached its medium. On Linux the
// caches below it are dropped first, so that `file` itself reads from the
// medium; on Windows `file` reads through the cache (for walking its chunks)
// and ReadBackAt reads unbuffered, in whole sectors.
struct ReadBackFile {
  InputFile file;
  ReadBackSource source;
  FileHandle unbuffered;                // Windows only
  std::size_t sector = 0;               // its reads' alignment
  std::vector<unsigned char> aligned;   // their buffer
};
Result<ReadBackFile> OpenReadBack(const std::string& path);

// Reads up to `count` bytes at `offset` as OpenReadBack promised (through the
// fault door, a disk that lies); fewer only at the end of the file.
Result<std::size_t> ReadBackAt(ReadBackFile& file, const std::string& path, std::uint64_t offset,
                               void* buffer, std::size_t count);

}  // namespace corvane::wav
