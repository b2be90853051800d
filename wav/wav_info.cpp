#include "wav/wav_info.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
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
std::optional<Failure> CheckSampleLayout(const WavFormat& f, const std::string& path) {
  if (!f.is_frame_coded()) return std::nullopt;
  if (f.block_align % f.channels != 0) {
    return MakeError(Reason::kBlockAlignSplitsChannels, path, {.block_align = f.block_align, .channels = f.channels});
  }
  const std::uint32_t needed = std::uint32_t{f.channels} * ((f.bits_per_sample + 7u) / 8u);
  if (f.block_align < needed) {
    return MakeError(Reason::kBlockAlignTooSmall, path,
                     {.block_align = f.block_align, .channels = f.channels, .bits = f.bits_per_sample,
                      .frame_bytes = needed});
  }
  if (f.extensible && f.valid_bits > f.bits_per_sample) {
    return MakeError(Reason::kValidBitsAboveContainer, path, {.bits = f.bits_per_sample, .valid_bits = f.valid_bits});
  }
  return std::nullopt;
}

}  // namespace

Result<WavFormat> ParseFormat(const std::vector<unsigned char>& body, std::uint64_t declared_size,
                              const std::string& path) {
  if (declared_size < kFmtMinSize || body.size() < kFmtMinSize) {
    return MakeError(Reason::kFmtTooShort, path, {.chunk_bytes = declared_size});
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
  if (f.channels == 0) return MakeError(Reason::kZeroChannels, path);
  if (f.block_align == 0) return MakeError(Reason::kZeroBlockAlign, path);
  if (f.format_tag == kTagExtensible) {
    if (body.size() < kFmtExtensibleSize) {
      return MakeError(Reason::kExtensibleTooShort, path, {.chunk_bytes = declared_size});
    }
    f.extensible = true;
    f.valid_bits = ReadLe16(b + 18);
    f.channel_mask = ReadLe32(b + 20);
    std::copy(b + 24, b + 40, f.sub_format.begin());
  }
  if (auto bad = CheckSampleLayout(f, path)) return *bad;
  return f;
}

Result<WavInfo> InspectWav(const ByteSource& bytes, const std::string& path) {
  auto layout = WalkChunks(bytes, path);
  if (!layout) return layout.error();
  if (!layout->has_format) {
    return MakeError(Reason::kNoFormatChunk, path);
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
  info.data_present = present;
  info.data_size = layout->data_size;
  const std::uint16_t tag = info.format.coding_tag();
  info.data_bytes = (tag == kTagMpeg || tag == kTagMpegLayer3)
                        ? present
                        : present - present % info.format.block_align;
  info.layout = std::move(layout.value());
  return info;
}

std::optional<std::uint64_t> SampleCount(const WavInfo& info) {
  const WavFormat& f = info.format;
  if (f.is_frame_coded()) return info.data_bytes / f.block_align;
  if (info.layout.fact_samples) return *info.layout.fact_samples;
  // Both ADPCMs keep wSamplesPerBlock right after cbSize.
  constexpr std::size_t kSamplesPerBlockAt = 18;
  const std::uint16_t tag = f.coding_tag();
  const auto& body = info.layout.format_body;
  if ((tag == kTagImaAdpcm || tag == kTagMsAdpcm) && body.size() >= kSamplesPerBlockAt + 2 &&
      ReadLe16(body.data() + 16) >= 2) {
    const std::uint16_t per_block = ReadLe16(body.data() + kSamplesPerBlockAt);
    if (per_block > 0) return info.data_bytes / f.block_align * per_block;
  }
  return std::nullopt;
}

std::optional<std::uint64_t> Milliseconds(std::uint64_t frames, std::uint32_t sample_rate) {
  if (sample_rate == 0) return std::nullopt;
  // Whole seconds apart, so that no product leaves 64 bits.
  const std::uint64_t seconds = frames / sample_rate, rest = frames % sample_rate;
  if (seconds > (~0ull - 1000) / 1000) return std::nullopt;
  return seconds * 1000 + (rest * 1000 + sample_rate / 2) / sample_rate;
}

namespace {

// The plain tag whose samples an extensible chunk holds in the same layout;
// nullopt for every other sub-format.
std::optional<std::uint16_t> PlainEquivalent(const WavFormat& f) {
  if (!f.extensible) return f.format_tag;
  if (!f.has_tag_sub_format()) return std::nullopt;
  const std::uint16_t t = f.coding_tag();
  if (t == kTagPcm || t == kTagIeeeFloat) return t;
  return std::nullopt;
}

std::uint16_t ValidBits(const WavFormat& f) { return f.extensible ? f.valid_bits : f.bits_per_sample; }

// The speakers a file names: an extensible chunk's mask, or what plain mono and
// stereo mean to every player.
std::uint32_t SpeakerMask(const WavFormat& f) {
  if (f.extensible) return f.channel_mask;
  if (f.channels == 1) return 0x4;
  if (f.channels == 2) return 0x3;
  return 0;
}

}  // namespace

bool WavFormat::has_tag_sub_format() const {
  static constexpr unsigned char kTail[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00,
                                              0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
  return extensible && std::equal(std::begin(kTail), std::end(kTail), sub_format.begin() + 4);
}

std::vector<FormatField> CompareFormats(const WavFormat& a, const WavFormat& b) {
  using F = FormatField;
  std::vector<FormatField> fields;
  // Two extensible chunks of the same unknown sub-format are compared field
  // by field below; a known one is compared as its plain tag.
  const auto pa = PlainEquivalent(a), pb = PlainEquivalent(b);
  const bool same_coding = (pa && pb) ? *pa == *pb
                                      : (!pa && !pb && a.format_tag == b.format_tag);
  if (!same_coding) fields.push_back(F::kFormat);
  const bool same_channels = a.channels == b.channels, same_bits = a.bits_per_sample == b.bits_per_sample;
  if (!same_channels) fields.push_back(F::kChannels);
  if (a.sample_rate != b.sample_rate) fields.push_back(F::kSampleRate);
  if (!same_bits) fields.push_back(F::kBitsPerSample);
  // Other channels or bits make another frame, and other speakers: no news.
  if (same_channels && same_bits && a.block_align != b.block_align) fields.push_back(F::kBlockAlign);
  if (same_bits && ValidBits(a) != ValidBits(b)) fields.push_back(F::kValidBits);
  // Same count, other speakers: the second part would play on the wrong ones.
  if (same_channels && SpeakerMask(a) != SpeakerMask(b)) fields.push_back(F::kChannelMask);
  if (same_coding && a.extensible && b.extensible && a.sub_format != b.sub_format) fields.push_back(F::kSubFormat);
  return fields;
}

std::uint64_t FieldNumber(FormatField field, const WavFormat& f) {
  switch (field) {
    case FormatField::kChannels: return f.channels;
    case FormatField::kSampleRate: return f.sample_rate;
    case FormatField::kBitsPerSample: return f.bits_per_sample;
    case FormatField::kBlockAlign: return f.block_align;
    case FormatField::kValidBits: return ValidBits(f);
    case FormatField::kChannelMask: return SpeakerMask(f);
    case FormatField::kFormat:
    case FormatField::kSubFormat: break;
  }
  return 0;
}

}  // namespace corvane::wav
