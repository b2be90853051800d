#include "disk/file_source.h"

#include <algorithm>
#include <cstring>

namespace corvane::disk {

wav::Result<std::size_t> FileSource::ReadAt(std::uint64_t offset, void* buffer, std::size_t count) const {
  if (count == 0) return std::size_t{0};
  if (offset < kHeadBytes && count <= kHeadBytes - offset) {
    if (!head_read_) {
      head_.resize(static_cast<std::size_t>(std::min(size_, kHeadBytes)));
      auto got = disk::ReadAt(file_, path_, 0, head_.data(), head_.size());
      if (!got) return got.error();
      head_.resize(got.value());
      head_view_ = head_;
      head_read_ = true;
    }
    if (count <= head_view_.size() - std::min<std::uint64_t>(offset, head_view_.size())) {
      std::memcpy(buffer, head_view_.data() + offset, count);
      return count;
    }
  }
  // Past the head, or where the file was shorter than its size said.
  return disk::ReadAt(file_, path_, offset, buffer, count);
}

}  // namespace corvane::disk
