// An open file as the format's byte source, and the facts of a file read
// through it. Beside the file layer: the format itself opens nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "wav/byte_source.h"
#include "wav/file_layer.h"
#include "wav/wav_info.h"

namespace corvane::wav {

// Reads inside the file's first 4 KiB are served from one read of them: most
// files keep every chunk header there, so a walk costs one read, not one per
// chunk. The file outlives the source.
class FileSource final : public ByteSource {
 public:
  FileSource(const FileHandle& file, std::uint64_t size, const std::string& path)
      : file_(file), size_(size), path_(path) {}
  FileSource(const InputFile& file, const std::string& path) : FileSource(file.handle, file.size, path) {}

  Result<std::size_t> ReadAt(std::uint64_t offset, void* buffer, std::size_t count) const override;
  std::uint64_t size() const override { return size_; }

 private:
  static constexpr std::uint64_t kHeadBytes = 4096;
  const FileHandle& file_;
  std::uint64_t size_;
  std::string path_;  // for a failed read's reason
  mutable std::vector<unsigned char> head_;
  mutable bool head_read_ = false;
};

// The facts of an open file: one walk, the format checked, the merge bytes bounded.
Result<WavInfo> InspectWav(const InputFile& file, const std::string& path);

}  // namespace corvane::wav
