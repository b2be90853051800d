// The errors a copy gives, whichever layer saw them.
#include "disk/shared.h"

#include <cstring>

namespace corvane::disk::detail {

using wav::MakeError;
using wav::WavErrc;
using wav::WavError;
using wav::WavWhy;

std::string FormatBytes(std::uint64_t n) { return std::to_string(n) + " bytes"; }

// `offset` counts from the start of the file, not of the range: CopyRange passes `in_offset +
// done`, so a block starting 50 bytes into a range at 1000 reports 1050.
WavError ReadFailed(const std::string& path, std::uint64_t offset, int err) {
  return MakeError(WavErrc::kReadFailed, path,
                   "read failed at offset " + std::to_string(offset) + ": " + std::strerror(err),
                   {.why = WavWhy::kReadFailed, .sys_errno = err, .n1 = offset});
}

// `err` comes as an argument, so the text and `sys_errno` describe the same failure whatever errno
// holds by now.
WavError WriteFailed(const std::string& path, int err) {
  return MakeError(WavErrc::kWriteFailed, path, std::string("write failed: ") + std::strerror(err),
                   {.why = WavWhy::kWriteFailed, .sys_errno = err});
}

// Shares kWriteFailed with WriteFailed, so only `why` tells them apart. CheckSpace has already
// taken shared bytes off `needed`: 100 with 30 shared arrives as 70.
WavError NotEnoughSpace(const std::string& path, std::uint64_t needed, std::uint64_t free_bytes) {
  return MakeError(WavErrc::kWriteFailed, path,
                   "not enough free space: the output needs " + FormatBytes(needed) + ", " +
                       FormatBytes(free_bytes) + " are free",
                   {.why = WavWhy::kNotEnoughSpace, .n1 = needed, .n2 = free_bytes});
}

// CopyRange returns this after a block is written, so the output may hold part of the data.
WavError Cancelled() {
  return MakeError(WavErrc::kCancelled, "", "the merge was cancelled", {WavWhy::kCancelled});
}

}  // namespace corvane::disk::detail
