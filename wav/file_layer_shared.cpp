// The parts of the file layer that need nothing of the system but ReadAt and
// WriteAt: the same on Linux and on Windows.
#include "wav/file_layer_shared.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>

namespace corvane::wav {
namespace detail {

const InjectedFaults* g_faults = nullptr;

std::string FormatBytes(std::uint64_t n) { return std::to_string(n) + " bytes"; }

namespace {

std::string RandomSuffix() {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string s(kSuffixSize, 'x');
  for (auto& c : s) c = kAlphabet[rng() % (sizeof(kAlphabet) - 1)];
  return s;
}

}  // namespace

std::string HiddenName(const std::string& base, long name_max, std::string_view tag) {
  const std::size_t fixed = 1 + tag.size() + kSuffixSize;
  std::size_t keep = base.size();
  if (name_max > 0 && fixed + keep > static_cast<std::size_t>(name_max)) {
    keep = static_cast<std::size_t>(name_max) > fixed ? static_cast<std::size_t>(name_max) - fixed : 0;
    // Cut where a character starts, so a UTF-8 name stays valid UTF-8.
    while (keep > 0 && (static_cast<unsigned char>(base[keep]) & 0xC0) == 0x80) --keep;
  }
  return "." + base.substr(0, keep) + std::string(tag) + RandomSuffix();
}

bool IsHiddenName(std::string_view name) {
  if (name.size() < 1 + kHiddenTag.size() + kSuffixSize || name[0] != '.') return false;
  const std::string_view suffix = name.substr(name.size() - kSuffixSize);
  if (name.substr(name.size() - kSuffixSize - kHiddenTag.size(), kHiddenTag.size()) != kHiddenTag) {
    return false;
  }
  for (char c : suffix) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

WavError ReadFailed(const std::string& path, std::uint64_t offset, int err) {
  return MakeError(WavErrc::kReadFailed, path,
                   "read failed at offset " + std::to_string(offset) + ": " + std::strerror(err),
                   {.why = WavWhy::kReadFailed, .sys_errno = err, .n1 = offset});
}

WavError WriteFailed(const std::string& path, int err) {
  return MakeError(WavErrc::kWriteFailed, path, std::string("write failed: ") + std::strerror(err),
                   {.why = WavWhy::kWriteFailed, .sys_errno = err});
}

WavError NotEnoughSpace(const std::string& path, std::uint64_t needed, std::uint64_t free_bytes) {
  return MakeError(WavErrc::kWriteFailed, path,
                   "not enough free space: the output needs " + FormatBytes(needed) + ", " +
                       FormatBytes(free_bytes) + " are free",
                   {.why = WavWhy::kNotEnoughSpace, .n1 = needed, .n2 = free_bytes});
}

WavError Cancelled() {
  return MakeError(WavErrc::kCancelled, "", "the merge was cancelled", {WavWhy::kCancelled});
}

}  // namespace detail

using detail::g_faults;

void SetInjectedFaults(const InjectedFaults* faults) { g_faults = faults; }

bool SameState(const InputFile& then, const InputFile& now) {
  return then.device == now.device && then.inode == now.inode && then.size == now.size &&
         then.mtime_ns == now.mtime_ns && then.ctime_ns == now.ctime_ns;
}

unsigned char* CopyBuffer::data() {
  if (bytes_.empty()) bytes_.resize(kSize);
  return bytes_.data();
}

Status CopyRange(const FileHandle& in, const std::string& in_path, std::uint64_t in_offset,
                 const FileHandle& out, const std::string& out_path, std::uint64_t out_offset,
                 std::uint64_t count, CopyBuffer& buffer, const CopyProgress& progress) {
  // Through our buffer, not the kernel's range copy: where no blocks are shared
  // the kernel copies through a pipe in 64 KiB steps, and the disk then gets
  // writes of 2 MiB where a buffer of 1 MiB gives it the 4 MiB it takes at most.
  // The system's own read-ahead is left to find the sequence: asking for a
  // slice ahead reads it in single pages, and in requests half as large.
  std::uint64_t done = 0;
  if (count > kCopySlice) detail::ReadSequentially(in);
  while (done < count) {
    const std::uint64_t slice = std::min<std::uint64_t>(count - done, kCopySlice);
    std::uint64_t slice_done = 0;
    while (slice_done < slice) {
      const std::uint64_t at = done + slice_done;
      const std::size_t block =
          static_cast<std::size_t>(std::min<std::uint64_t>(slice - slice_done, buffer.size()));
      auto got = ReadAt(in, in_path, in_offset + at, buffer.data(), block);
      if (!got) return got.error();
      if (g_faults && g_faults->copy_errno) {
        // Where a disk would fail a copy: EIO reading the input, ENOSPC or EFBIG writing the output.
        const int err = g_faults->copy_errno;
        return err == EIO ? detail::ReadFailed(in_path, in_offset + at, err) : detail::WriteFailed(out_path, err);
      }
      if (got.value() == 0 || (g_faults && g_faults->short_copy)) {
        return MakeError(WavErrc::kInputChanged, in_path,
                         "ended early: " + detail::FormatBytes(at) + " present, the data chunk needs " +
                             detail::FormatBytes(count) + " (the file changed while being merged)",
                         {.why = WavWhy::kEndedEarly, .n1 = at, .n2 = count});
      }
      auto wrote = WriteAt(out, out_path, out_offset + at, buffer.data(), got.value());
      if (!wrote) return wrote.error();
      slice_done += got.value();
    }
    done += slice;
    if (progress && !progress(slice)) return detail::Cancelled();
  }
  return Ok();
}

Result<std::size_t> ReadBackAt(ReadBackFile& file, const std::string& path, std::uint64_t offset,
                               void* buffer, std::size_t count) {
  auto got = detail::ReadFromMedium(file, path, offset, buffer, count);
  if (got && g_faults && g_faults->readback_flip && *g_faults->readback_flip >= offset &&
      *g_faults->readback_flip < offset + got.value()) {
    static_cast<unsigned char*>(buffer)[*g_faults->readback_flip - offset] ^= 0x5A;
  }
  return got;
}

PendingOutput::PendingOutput(PendingOutput&& o) noexcept
    : file_(std::move(o.file_)),
      dir_(std::move(o.dir_)),
      target_(std::move(o.target_)),
      dir_path_(std::move(o.dir_path_)),
      base_name_(std::move(o.base_name_)),
      temp_name_(std::move(o.temp_name_)),
      name_max_(o.name_max_),
      replace_existing_(o.replace_existing_),
      keep_mode_(o.keep_mode_),
      committed_(o.committed_) {
  o.temp_name_.clear();
  o.committed_ = true;
}

}  // namespace corvane::wav
