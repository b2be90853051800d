// A file renamed .wav is named for what it is, by its first bytes; what looks
// like nothing known stays unnamed, and a real RIFF header is never sniffed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/wav_builder.h"
#include "wav/byte_source.h"
#include "wav/sniff.h"
#include "wav/wav_info.h"

namespace corvane::wav {
namespace {

struct SniffCase {
  const char* name;
  std::vector<unsigned char> head;
  LooksLike looks_like;
};

// Every byte of the literal, NULs included.
template <std::size_t N>
std::vector<unsigned char> Text(const char (&s)[N]) {
  return {s, s + N - 1};
}

std::vector<unsigned char> Wave64Head() {
  return {'r', 'i', 'f', 'f', 0x2E, 0x91, 0xCF, 0x11, 0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00};
}

class Sniff : public testing::TestWithParam<SniffCase> {};

TEST_P(Sniff, NamesTheFormatByItsMagic) {
  const SniffCase& c = GetParam();
  EXPECT_EQ(SniffFormat(c.head.data(), c.head.size()), c.looks_like);
  // The walk carries it in the reason, padded to a whole header.
  std::vector<unsigned char> file = c.head;
  file.resize(64, 0);
  MemorySource bytes(file);
  auto info = InspectWav(bytes, "x.wav");
  ASSERT_FALSE(info.ok());
  EXPECT_EQ(info.error().why, Reason::kNotRiff);
  EXPECT_EQ(info.error().detail().looks_like, c.looks_like);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, Sniff,
    testing::Values(SniffCase{"mp3_with_id3", Text("ID3\x03\x00\x00\x00\x00\x21\x76"), LooksLike::kMp3},
                    SniffCase{"mp3_frame_sync", {0xFF, 0xFB, 0x90, 0x64}, LooksLike::kMp3},
                    SniffCase{"mpeg2_layer2", {0xFF, 0xF4, 0x90, 0x64}, LooksLike::kMp3},
                    SniffCase{"aac_adts", {0xFF, 0xF1, 0x50, 0x80}, LooksLike::kAac},
                    SniffCase{"flac", Text("fLaC\x00\x00\x00\x22"), LooksLike::kFlac},
                    SniffCase{"ogg", Text("OggS\x00\x02"), LooksLike::kOgg},
                    SniffCase{"aiff", Text("FORM\x00\x00\x10\x00" "AIFF"), LooksLike::kAiff},
                    SniffCase{"aifc", Text("FORM\x00\x00\x10\x00" "AIFC"), LooksLike::kAiff},
                    SniffCase{"form_of_another_kind", Text("FORM\x00\x00\x10\x00" "8SVX"), LooksLike::kNothingKnown},
                    SniffCase{"m4a", Text("\x00\x00\x00\x20" "ftypM4A "), LooksLike::kMp4},
                    SniffCase{"caf", Text("caff\x00\x01\x00\x00"), LooksLike::kCaf},
                    SniffCase{"wave64", Wave64Head(), LooksLike::kWave64},
                    SniffCase{"riff_in_lower_case_alone", Text("riff\x00\x00\x00\x00WAVE"), LooksLike::kNothingKnown},
                    SniffCase{"a_lone_ff", {0xFF, 0x00, 0x00, 0x00}, LooksLike::kNothingKnown},
                    SniffCase{"text", Text("hello, world"), LooksLike::kNothingKnown}),
    [](const testing::TestParamInfo<SniffCase>& p) { return std::string(p.param.name); });

TEST(Sniff, FewBytesSayNothing) {
  const unsigned char id3[] = {'I', 'D'};
  EXPECT_EQ(SniffFormat(id3, sizeof id3), LooksLike::kNothingKnown);
  EXPECT_EQ(SniffFormat(nullptr, 0), LooksLike::kNothingKnown);
}

}  // namespace
}  // namespace corvane::wav
