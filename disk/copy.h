// Copying an input's bytes into the output: through one buffer, or by sharing
// blocks where the file system allows (XFS, btrfs).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "disk/file.h"

namespace corvane::disk {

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

  // Bytes of an input that its caller has already read into the buffer (a
  // short input's samples, read with its header by ReadHeadAndGather): the
  // copy that starts there takes them instead of reading them again. Any
  // other read clears it.
  struct Held {
    NativeFile file = kNoFile;  // the input
    std::uint64_t offset = 0;
    std::size_t at = 0;  // in the buffer
    std::size_t count = 0;
  } held;

  // Copied bytes not yet written: short inputs' samples gathered one after
  // another, so that the output gets a write per buffer, not one per input
  // (a write per 8 KiB take cost a third of a join of 10,000). WriteGathered
  // writes them.
  struct Gathered {
    std::uint64_t out_offset = 0;
    std::size_t at = 0;  // in the buffer
    std::size_t count = 0;
  } gathered;

 private:
  static constexpr std::size_t kSize = kProgressStep;
  std::vector<unsigned char> bytes_;
};

// Copies exactly `count` bytes from `in` at `in_offset` to `out` at
// `out_offset` in large blocks. An input that ends early is an error: its
// file changed.
wav::Status CopyRange(const FileHandle& in, const std::string& in_path, std::uint64_t in_offset,
                      const FileHandle& out, const std::string& out_path, std::uint64_t out_offset,
                      std::uint64_t count, CopyBuffer& buffer, const CopyProgress& progress);

// Makes room in the buffer for `samples` bytes bound for the output at
// `out_offset` after those gathered: they are written first where the new
// ones would not follow them or would not fit.
wav::Status MakeRoomToGather(CopyBuffer& buffer, std::uint64_t out_offset, std::size_t samples, const FileHandle& out,
                             const std::string& out_path);

// After MakeRoomToGather: reads `head` bytes of `in` from its start into
// `head_bytes` and, in the same call, the `samples` bytes after them into the
// buffer, after the bytes gathered. Returns the bytes read; where every one
// came, the next CopyRange of the samples takes them.
wav::Result<std::size_t> ReadHeadAndGather(const FileHandle& in, const std::string& in_path, unsigned char* head_bytes,
                                           std::size_t head, std::size_t samples, std::uint64_t out_offset,
                                           CopyBuffer& buffer);

// Writes the bytes gathered in the buffer; before the output is flushed.
wav::Status WriteGathered(CopyBuffer& buffer, const FileHandle& out, const std::string& out_path);

// Two ranges of a file in one call where the system has one (preadv): `a`
// at `offset`, `b` right after it. Returns the bytes read into both.
wav::Result<std::size_t> ReadTwoAt(const FileHandle& file, const std::string& path, std::uint64_t offset, void* a,
                                   std::size_t a_count, void* b, std::size_t b_count);

// Asks the kernel to start reading a range of an input now, without waiting
// for it: the reads of many files then overlap instead of queueing one by one.
void StartReading(const FileHandle& in, std::uint64_t offset, std::uint64_t count);

// Starts writing a range of the output to disk without waiting for it, so
// that the final flush finds little left and reading overlaps writing.
void StartWriteback(const FileHandle& out, std::uint64_t offset, std::uint64_t count);

// Hands back the cached pages of a range of the output whose writeback began
// a while ago, without waiting for it: pages still on their way are kept.
// A join of many GiB then reuses its own pages instead of taking fresh ones
// all the way (on a machine that hands free memory back to its host, each
// fresh page's first touch costs more than its copy: runs of 2 x 2.5 GiB took
// 1.5 s or 5 s by the state of memory), and leaves other files' cache be.
void ReleaseWritten(const FileHandle& out, std::uint64_t offset, std::uint64_t count);

// How much of an output stays cached before ReleaseWritten begins: a
// sixteenth of the memory, at least 1 GiB. Below it the release cost more
// than it saved (2 x 510 MiB: +6 % warm, +10 % cold).
std::uint64_t OutputKeptCached();

// The block size at which the kernel shares `in`'s blocks with `out` instead
// of copying them (XFS, btrfs), found by trying: one block of `in` between
// `from` and `from + count` is cloned into the empty `out`, which is then cut
// back to nothing. 0 where blocks cannot be shared.
std::uint64_t SharedBlockSize(const FileHandle& in, std::uint64_t from, std::uint64_t count,
                              const FileHandle& out);

// CopyRange for a range whose offsets and length are whole blocks of
// SharedBlockSize: the output's blocks become the input's, no bytes move.
// Where the kernel declines after all, the rest is copied.
wav::Status ShareRange(const FileHandle& in, const std::string& in_path, std::uint64_t in_offset,
                       const FileHandle& out, const std::string& out_path, std::uint64_t out_offset,
                       std::uint64_t count, CopyBuffer& buffer, const CopyProgress& progress);

}  // namespace corvane::disk
