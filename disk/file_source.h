// An open file as the format's byte source.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "disk/file.h"
#include "wav/byte_source.h"

namespace corvane::disk {

// Reads inside the file's first 4 KiB are served from one read of them: most
// files keep every chunk header there, so a walk costs one read, not one per
// chunk. The file outlives the source.
class FileSource final : public wav::ByteSource {
 public:
  static constexpr std::uint64_t kHeadBytes = 4096;

  FileSource(const FileHandle& file, std::uint64_t size, const std::string& path)
      : file_(file), size_(size), path_(path) {}
  FileSource(const InputFile& file, const std::string& path) : FileSource(file.handle, file.size, path) {}
  // With the file's first bytes already read by the caller (who keeps them
  // for as long as the source): the walk then reads nothing more of them.
  FileSource(const InputFile& file, const std::string& path, std::span<const unsigned char> head)
      : FileSource(file, path) {
    head_view_ = head;
    head_read_ = true;
  }

  wav::Result<std::size_t> ReadAt(std::uint64_t offset, void* buffer, std::size_t count) const override;
  std::uint64_t size() const override { return size_; }

 private:
  const FileHandle& file_;
  std::uint64_t size_;
  std::string path_;  // for a failed read's reason
  mutable std::vector<unsigned char> head_;
  mutable std::span<const unsigned char> head_view_;  // head_, or the caller's
  mutable bool head_read_ = false;
};

}  // namespace corvane::disk
