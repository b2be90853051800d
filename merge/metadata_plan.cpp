#include "merge/metadata_plan.h"

#include <algorithm>
#include <cstring>

#include "corvane_version.h"
#include "merge/chunk_fate.h"
#include "wav/bext.h"

namespace corvane::merge {
namespace {

using wav::Warning;
using wav::WarningWhy;

// A chunk's body as the file holds it, within `limit` bytes.
wav::Result<std::vector<unsigned char>> ReadBody(const disk::FileHandle& handle, const std::string& path,
                                                 const wav::ChunkLayout& layout, std::size_t i, std::uint64_t limit) {
  const wav::ChunkInfo& c = layout.chunks[i];
  const std::uint64_t present = std::min(c.size, layout.file_size - std::min(layout.file_size, c.body_offset()));
  std::vector<unsigned char> body(static_cast<std::size_t>(std::min(present, limit)));
  auto got = disk::ReadAt(handle, path, c.body_offset(), body.data(), body.size());
  if (!got) return got.error();
  body.resize(got.value());
  return body;
}

std::optional<std::size_t> FindChunk(const wav::ChunkLayout& layout, const char (&id)[5]) {
  for (std::size_t i = 0; i < layout.chunks.size(); ++i) {
    if (wav::IsId(layout.chunks[i].id, id)) return i;
  }
  return std::nullopt;
}

// Input i's PEAK entries, one per channel; empty where it has no whole PEAK chunk.
wav::Result<std::optional<std::vector<PeakEntry>>> ReadPeak(const std::string& path, const wav::WavInfo& info,
                                                           std::uint32_t& version, std::uint32_t& time) {
  const auto at = FindChunk(info.layout, "PEAK");
  if (!at) return std::optional<std::vector<PeakEntry>>{};
  const std::size_t channels = info.format.channels;
  const std::size_t want = kPeakHeaderSize + kPeakEntrySize * channels;
  if (info.layout.chunks[*at].size < want) return std::optional<std::vector<PeakEntry>>{};
  auto file = disk::OpenInput(path);
  if (!file) return file.error();
  auto body = ReadBody(file->handle, path, info.layout, *at, want);
  if (!body) return body.error();
  if (body->size() < want) return std::optional<std::vector<PeakEntry>>{};
  version = wav::ReadLe32(body->data());
  time = std::max(time, wav::ReadLe32(body->data() + 4));
  std::vector<PeakEntry> entries(channels);
  for (std::size_t ch = 0; ch < channels; ++ch) {
    const unsigned char* e = body->data() + kPeakHeaderSize + kPeakEntrySize * ch;
    std::copy_n(e, 4, entries[ch].value.begin());
    const std::uint32_t bits = wav::ReadLe32(e);
    float f = 0;
    std::memcpy(&f, &bits, sizeof f);
    entries[ch].magnitude = f < 0 ? -f : f;
    entries[ch].frame = wav::ReadLe32(e + 4);
  }
  return std::optional<std::vector<PeakEntry>>(std::move(entries));
}

}  // namespace

std::string JoinHistoryLine(const wav::WavFormat& f, std::size_t files, const std::string& version) {
  std::string line;
  if (f.coding_tag() == wav::kTagPcm) line += "A=PCM,";
  line += "F=" + std::to_string(f.sample_rate) + ",W=" + std::to_string(f.bits_per_sample) + ",";
  if (f.channels == 1) line += "M=mono,";
  if (f.channels == 2) line += "M=stereo,";
  return line + "T=Corvane " + version + ": joined " + std::to_string(files) + (files == 1 ? " file" : " files") + "\r\n";
}

std::vector<unsigned char> JoinedBext(std::vector<unsigned char> body, const std::string& line, bool& loudness_dropped) {
  loudness_dropped = false;
  if (wav::ReadLe16(body.data() + wav::kBextVersionAt) >= 2) {
    for (std::size_t i = 0; i < wav::kBextLoudnessCount; ++i) {
      unsigned char* v = body.data() + wav::kBextLoudnessAt + 2 * i;
      if (static_cast<std::int16_t>(wav::ReadLe16(v)) != wav::kLoudnessNotMeasured) loudness_dropped = true;
      v[0] = static_cast<unsigned char>(wav::kLoudnessNotMeasured & 0xFF);
      v[1] = static_cast<unsigned char>(wav::kLoudnessNotMeasured >> 8);
    }
  }
  // The history ends at its first NUL, where readers stop: writers pad it
  // with NULs, and some leave whatever their buffer held after that.
  const auto end = std::find(body.begin() + static_cast<std::ptrdiff_t>(wav::kBextFixedSize), body.end(), 0);
  body.erase(end, body.end());
  if (body.size() > wav::kBextFixedSize && !(body.size() >= wav::kBextFixedSize + 2 && body[body.size() - 2] == '\r' &&
                                             body.back() == '\n')) {
    body.push_back('\r');
    body.push_back('\n');
  }
  body.insert(body.end(), line.begin(), line.end());
  // An even body needs no pad byte, and may stay before the samples in RF64.
  if (body.size() & 1) body.push_back(0);
  return body;
}

wav::Status PlanMetadata(const std::vector<std::string>& paths, const std::vector<wav::WavInfo>& inputs,
                         const std::vector<disk::InputFile>& files, const wav::Recording& first_recording,
                         MetadataPlan& plan, std::vector<Warning>& warnings) {
  const wav::ChunkLayout& first = inputs[0].layout;
  const std::string& path = paths[0];
  for (std::size_t i = 0; i < first.chunks.size(); ++i) {
    const wav::ChunkInfo& c = first.chunks[i];
    if (c.cut_off || i == first.data_index) continue;
    if (FateOf(c.id) == ChunkFate::kLeftOut) {
      warnings.push_back({.file = path, .why = WarningWhy::kChunkLeftOut, .id = wav::DescribeId(c.id)});
    }
  }
  // bext: only one that was read whole; a short or cut one is not trusted, and stays as it was.
  if (const auto at = FindChunk(first, "bext"); at && first_recording.bext && !first_recording.bext->history_cut) {
    auto body = ReadBody(files[0].handle, path, first, *at, first.chunks[*at].size);
    if (!body) return body.error();
    if (body->size() >= wav::kBextFixedSize) {
      bool dropped = false;
      plan.bext_body = JoinedBext(std::move(body.value()), JoinHistoryLine(inputs[0].format, paths.size(), CORVANE_VERSION_SHORT),
                                  dropped);
      plan.bext_chunk = *at;
      if (dropped) warnings.push_back({.file = path, .why = WarningWhy::kLoudnessNotMeasured});
    }
  }
  if (const auto at = FindChunk(first, "MD5 ")) {
    if (first.chunks[*at].size == kMd5Size && inputs[0].format.is_frame_coded()) {
      plan.md5_chunk = *at;
    } else {
      warnings.push_back({.file = path, .why = WarningWhy::kChunkLeftOut, .id = "MD5 "});
    }
  }
  if (const auto at = FindChunk(first, "PEAK")) {
    std::vector<std::vector<PeakEntry>> peaks;
    std::uint64_t start = 0;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      auto peak = ReadPeak(paths[i], inputs[i], plan.peak_version, plan.peak_time);
      if (!peak) return peak.error();
      const std::uint64_t frames = inputs[i].format.block_align ? inputs[i].data_bytes / inputs[i].format.block_align : 0;
      const bool fits = peak.value() && std::all_of(peak.value()->begin(), peak.value()->end(), [&](const PeakEntry& e) {
                          return start + e.frame <= wav::kMax32BitSize;
                        });
      if (!fits) {
        warnings.push_back({.file = paths[i], .why = WarningWhy::kPeakLeftOut});
        peaks.clear();
        break;
      }
      peaks.push_back(std::move(*peak.value()));
      start += frames;
    }
    if (!peaks.empty()) {
      plan.peak_chunk = *at;
      plan.peaks = std::move(peaks);
    }
  }
  return wav::Ok();
}

std::vector<unsigned char> PeakBody(const MetadataPlan& plan, const std::vector<std::uint64_t>& input_starts) {
  const std::size_t channels = plan.peaks.empty() ? 0 : plan.peaks[0].size();
  std::vector<unsigned char> body(kPeakHeaderSize + kPeakEntrySize * channels, 0);
  wav::WriteLe32(body.data(), plan.peak_version);
  wav::WriteLe32(body.data() + 4, plan.peak_time);
  for (std::size_t ch = 0; ch < channels; ++ch) {
    std::optional<std::size_t> best;
    for (std::size_t i = 0; i < plan.peaks.size() && i < input_starts.size(); ++i) {
      if (!best || plan.peaks[i][ch].magnitude > plan.peaks[*best][ch].magnitude) best = i;
    }
    if (!best) continue;
    const PeakEntry& e = plan.peaks[*best][ch];
    unsigned char* out = body.data() + kPeakHeaderSize + kPeakEntrySize * ch;
    std::copy(e.value.begin(), e.value.end(), out);
    wav::WriteLe32(out + 4, static_cast<std::uint32_t>(std::min<std::uint64_t>(input_starts[*best] + e.frame, wav::kMax32BitSize)));
  }
  return body;
}

}  // namespace corvane::merge
