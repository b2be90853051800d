// The copy through one buffer: the same on Linux and on Windows.
#include "disk/copy.h"

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "disk/shared.h"

namespace corvane::disk {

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
  constexpr std::size_t kSmallestBlock = 64u << 10;
  std::uint64_t done = 0;
  if (count > kCopySlice) detail::ReadSequentially(in);
  // A read longer than the system reads ahead waits for its tail at every
  // block (fusefat reads ahead 128 KiB): a copy longer than the buffer keeps
  // each read within the window. A short copy is one read whatever its size.
  std::size_t largest = buffer.size();
  if (count > buffer.size()) {
    if (const std::size_t window = detail::ReadAheadWindow(in); window >= kSmallestBlock) {
      largest = std::min(largest, window);
    }
  }
  // A card that writes a few MB/s (fusefat writes as it is asked) would take a
  // second or more for a whole buffer: there the blocks shrink until each takes
  // about a tenth of a second, so the bar moves and a cancel is seen that soon.
  // A fast disk never takes that long and soon moves whole buffers.
  using Clock = std::chrono::steady_clock;
  constexpr auto kSlowBlock = std::chrono::milliseconds(100), kFastBlock = std::chrono::milliseconds(25);
  std::size_t& block_size = buffer.block_size;
  block_size = std::clamp(block_size, kSmallestBlock, largest);
  while (done < count) {
    const auto started = Clock::now();
    std::size_t block = static_cast<std::size_t>(std::min<std::uint64_t>(count - done, block_size));
    const unsigned char* bytes = buffer.data();
    Result<std::size_t> got = std::size_t{0};
    const auto& h = buffer.held;
    const bool held = h.count > 0 && h.file == in.fd() && h.offset == in_offset + done;
    if (held) {
      block = static_cast<std::size_t>(std::min<std::uint64_t>(count - done, h.count));
      bytes += h.at;
      got = block;
    } else {
      // The read takes the buffer's start: what was gathered there goes first.
      if (auto ok = WriteGathered(buffer, out, out_path); !ok) return ok;
      got = ReadAt(in, in_path, in_offset + done, buffer.data(), block);
    }
    const std::size_t held_at = h.at;
    buffer.held = {};
    if (!got) return got.error();
    const int fault = detail::Injected(detail::FaultSite::kCopySlice);
    if (fault > 0) {
      // Where a disk would fail a copy: EIO reading the input, ENOSPC or EFBIG writing the output.
      return fault == EIO ? detail::ReadFailed(in_path, in_offset + done, fault)
                          : detail::WriteFailed(out_path, fault);
    }
    if (got.value() == 0 || fault == detail::kShortCopy) {
      return MakeError(Reason::kEndedEarly, in_path, {.present = done, .needed = count});
    }
    auto& g = buffer.gathered;
    if (held && g.at + g.count == held_at && g.out_offset + g.count == out_offset + done) {
      g.count += got.value();
    } else if (auto wrote = WriteAt(out, out_path, out_offset + done, bytes, got.value()); !wrote) {
      return wrote.error();
    }
    done += got.value();
    const auto took = Clock::now() - started;
    if (took > kSlowBlock && block_size > kSmallestBlock) block_size /= 2;
    if (took < kFastBlock && got.value() == block && block == block_size && block_size < largest) block_size = std::min(block_size * 2, largest);
    // Per block, not per slice: on a slow card a slice takes seconds.
    if (progress && !progress(got.value())) return detail::Cancelled();
  }
  return Ok();
}

Status MakeRoomToGather(CopyBuffer& buffer, std::uint64_t out_offset, std::size_t samples, const FileHandle& out,
                        const std::string& out_path) {
  const auto& g = buffer.gathered;
  if (g.count > 0 && (g.out_offset + g.count != out_offset || g.at + g.count + samples > buffer.size())) {
    return WriteGathered(buffer, out, out_path);
  }
  return Ok();
}

Result<std::size_t> ReadHeadAndGather(const FileHandle& in, const std::string& in_path, unsigned char* head_bytes,
                                      std::size_t head, std::size_t samples, std::uint64_t out_offset,
                                      CopyBuffer& buffer) {
  buffer.held = {};
  auto& g = buffer.gathered;
  if (g.count == 0) g = {out_offset, 0, 0};
  const std::size_t at = g.at + g.count;
  if (at + samples > buffer.size()) return ReadAt(in, in_path, 0, head_bytes, head);
  auto got = ReadTwoAt(in, in_path, 0, head_bytes, head, buffer.data() + at, samples);
  if (got && got.value() == head + samples) buffer.held = {in.fd(), head, at, samples};
  return got;
}

Status WriteGathered(CopyBuffer& buffer, const FileHandle& out, const std::string& out_path) {
  auto& g = buffer.gathered;
  if (g.count == 0) return Ok();
  const auto at = g;
  g = {};
  return WriteAt(out, out_path, at.out_offset, buffer.data() + at.at, at.count);
}

}  // namespace corvane::disk
