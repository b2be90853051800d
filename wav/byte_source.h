// What the format reads through: bytes at an offset, and how many there are.
// The file is one source (beside the file layer), memory another, so the walk,
// the facts and the markers are tested and fuzzed without a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "wav/failure.h"

namespace corvane::wav {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Up to `count` bytes at `offset`; fewer only at the end. A failure names the
  // file and the offset.
  virtual Result<std::size_t> ReadAt(std::uint64_t offset, void* buffer, std::size_t count) const = 0;
  // The bytes there are, as the caller knew them when it began to read.
  virtual std::uint64_t size() const = 0;
};

// Bytes held by the caller, which outlive the source; reading never fails.
class MemorySource final : public ByteSource {
 public:
  MemorySource(const void* data, std::size_t size) : data_(static_cast<const unsigned char*>(data)), size_(size) {}
  explicit MemorySource(std::span<const unsigned char> bytes) : MemorySource(bytes.data(), bytes.size()) {}

  Result<std::size_t> ReadAt(std::uint64_t offset, void* buffer, std::size_t count) const override;
  std::uint64_t size() const override { return size_; }

 private:
  const unsigned char* data_;
  std::size_t size_;
};

}  // namespace corvane::wav
