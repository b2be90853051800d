// The parts of the file layer that need nothing of the system but ReadAt and
// WriteAt: the same on Linux and on Windows.
#include "wav/file_layer_shared.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <random>

namespace corvane::wav {
namespace detail {

const InjectedFaults* g_faults = nullptr;
const GapHook* g_gap_hook = nullptr;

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

bool IsWindowsDeviceName(std::string_view name) {
  // Windows reads the name up to its first dot, trailing spaces dropped.
  std::string stem(name.substr(0, name.find('.')));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  for (char& c : stem) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL" || stem == "CONIN$" || stem == "CONOUT$") {
    return true;
  }
  if (stem.rfind("COM", 0) != 0 && stem.rfind("LPT", 0) != 0) return false;
  const std::string_view digit = std::string_view(stem).substr(3);
  // 0 to 9 (Windows' own list of names not to use has 0), and the
  // superscripts ¹ ² ³, which Windows takes for digits here.
  return (digit.size() == 1 && digit[0] >= '0' && digit[0] <= '9') || digit == "\u00B9" || digit == "\u00B2" ||
         digit == "\u00B3";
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
void SetGapHook(const GapHook* hook) { detail::g_gap_hook = hook; }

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
  // A card that writes a few MB/s (fusefat writes as it is asked) would take a
  // second or more for a whole buffer: there the blocks shrink until each takes
  // about a tenth of a second, so the bar moves and a cancel is seen that soon.
  // A fast disk never takes that long and soon moves whole buffers.
  using Clock = std::chrono::steady_clock;
  constexpr auto kSlowBlock = std::chrono::milliseconds(100), kFastBlock = std::chrono::milliseconds(25);
  constexpr std::size_t kSmallestBlock = 64u << 10;
  std::size_t& block_size = buffer.block_size;
  block_size = std::clamp(block_size, kSmallestBlock, buffer.size());
  while (done < count) {
    const auto started = Clock::now();
    const std::size_t block = static_cast<std::size_t>(std::min<std::uint64_t>(count - done, block_size));
    auto got = ReadAt(in, in_path, in_offset + done, buffer.data(), block);
    if (!got) return got.error();
    if (g_faults && g_faults->copy_errno) {
      // Where a disk would fail a copy: EIO reading the input, ENOSPC or EFBIG writing the output.
      const int err = g_faults->copy_errno;
      return err == EIO ? detail::ReadFailed(in_path, in_offset + done, err) : detail::WriteFailed(out_path, err);
    }
    if (got.value() == 0 || (g_faults && g_faults->short_copy)) {
      return MakeError(WavErrc::kInputChanged, in_path,
                       "ended early: " + detail::FormatBytes(done) + " present, the data chunk needs " +
                           detail::FormatBytes(count) + " (the file changed while being merged)",
                       {.why = WavWhy::kEndedEarly, .n1 = done, .n2 = count});
    }
    auto wrote = WriteAt(out, out_path, out_offset + done, buffer.data(), got.value());
    if (!wrote) return wrote.error();
    done += got.value();
    const auto took = Clock::now() - started;
    if (took > kSlowBlock && block_size > kSmallestBlock) block_size /= 2;
    if (took < kFastBlock && got.value() == block_size && block_size < buffer.size()) block_size *= 2;
    // Per block, not per slice: on a slow card a slice takes seconds.
    if (progress && !progress(got.value())) return detail::Cancelled();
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
