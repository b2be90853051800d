#include "tests/support/checks.h"

#include "cli/error_words.h"
#include "merge/facts.h"
#include "wav/wav_info.h"

using corvane::cli::ErrorWords;

namespace corvane::test {

std::optional<Bytes> DataChunkBytes(const Bytes& file) {
  std::size_t p = 12;
  while (p + 8 <= file.size()) {
    const std::uint32_t size = Le32(file, p + 4);
    if (file[p] == 'd' && file[p + 1] == 'a' && file[p + 2] == 't' && file[p + 3] == 'a') {
      if (p + 8 + size > file.size()) return std::nullopt;
      return Bytes(file.begin() + static_cast<std::ptrdiff_t>(p + 8),
                   file.begin() + static_cast<std::ptrdiff_t>(p + 8 + size));
    }
    p += 8 + size + (size & 1);
  }
  return std::nullopt;
}

std::string DescribeChunks(const wav::ChunkLayout& layout) {
  std::string s;
  for (const wav::ChunkInfo& c : layout.chunks) {
    if (!s.empty()) s += ' ';
    s += wav::DescribeId(c.id) + "@" + std::to_string(c.offset) + "+" + std::to_string(c.size);
    if (c.pad_missing) s += '*';
    if (c.cut_off) s += '~';
  }
  return s;
}

testing::AssertionResult WalksCleanly(const std::string& path) {
  auto info = merge::ReadWavInfo(path);
  if (!info) return testing::AssertionFailure() << ErrorWords(info.error());
  const wav::ChunkLayout& layout = info->layout;
  std::uint64_t end = wav::kRiffHeaderSize;
  for (const wav::ChunkInfo& c : layout.chunks) {
    if (c.offset != end || c.cut_off || c.pad_missing || !wav::IsPrintableId(c.id)) {
      return testing::AssertionFailure() << "chunks " << DescribeChunks(layout);
    }
    end = c.body_offset() + c.size + (c.size & 1);
  }
  if (end != layout.file_size) {
    return testing::AssertionFailure() << "chunks end at " << end << ", the file at " << layout.file_size;
  }
  const std::uint32_t riff = wav::ReadLe32(layout.riff_header.data() + 4);
  if (layout.container != wav::Container::kRiff) {
    // 64-bit: the 32-bit fields say "see ds64", and ds64 holds the truth.
    if (riff != 0xFFFFFFFFu || !layout.ds64 || layout.ds64->riff_size != layout.file_size - 8 ||
        layout.ds64->data_size != info->data_bytes) {
      return testing::AssertionFailure() << "64-bit sizes do not match a file of " << layout.file_size;
    }
  } else if (riff != layout.file_size - 8) {
    return testing::AssertionFailure() << "RIFF size " << riff << " for a file of " << layout.file_size;
  }
  if (info->data_declared != info->data_bytes) {
    return testing::AssertionFailure() << "data declares " << info->data_declared << ", holds "
                                       << info->data_bytes;
  }
  return testing::AssertionSuccess() << DescribeChunks(layout);
}

}  // namespace corvane::test
