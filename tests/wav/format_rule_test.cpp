// The one rule that says whether two files' samples may follow one another:
// what it accepts across plain and extensible fmt chunks, what it refuses and
// in which words, and that it is an equivalence (the list may be in any order).
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/wav_builder.h"
#include "cli/error_words.h"
#include "wav/wav_info.h"

namespace corvane::wav {
namespace {

using test::Bytes;
using test::Format;
using cli::ErrorWords;

WavFormat Parse(const Bytes& body) {
  auto f = ParseFormat(body, body.size(), "x.wav");
  EXPECT_TRUE(f.ok()) << ErrorWords(f.error());
  return f.ok() ? f.value() : WavFormat{};
}

WavFormat Plain(std::uint16_t tag, std::uint16_t channels, std::uint16_t bits,
                std::optional<std::uint16_t> align = std::nullopt) {
  return Parse(test::FmtBody(Format(tag, channels, 48000, bits, align)));
}

WavFormat Ext(std::uint16_t sub, std::uint16_t channels, std::uint16_t bits, std::uint16_t valid,
              std::uint32_t mask, std::optional<std::uint16_t> align = std::nullopt) {
  return Parse(test::ExtensibleFmtBody(Format(0xFFFE, channels, 48000, bits, align), valid, mask, sub));
}

WavFormat OtherGuid(std::uint16_t channels, std::uint16_t bits) {
  // The ambisonic B-format PCM GUID: its first bytes say 1 too, but it is no plain tag.
  const std::array<unsigned char, 16> guid = {0x01, 0x00, 0x00, 0x00, 0x21, 0x07, 0xD3, 0x11,
                                              0x86, 0x44, 0xC8, 0xC1, 0xCA, 0x00, 0x00, 0x00};
  return Parse(test::ExtensibleFmtBody(Format(0xFFFE, channels, 48000, bits), bits, 0, 1, guid));
}

struct Case {
  const char* name;
  WavFormat first, other;
  std::vector<FormatField> fields;  // empty: the two may be joined
  // The first field's values, in the command line's words.
  const char* first_value;
  const char* other_value;
};

std::vector<Case> Cases() {
  return {
      {"extensible_pcm_24_beside_plain_pcm_24", Plain(1, 2, 24), Ext(1, 2, 24, 24, 0x3), {}, "", ""},
      {"plain_pcm_beside_extensible_pcm", Ext(1, 2, 16, 16, 0x3), Plain(1, 2, 16), {}, "", ""},
      {"extensible_float_beside_plain_float", Plain(3, 2, 32), Ext(3, 2, 32, 32, 0x3), {}, "", ""},
      {"mono_front_centre_is_plain_mono", Plain(1, 1, 24), Ext(1, 1, 24, 24, 0x4), {}, "", ""},
      {"six_channels_without_a_mask_either_side", Plain(1, 6, 16), Ext(1, 6, 16, 16, 0), {}, "", ""},
      // The example: the bit depth is what differs, in its own words.
      {"extensible_24_beside_plain_16", Plain(1, 2, 16), Ext(1, 2, 24, 24, 0x3), {FormatField::kBitsPerSample},
       "16", "24"},
      {"extensible_float_beside_plain_pcm", Plain(1, 2, 32), Ext(3, 2, 32, 32, 0x3), {FormatField::kFormat}, "PCM",
       "IEEE float (extensible)"},
      {"plain_pcm_beside_plain_float", Plain(1, 2, 32), Plain(3, 2, 32), {FormatField::kFormat}, "PCM", "IEEE float"},
      {"extensible_a_law_is_not_joined_with_plain_a_law", Plain(6, 2, 8), Ext(6, 2, 8, 8, 0x3),
       {FormatField::kFormat}, "A-law", "A-law (extensible)"},
      {"an_unknown_sub_format_beside_plain_pcm", Plain(1, 4, 16), OtherGuid(4, 16), {FormatField::kFormat}, "PCM",
       "extensible 00000001-0721-11d3-8644-c8c1ca000000"},
      {"fewer_valid_bits_than_the_plain_file", Plain(1, 2, 24), Ext(1, 2, 24, 20, 0x3), {FormatField::kValidBits},
       "24", "20"},
      {"stereo_on_other_speakers", Plain(1, 2, 16), Ext(1, 2, 16, 16, 0x600), {FormatField::kChannelMask}, "0x3",
       "0x600"},
      {"stereo_without_a_mask_beside_plain_stereo", Plain(1, 2, 16), Ext(1, 2, 16, 16, 0),
       {FormatField::kChannelMask}, "0x3", "0x0"},
      {"a_wider_container", Plain(1, 2, 24, 8), Ext(1, 2, 24, 24, 0x3), {FormatField::kBlockAlign}, "8", "6"},
      {"channels_and_bits_but_not_what_follows_from_them", Plain(1, 2, 16), Ext(1, 1, 24, 24, 0x4),
       {FormatField::kChannels, FormatField::kBitsPerSample}, "2", "1"},
      // The example: every field is named, the first as ever first.
      {"rate_bits_and_channels_at_once", Parse(test::FmtBody(Format(1, 1, 48000, 24))),
       Parse(test::FmtBody(Format(1, 2, 44100, 16))),
       {FormatField::kChannels, FormatField::kSampleRate, FormatField::kBitsPerSample}, "1", "2"},
      {"two_extensible_sub_formats", Ext(1, 2, 32, 32, 0x3), Ext(3, 2, 32, 32, 0x3), {FormatField::kFormat},
       "PCM (extensible)", "IEEE float (extensible)"},
  };
}

class FormatRule : public testing::TestWithParam<Case> {};

TEST_P(FormatRule, JoinsWhatPlaysRightAndNamesWhatDiffers) {
  const Case& c = GetParam();
  const auto d = CompareFormats(c.first, c.other);
  const auto back = CompareFormats(c.other, c.first);
  EXPECT_EQ(d, c.fields);
  EXPECT_EQ(back, d);
  if (d.empty() || c.fields.empty()) return;
  EXPECT_EQ(cli::FieldValueWords(d.front(), c.first), c.first_value);
  EXPECT_EQ(cli::FieldValueWords(d.front(), c.other), c.other_value);
}

INSTANTIATE_TEST_SUITE_P(Cases, FormatRule, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<Case>& p) { return std::string(p.param.name); });

// Rows may be moved after the rule ran, and the engine compares each input
// with whichever came first: every format equal to a second must equal all
// that the second equals.
TEST(FormatRuleOrder, IsAnEquivalenceOverEveryFormatAbove) {
  std::vector<WavFormat> all;
  for (const Case& c : Cases()) {
    all.push_back(c.first);
    all.push_back(c.other);
  }
  auto same = [](const WavFormat& a, const WavFormat& b) { return CompareFormats(a, b).empty(); };
  for (const auto& a : all) {
    EXPECT_TRUE(same(a, a));
    for (const auto& b : all) {
      EXPECT_EQ(same(a, b), same(b, a));
      if (!same(a, b)) continue;
      for (const auto& c : all) EXPECT_EQ(same(b, c), same(a, c));
    }
  }
}

TEST(FormatWords, SayTheTagsAUserMeets) {
  auto words = [](const WavFormat& f) { return cli::FieldValueWords(FormatField::kFormat, f); };
  EXPECT_EQ(words(Plain(1, 2, 16)), "PCM");
  EXPECT_EQ(words(Plain(7, 1, 8)), "mu-law");
  EXPECT_EQ(words(Ext(3, 2, 32, 32, 0x3)), "IEEE float (extensible)");
  EXPECT_EQ(words(Parse(test::FmtBody(Format(0x0161, 2, 48000, 16, 4)))), "353");
}

TEST(Milliseconds, RoundToTheNearestAndNeverOverflow) {
  EXPECT_EQ(Milliseconds(44100, 44100), 1000u);
  EXPECT_EQ(Milliseconds(22, 44100), 0u);    // 0.499 ms
  EXPECT_EQ(Milliseconds(23, 44100), 1u);    // 0.522 ms
  EXPECT_EQ(Milliseconds(3723 * 48000 + 24000, 48000), 3723500u);
  // A count whose product with 1000 leaves 64 bits, though the result fits.
  // 2^60 frames at 192 kHz: 2^60 / 192 ms = 2^54 / 3 = 6004799503160661.33 ms.
  EXPECT_EQ(Milliseconds(1ull << 60, 192000), 6004799503160661u);
  // One whose length in milliseconds does not fit at all: unknown, not wrapped.
  EXPECT_EQ(Milliseconds(~0ull, 1), std::nullopt);
  EXPECT_EQ(Milliseconds(1000, 0), std::nullopt);
}

}  // namespace
}  // namespace corvane::wav
