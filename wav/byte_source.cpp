/*
 * Serves reads from caller-held memory, cutting each request to the bytes left; the offset check
 * keeps that subtraction from wrapping.
 */
#include "wav/byte_source.h"

#include <algorithm>
#include <cstring>

namespace corvane::wav {

Result<std::size_t> MemorySource::ReadAt(std::uint64_t offset, void* buffer, std::size_t count) const {
  if (offset >= size_) return std::size_t{0};
  const std::size_t n = std::min(count, size_ - static_cast<std::size_t>(offset));
  if (n > 0) std::memcpy(buffer, data_ + offset, n);
  return n;
}

}  // namespace corvane::wav
