// The fmt chunk's facts, as the file states them.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace corvane::wav {

struct WavFormat {
  std::uint16_t format_tag = 0;  // as stored: 0xFFFE for extensible
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;
  std::uint32_t byte_rate = 0;
  std::uint16_t block_align = 0;
  std::uint16_t bits_per_sample = 0;  // 0 when the fmt chunk stops before it
  bool extensible = false;
  std::uint16_t valid_bits = 0;
  std::uint32_t channel_mask = 0;
  std::array<unsigned char, 16> sub_format{};

  // The tag that says how samples are coded: the sub-format's for extensible files.
  std::uint16_t coding_tag() const;
  // Samples are whole frames of block_align bytes (PCM, float, A-law, µ-law),
  // so a frame count is bytes / block_align.
  bool is_frame_coded() const;
  // "00000001-0000-0010-8000-00aa00389b71"
  std::string sub_format_text() const;
  // The sub-format is one of the GUIDs that carry a plain format tag
  // (xxxxxxxx-0000-0010-8000-00aa00389b71); false for a plain fmt chunk.
  bool has_tag_sub_format() const;

  friend bool operator==(const WavFormat&, const WavFormat&) = default;
};

}  // namespace corvane::wav
