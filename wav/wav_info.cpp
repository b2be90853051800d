#include "wav/wav_info.h"

#include <cstdio>
#include <optional>

namespace corvane::wav {

std::uint16_t WavFormat::coding_tag() const {
  return extensible ? ReadLe16(sub_format.data()) : format_tag;
}

bool WavFormat::is_frame_coded() const {
  const std::uint16_t t = coding_tag();
  return t == kTagPcm || t == kTagIeeeFloat || t == kTagAlaw || t == kTagMulaw;
}

std::string WavFormat::sub_format_text() const {
  const unsigned char* g = sub_format.data();
  char s[40];
  std::snprintf(s, sizeof s, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", ReadLe32(g),
                ReadLe16(g + 4), ReadLe16(g + 6), g[8], g[9], g[10], g[11], g[12], g[13], g[14],
                g[15]);
  return s;
}

namespace {

// Readers of PCM, float, A-law and µ-law play channels × whole bytes per sample, whatever
// the block align says; a merge cuts each input to whole blocks. An align that
// cannot hold one sample per channel, or splits a sample between channels,
// would shift every later input by the difference. A wider container (24 bits
// in 4 bytes) holds the samples and is joined by its own blocks.
std::optional<std::string> CheckSampleLayout(const WavFormat& f) {
  if (!f.is_frame_coded()) return std::nullopt;
  auto n = [](auto v) { return std::to_string(v); };
  if (f.block_align % f.channels != 0) {
    return "fmt chunk says a block align of " + n(f.block_align) + " bytes, which is not a whole multiple of its " +
           n(f.channels) + " channels";
  }
  const std::uint32_t needed = std::uint32_t{f.channels} * ((f.bits_per_sample + 7u) / 8u);
  if (f.block_align < needed) {
    return "fmt chunk says a block align of " + n(f.block_align) + " bytes, but " + n(f.channels) +
           " channels of " + n(f.bits_per_sample) + " bits need " + n(needed);
  }
  if (f.extensible && f.valid_bits > f.bits_per_sample) {
    return "fmt chunk says " + n(f.valid_bits) + " valid bits, more than the " + n(f.bits_per_sample) +
           " bits per sample that hold them";
  }
  return std::nullopt;
}

}  // namespace

Result<WavFormat> ParseFormat(const std::vector<unsigned char>& body, std::uint64_t declared_size,
                              const std::string& path) {
  if (declared_size < kFmtMinSize || body.size() < kFmtMinSize) {
    return MakeError(WavErrc::kBadFormat, path,
                     "fmt chunk is " + std::to_string(declared_size) + " bytes; at least 14 are needed");
  }
  const unsigned char* b = body.data();
  WavFormat f;
  f.format_tag = ReadLe16(b);
  f.channels = ReadLe16(b + 2);
  f.sample_rate = ReadLe32(b + 4);
  f.byte_rate = ReadLe32(b + 8);
  f.block_align = ReadLe16(b + 12);
  // A 14-byte body (the old WAVEFORMAT) has no bits field.
  f.bits_per_sample = body.size() >= kFmtPcmSize ? ReadLe16(b + 14) : 0;
  if (f.channels == 0) return MakeError(WavErrc::kBadFormat, path, "fmt chunk says 0 channels");
  if (f.block_align == 0) {
    return MakeError(WavErrc::kBadFormat, path, "fmt chunk says a block align of 0 bytes per frame");
  }
  if (f.format_tag == kTagExtensible) {
    if (body.size() < kFmtExtensibleSize) {
      return MakeError(WavErrc::kBadFormat, path,
                       "extensible fmt chunk is " + std::to_string(declared_size) +
                           " bytes; 40 are needed for its sub-format");
    }
    f.extensible = true;
    f.valid_bits = ReadLe16(b + 18);
    f.channel_mask = ReadLe32(b + 20);
    std::copy(b + 24, b + 40, f.sub_format.begin());
  }
  if (auto bad = CheckSampleLayout(f)) return MakeError(WavErrc::kBadFormat, path, *bad);
  return f;
}

Result<WavInfo> InspectWav(const InputFile& file, const std::string& path) {
  auto layout = WalkChunks(file.handle, file.size, path);
  if (!layout) return layout.error();
  if (!layout->has_format) {
    return MakeError(WavErrc::kBadFormat, path, "has no format chunk before the data chunk");
  }
  auto format = ParseFormat(layout->format_body, layout->format_size, path);
  if (!format) return format.error();

  WavInfo info;
  info.format = format.value();
  info.data_offset = layout->data().offset;
  info.container = layout->container;
  info.data_declared = layout->ds64 ? layout->data().size : layout->data_size_field;
  // A placeholder size (streaming writers, crashed recorders) takes what the
  // file holds. A partial frame would shift every later channel, so it is left
  // out; MPEG streams are the exception: their block align does not describe
  // the stream, and their frames find their own sync.
  const std::uint64_t present = layout->data_present();
  const std::uint16_t tag = info.format.coding_tag();
  info.data_bytes = (tag == kTagMpeg || tag == kTagMpegLayer3)
                        ? present
                        : present - present % info.format.block_align;
  info.layout = std::move(layout.value());
  return info;
}

Result<WavInfo> ReadWavInfo(const std::string& path) {
  auto file = OpenInput(path);
  if (!file) return file.error();
  return InspectWav(file.value(), path);
}

std::optional<FormatDifference> CompareFormats(const WavFormat& a, const WavFormat& b) {
  auto num = [](auto v) { return std::to_string(v); };
  if (a.format_tag != b.format_tag) return FormatDifference{"format", num(a.format_tag), num(b.format_tag)};
  if (a.channels != b.channels) return FormatDifference{"channels", num(a.channels), num(b.channels)};
  if (a.sample_rate != b.sample_rate) {
    return FormatDifference{"sample rate", num(a.sample_rate), num(b.sample_rate)};
  }
  if (a.bits_per_sample != b.bits_per_sample) {
    return FormatDifference{"bits per sample", num(a.bits_per_sample), num(b.bits_per_sample)};
  }
  if (a.block_align != b.block_align) {
    return FormatDifference{"block align", num(a.block_align), num(b.block_align)};
  }
  if (a.extensible && b.extensible) {
    if (a.valid_bits != b.valid_bits) {
      return FormatDifference{"valid bits", num(a.valid_bits), num(b.valid_bits)};
    }
    if (a.sub_format != b.sub_format) {
      return FormatDifference{"sub-format", a.sub_format_text(), b.sub_format_text()};
    }
  }
  return std::nullopt;
}

}  // namespace corvane::wav
