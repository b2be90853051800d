#include "fuzz/properties.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "cli/error_words.h"
#include "merge/facts.h"
#include "merge/recording.h"
#include "merge/writer.h"

namespace corvane::fuzz {
namespace {

std::string N(std::uint64_t v) { return std::to_string(v); }

// The `count` bytes at `offset`, or fewer where the file ends.
std::vector<unsigned char> ReadRange(const std::string& path, std::uint64_t offset, std::uint64_t count) {
  std::vector<unsigned char> bytes(static_cast<std::size_t>(count));
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened gives no bytes, which the merge check then sees as a difference
  // wherever it expected some.
  if (!in || !in.seekg(static_cast<std::streamoff>(offset))) return {};
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

// An error counts as size 0, so an output that is missing after a reported success fails the
// comparison with output_bytes.
std::uint64_t FileSize(const std::string& path) {
  std::error_code ec;
  const std::uint64_t size = std::filesystem::file_size(path, ec);
  return ec ? 0 : size;
}

// Our own walk finds nothing to doubt: every chunk whole, printable and
// padded, the last one ending where the file ends, the sizes in the header
// (or in ds64) telling the truth.
std::string CheckClean(const wav::WavInfo& out, std::uint64_t size) {
  const wav::ChunkLayout& l = out.layout;
  if (l.stop != wav::WalkStop::kEndOfFile) return "the output's walk stopped early";
  std::uint64_t at = wav::kRiffHeaderSize;
  for (const auto& c : l.chunks) {
    if (c.cut_off || c.pad_missing || !wav::IsPrintableId(c.id)) {
      return "the output's chunk \"" + wav::DescribeId(c.id) + "\" at " + N(c.offset) + " is not clean";
    }
    if (c.offset != at) return "the output's chunk at " + N(c.offset) + " should start at " + N(at);
    // The pad byte follows a body of odd size: a body of 5 bytes at 20 ends at 25, and the next
    // chunk must start at 26.
    at = c.body_offset() + c.size + (c.size & 1);
  }
  if (at != size) return "the output's chunks end at " + N(at) + ", the file at " + N(size);
  const std::uint64_t riff = wav::ReadLe32(l.riff_header.data() + 4);
  const std::uint64_t riff_size = l.ds64 ? l.ds64->riff_size : riff;
  // The RIFF size leaves out the first 8 bytes, the id and the size field itself. With a ds64
  // chunk the 64-bit figure there is the one tested.
  if (riff_size != size - 8) return "the output's RIFF size is " + N(riff_size) + ", not " + N(size - 8);
  if (out.data_declared != out.data_bytes) {
    return "the output's data chunk declares " + N(out.data_declared) + " bytes and holds " + N(out.data_bytes);
  }
  return "";
}

}  // namespace

std::string CheckWalk(const std::uint8_t* data, std::size_t size) {
  auto info = wav::InspectWav(wav::MemorySource(data, size), "walk.wav");
  if (!info) return info.error().why >= wav::Reason::kEnd ? "a refusal without a reason" : "";
  const wav::WavInfo& i = info.value();
  const wav::ChunkLayout& l = i.layout;
  if (l.chunks.size() > wav::kMaxChunks) return "more than kMaxChunks chunks";
  std::uint64_t next = wav::kRiffHeaderSize;
  for (const auto& c : l.chunks) {
    // Forward only, and inside the file: a header is read only where it fits.
    if (c.offset < next || c.offset + wav::kChunkHeaderSize > size) {
      return "chunk at " + N(c.offset) + " is behind " + N(next) + " or past the end";
    }
    if (c.cut_off != (c.size > size - c.body_offset())) return "chunk at " + N(c.offset) + " wrongly marked";
    if (c.cut_off) break;
    next = c.body_offset() + c.size;
  }
  if (i.data_offset + 8 + i.data_bytes > size) return "data bytes past the end of the file";
  // A placeholder's samples run to the end of the file, past what it declares.
  if (i.data_bytes > i.data_declared && i.data_size == wav::DataSize::kDeclared) return "more data bytes than declared";
  if (i.format.block_align == 0 || i.format.channels == 0) return "a format with no frames";
  const auto tag = i.format.coding_tag();
  if (tag != wav::kTagMpeg && tag != wav::kTagMpegLayer3 && i.data_bytes % i.format.block_align != 0) {
    return "a partial frame taken";
  }
  // What a recorder wrote is read within its bounds, or not at all.
  std::vector<wav::Warning> warnings;
  auto recording = merge::ReadRecording(wav::MemorySource(data, size), l, "walk.wav", warnings);
  if (!recording) return "a recording's chunks refused the file";
  if (const auto& b = recording->bext) {
    if (b->description.size() > 256 || b->originator.size() > 32 || b->origination_date.size() > 10 ||
        b->coding_history.size() > wav::kMaxCodingHistory) {
      return "a bext field past its width";
    }
  }
  return "";
}

std::string CheckMerge(const std::vector<std::string>& inputs, const std::string& output) {
  std::vector<unsigned char> expected;
  std::uint64_t inputs_size = 0;
  std::uint64_t missing_pads = 0;
  bool all_read = true;
  for (std::size_t k = 0; k < inputs.size(); ++k) {
    inputs_size += FileSize(inputs[k]);
    auto info = merge::ReadWavInfo(inputs[k]);
    if (!info) {
      all_read = false;
      continue;
    }
    const auto bytes = ReadRange(inputs[k], info->layout.data().body_offset(), info->data_bytes);
    expected.insert(expected.end(), bytes.begin(), bytes.end());
    if (k == 0) {
      missing_pads = static_cast<std::uint64_t>(std::count_if(
          info->layout.chunks.begin(), info->layout.chunks.end(), [](const auto& c) { return c.pad_missing; }));
    }
  }

  merge::MergeRequest request;
  request.inputs = inputs;
  request.output = output;
  auto result = merge::MergeWavFiles(request);
  if (!result) {
    if (std::error_code ec; std::filesystem::exists(output, ec)) return "a failed merge left an output: " + cli::ErrorWords(result.error());
    return "";
  }
  if (!all_read) return "a merge succeeded with an input that ReadWavInfo refuses";
  const std::uint64_t size = FileSize(output);
  if (size != result->output_bytes) return "output is " + N(size) + " bytes, the merge said " + N(result->output_bytes);
  const std::uint64_t bound = inputs_size + kHeaderAllowance + missing_pads;
  if (size > bound) return "output of " + N(size) + " bytes from inputs of " + N(inputs_size);
  auto out = merge::ReadWavInfo(output);
  if (!out) return "output unreadable: " + cli::ReasonWords(out.error());
  if (auto unclean = CheckClean(out.value(), size); !unclean.empty()) return unclean;
  if (out->data_bytes != expected.size() || result->data_bytes != expected.size()) {
    return "output holds " + N(out->data_bytes) + " data bytes, the inputs " + N(expected.size());
  }
  if (ReadRange(output, out->layout.data().body_offset(), out->data_bytes) != expected) {
    return "output's data bytes differ from the inputs'";
  }
  return "";
}

// For the bytes 00 02 00 AA BB CC, the first picks two files, the length 2 gives the first file AA
// BB, and the second takes CC.
std::vector<std::vector<unsigned char>> SplitMergeInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::vector<unsigned char>> files;
  if (size < 3) return files;
  const std::size_t count = 2 + data[0] % 2;
  std::size_t at = 1;
  for (std::size_t k = 0; k + 1 < count; ++k) {
    std::size_t len = 0;
    if (at + 2 <= size) len = data[at] | (static_cast<std::size_t>(data[at + 1]) << 8);
    // Both cuts keep the pointers inside data. With fewer than two bytes left for a length, len
    // stays 0 and at moves to the end, so this file and those after it are empty.
    at = std::min(at + 2, size);
    len = std::min(len, size - at);
    files.emplace_back(data + at, data + at + len);
    at += len;
  }
  files.emplace_back(data + at, data + size);
  return files;
}

// The result splits back into the same files only for two or three of them, with each but the last
// under 65536 bytes, as its length has 16 bits.
std::vector<unsigned char> JoinMergeInput(const std::vector<std::vector<unsigned char>>& files) {
  std::vector<unsigned char> out = {static_cast<unsigned char>(files.size() == 3 ? 1 : 0)};
  for (std::size_t k = 0; k < files.size(); ++k) {
    if (k + 1 < files.size()) {
      out.push_back(static_cast<unsigned char>(files[k].size()));
      out.push_back(static_cast<unsigned char>(files[k].size() >> 8));
    }
    out.insert(out.end(), files[k].begin(), files[k].end());
  }
  return out;
}

}  // namespace corvane::fuzz
