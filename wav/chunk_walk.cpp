#include "wav/chunk_walk.h"

#include <algorithm>

namespace corvane::wav {

std::string DescribeId(const FourCC& id) {
  if (IsPrintableId(id)) return std::string(id.begin(), id.end());
  static constexpr char kHex[] = "0123456789abcdef";
  std::string s = "0x";
  for (char c : id) {
    auto b = static_cast<unsigned char>(c);
    s += kHex[b >> 4];
    s += kHex[b & 15];
  }
  return s;
}

std::uint64_t ChunkLayout::data_present() const {
  const ChunkInfo& d = data();
  const std::uint64_t available = file_size - std::min(file_size, d.body_offset());
  return std::min(d.size, available);
}

namespace {

Status CheckContainer(const unsigned char* h, std::size_t got, const std::string& path) {
  if (got == 0) return MakeError(WavErrc::kTruncated, path, "is empty");
  if (got < kRiffHeaderSize) {
    return MakeError(WavErrc::kTruncated, path,
                     "is " + std::to_string(got) + " bytes long; a WAV header needs 12");
  }
  const FourCC magic = ToFourCC(h);
  const FourCC form = ToFourCC(h + 8);
  if (IsId(magic, "RIFX")) {
    return MakeError(WavErrc::kNotRiffWave, path,
                     "is a big-endian RIFX file; only little-endian RIFF WAV files can be merged");
  }
  if (IsId(magic, "RF64") || IsId(magic, "BW64")) {
    return MakeError(WavErrc::kNotRiffWave, path,
                     std::string(IsId(magic, "RF64") ? "is an " : "is a ") + DescribeId(magic) +
                         " file (64-bit sizes); only RIFF WAV files up to 4 GiB can be merged");
  }
  if (!IsId(magic, "RIFF")) {
    return MakeError(WavErrc::kNotRiffWave, path,
                     "is not a WAV file: it starts with \"" + DescribeId(magic) + "\", not \"RIFF\"");
  }
  if (!IsId(form, "WAVE")) {
    return MakeError(WavErrc::kNotRiffWave, path,
                     "is a RIFF file of form \"" + DescribeId(form) + "\", not \"WAVE\"");
  }
  return Ok();
}

// Where the chunk after an odd-sized body starts. The RIFF rule puts a pad byte
// there, but some writers leave it out; when only the unpadded position holds a
// plausible chunk header, that writer is believed.
struct NextChunk {
  std::uint64_t offset;
  bool pad_missing;
};

Result<NextChunk> AfterOddChunk(const FileHandle& file, std::uint64_t body_end,
                                std::uint64_t file_size, const std::string& path) {
  unsigned char b[kChunkHeaderSize + 1] = {};
  auto got = ReadAt(file, path, body_end, b, sizeof b);
  if (!got) return got.error();
  auto plausible = [&](std::size_t at) {
    if (got.value() < at + kChunkHeaderSize) return false;
    return IsPrintableId(ToFourCC(b + at));
  };
  auto fits = [&](std::size_t at) {
    return body_end + at + kChunkHeaderSize + ReadLe32(b + at + 4) <= file_size;
  };
  const bool padded = plausible(1);
  const bool unpadded = plausible(0);
  if (unpadded && (!padded || (fits(0) && !fits(1)))) return NextChunk{body_end, true};
  return NextChunk{body_end + 1, false};
}

std::string NoDataReason(const ChunkLayout& layout, bool hit_limit) {
  if (layout.chunks.empty()) return "has no chunks after the RIFF header, so no data chunk";
  if (hit_limit) {
    return "has no data chunk in its first " + std::to_string(kMaxChunks) + " chunks";
  }
  std::vector<std::string> why;
  auto garbage = std::find_if(layout.chunks.begin(), layout.chunks.end(),
                              [](const ChunkInfo& c) { return !IsPrintableId(c.id); });
  if (garbage != layout.chunks.end()) {
    why.push_back("offset " + std::to_string(garbage->offset) +
                  " holds no chunk header (unreadable id " + DescribeId(garbage->id) + ")");
  }
  const ChunkInfo& last = layout.chunks.back();
  if (last.cut_off) {
    why.push_back("chunk \"" + DescribeId(last.id) + "\" at offset " + std::to_string(last.offset) +
                  " declares " + std::to_string(last.size) + " bytes, but the file ends " +
                  std::to_string(layout.file_size - std::min(layout.file_size, last.body_offset())) +
                  " bytes after its header");
  }
  std::string reason = "has no data chunk";
  for (std::size_t i = 0; i < why.size(); ++i) reason += (i == 0 ? ": " : "; ") + why[i];
  return reason;
}

}  // namespace

Result<ChunkLayout> WalkChunks(const FileHandle& file, std::uint64_t file_size,
                               const std::string& path) {
  ChunkLayout layout;
  layout.file_size = file_size;
  auto got = ReadAt(file, path, 0, layout.riff_header.data(), kRiffHeaderSize);
  if (!got) return got.error();
  if (auto ok = CheckContainer(layout.riff_header.data(), got.value(), path); !ok) return ok.error();

  bool found_data = false;
  bool hit_limit = false;
  std::uint64_t p = kRiffHeaderSize;
  // The RIFF size is not trusted: many writers get it wrong. The file's own
  // length bounds the walk.
  while (p + kChunkHeaderSize <= file_size) {
    if (layout.chunks.size() >= kMaxChunks) {
      hit_limit = true;
      break;
    }
    unsigned char h[kChunkHeaderSize];
    auto n = ReadAt(file, path, p, h, sizeof h);
    if (!n) return n.error();
    ChunkInfo c;
    c.id = ToFourCC(h);
    c.offset = p;
    c.size = ReadLe32(h + 4);
    const std::uint64_t body_end = c.body_offset() + c.size;  // 64-bit: cannot wrap
    c.cut_off = body_end > file_size;
    const std::uint64_t body_present = std::min(c.size, file_size - c.body_offset());

    if (!found_data && IsFormatId(c.id)) {
      // The last fmt chunk before the data chunk counts.
      layout.format_body.assign(static_cast<std::size_t>(std::min<std::uint64_t>(body_present, kFmtReadMax)), 0);
      auto r = ReadAt(file, path, c.body_offset(), layout.format_body.data(), layout.format_body.size());
      if (!r) return r.error();
      layout.format_size = c.size;
      layout.has_format = true;
    } else if (!found_data && IsDataId(c.id)) {
      found_data = true;
      layout.data_index = layout.chunks.size();
    } else if (IsId(c.id, "fact") && !layout.fact_samples && body_present >= 4) {
      unsigned char f[4];
      auto r = ReadAt(file, path, c.body_offset(), f, sizeof f);
      if (!r) return r.error();
      layout.fact_samples = ReadLe32(f);
    }
    layout.chunks.push_back(c);
    // Nothing can follow a chunk that runs past the end of the file. Past an
    // unreadable id after the samples the rest is guesswork (often zero fill);
    // before them the walk goes on by the size, as a reader that finds data must.
    if (c.cut_off || (found_data && !IsPrintableId(c.id))) break;

    if (c.size % 2 == 0) {
      p = body_end;
    } else {
      auto next = AfterOddChunk(file, body_end, file_size, path);
      if (!next) return next.error();
      layout.chunks.back().pad_missing = next->pad_missing;
      p = next->offset;
    }
  }
  if (!found_data) return MakeError(WavErrc::kNoData, path, NoDataReason(layout, hit_limit));
  return layout;
}

}  // namespace corvane::wav
