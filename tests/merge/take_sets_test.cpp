// The grouping of a card's files into takes, by time references first and
// by names only where there are none.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "merge/take_sets.h"

namespace corvane::merge {
namespace {

constexpr std::uint64_t kDay = 48000ull * 86400;

wav::WavFormat Mono24() {
  wav::WavFormat f;
  f.format_tag = 1;
  f.channels = 1;
  f.sample_rate = 48000;
  f.bits_per_sample = 24;
  f.block_align = 3;
  f.byte_rate = 144000;
  return f;
}

SetPiece Timed(const std::string& path, std::uint64_t tr, std::uint64_t frames = 1000, const std::string& take = "") {
  return {.path = path, .format = Mono24(), .timing = {.time_reference = tr, .day = {}, .rate = 48000, .frames = frames},
          .family = "", .scene = "", .take = take};
}

SetPiece Untimed(const std::string& path) {
  return {.path = path, .format = Mono24(), .timing = {.time_reference = {}, .day = {}, .rate = 48000, .frames = 10},
          .family = "", .scene = "", .take = ""};
}

struct Want {
  std::vector<std::size_t> pieces;
  bool proven;
  std::string name;
  bool operator==(const Take& t) const { return pieces == t.pieces && proven == t.proven && name == t.name; }
};

std::string Describe(const Take& t) {
  std::string s = t.name + (t.proven ? " proven [" : " unproven [");
  for (auto i : t.pieces) s += std::to_string(i) + " ";
  return s + "]";
}

TEST(TakeSets, GroupTakes) {
  SetPiece other_format = Timed("/c/S01T03_03.wav", 2000);
  other_format.format.bits_per_sample = 16;
  other_format.format.block_align = 2;
  struct Case {
    const char* name;
    std::vector<SetPiece> pieces;
    std::vector<Want> takes;
  };
  const std::vector<Case> cases = {
      {"pieces given out of order make one take in recording order",
       {Timed("/c/S01T03_03.wav", 2000), Timed("/c/S01T03_01.wav", 0), Timed("/c/S01T03_02.wav", 1000)},
       {{{1, 2, 0}, true, "S01T03.wav"}}},
      {"a gap cuts a take in two",
       {Timed("/c/T_1.wav", 0), Timed("/c/T_2.wav", 1001)},
       {{{0}, false, "T_1.wav"}, {{1}, false, "T_2.wav"}}},
      {"an overlap too", {Timed("/c/T_1.wav", 0), Timed("/c/T_2.wav", 999)}, {{{0}, false, "T_1.wav"}, {{1}, false, "T_2.wav"}}},
      {"over midnight",
       {Timed("/c/N_2.wav", 500), Timed("/c/N_1.wav", kDay - 500)},
       {{{1, 0}, true, "N.wav"}}},
      {"two tracks recorded at once keep to their own names",
       {Timed("/c/A101_1_1.wav", 0), Timed("/c/A101_2_1.wav", 0), Timed("/c/A101_2_2.wav", 1000),
        Timed("/c/A101_1_2.wav", 1000)},
       {{{0, 3}, true, "A101_1.wav"}, {{1, 2}, true, "A101_2.wav"}}},
      {"copies of one take in two folders keep to their folders",
       {Timed("/c/a/t_1.wav", 0), Timed("/c/b/t_1.wav", 0), Timed("/c/b/t_2.wav", 1000), Timed("/c/a/t_2.wav", 1000)},
       {{{0, 3}, true, "t_1.wav"}, {{1, 2}, true, "t_1-2.wav"}}},
      {"takes the iXML names apart stay apart", {Timed("/c/x_1.wav", 0, 1000, "1"), Timed("/c/x_2.wav", 1000, 1000, "2")},
       {{{0}, false, "x_1.wav"}, {{1}, false, "x_2.wav"}}},
      {"another format is another take", {Timed("/c/S01T03_02.wav", 1000), other_format},
       {{{0}, false, "S01T03_02.wav"}, {{1}, false, "S01T03_03.wav"}}},
      {"untimed files by their counters, unproven",
       {Untimed("/c/take_10.wav"), Untimed("/c/take_2.wav"), Untimed("/c/take_1.wav"), Untimed("/d/take_3.wav"),
        Untimed("/c/lone.wav")},
       // Two takes of one name in two folders: each named after its whole first piece.
       {{{2, 1, 0}, false, "take_1.wav"}, {{3}, false, "take_3.wav"}, {{4}, false, "lone.wav"}}},
      {"one name in two folders, first pieces alike: a number tells them apart",
       {Untimed("/c/t_1.wav"), Untimed("/c/t_2.wav"), Untimed("/d/t_1.wav"), Untimed("/d/t_2.wav")},
       {{{0, 1}, false, "t_1.wav"}, {{2, 3}, false, "t_1-2.wav"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Take> got = GroupTakes(c.pieces);
    ASSERT_EQ(got.size(), c.takes.size());
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_TRUE(c.takes[i] == got[i]) << Describe(got[i]);
  }
}

TEST(TakeSets, NamesInSequence) {
  EXPECT_TRUE(NamedInSequence("/c/S01T03_01.wav", "/c/S01T03_02.wav"));
  EXPECT_TRUE(NamedInSequence("/c/take-9.wav", "/c/take-10.wav"));
  // Digits with no separator are a name, not a counter (Zoom's ZOOM0001, ZOOM0002 are two takes).
  EXPECT_FALSE(NamedInSequence("/c/ZOOM0001.wav", "/c/ZOOM0002.wav"));
  EXPECT_EQ(TakeStem("/c/S01T03.wav"), "S01T03");
  EXPECT_FALSE(NamedInSequence("/c/S01T03_01.wav", "/c/S01T03_03.wav"));
  EXPECT_FALSE(NamedInSequence("/c/S01T03_01.wav", "/d/S01T03_02.wav"));
  EXPECT_FALSE(NamedInSequence("/c/a_1.wav", "/c/b_2.wav"));
  EXPECT_EQ(TakeStem("/c/S01T03_01.WAV"), "S01T03");
  EXPECT_EQ(TakeStem("/c/0001.wav"), "0001");
}

}  // namespace
}  // namespace corvane::merge
