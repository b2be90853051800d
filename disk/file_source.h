// An open file as the format's byte source.
#pragma once

#include <cstdint>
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
  FileSource(const FileHandle& file, std::uint64_t size, const std::string& path)
      : file_(file), size_(size), path_(path) {}
  FileSource(const InputFile& file, const std::string& path) : FileSource(file.handle, file.size, path) {}

  wav::Result<std::size_t> ReadAt(std::uint64_t offset, void* buffer, std::size_t count) const override;
  std::uint64_t size() const override { return size_; }

 private:
  static constexpr std::uint64_t kHeadBytes = 4096;
  const FileHandle& file_;
  std::uint64_t size_;
  std::string path_;  // for a failed read's reason
  mutable std::vector<unsigned char> head_;
  mutable bool head_read_ = false;
};

}  // namespace corvane::disk
