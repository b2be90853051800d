// Copying on Windows: no shared blocks, no hints.
#include "disk/copy.h"

#include "disk/shared.h"
#include "disk/win/win.h"

namespace corvane::disk {

using namespace win;

// ReFS block cloning (FSCTL_DUPLICATE_EXTENTS_TO_FILE) would be the
// equivalent; NTFS has none, so nothing is shared here.
std::uint64_t SharedBlockSize(const FileHandle&, std::uint64_t, std::uint64_t, const FileHandle&) { return 0; }

Status ShareRange(const FileHandle& in, const std::string& in_path, std::uint64_t in_offset,
                  const FileHandle& out, const std::string& out_path, std::uint64_t out_offset,
                  std::uint64_t count, CopyBuffer& buffer, const CopyProgress& progress) {
  return CopyRange(in, in_path, in_offset, out, out_path, out_offset, count, buffer, progress);
}

// ReadFileScatter takes whole pages of an unbuffered handle only: two reads.
Result<std::size_t> ReadTwoAt(const FileHandle& file, const std::string& path, std::uint64_t offset, void* a,
                              std::size_t a_count, void* b, std::size_t b_count) {
  auto first = ReadAt(file, path, offset, a, a_count);
  if (!first || first.value() < a_count) return first;
  auto second = ReadAt(file, path, offset + a_count, b, b_count);
  if (!second) return second;
  return a_count + second.value();
}

// The cache manager reads ahead by itself on a handle opened for sequential
// scans (OpenInput), and its lazy writer starts the write-back: nothing to ask for.
void detail::ReadSequentially(const FileHandle&) {}
std::size_t detail::ReadAheadWindow(const FileHandle&) { return 0; }
void StartReading(const FileHandle&, std::uint64_t, std::uint64_t) {}
void StartWriteback(const FileHandle&, std::uint64_t, std::uint64_t) {}
// No call hands back one file's cached pages (nothing like POSIX_FADV_DONTNEED).
void ReleaseWritten(const FileHandle&, std::uint64_t, std::uint64_t) {}
std::uint64_t OutputKeptCached() { return UINT64_MAX; }

}  // namespace corvane::disk
