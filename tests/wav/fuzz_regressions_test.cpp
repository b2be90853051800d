// Inputs on which a fuzz target once failed, kept in fuzz/regressions/<target>/
// and replayed with the same properties; and the crafted headers of the same
// kind, built here, through the merge properties.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/properties.h"
#include "tests/support/wav_builder.h"

namespace corvane::fuzz {
namespace {

using test::Bytes;
using test::Pattern;
using test::WavBuilder;

std::vector<std::string> Kept(const std::string& target) {
  const std::string dir = std::string(CORVANE_FUZZ_REGRESSIONS) + "/" + target;
  std::vector<std::string> paths;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
    const std::string name = e.path().filename().string();
    if (name != "README") paths.push_back(dir + "/" + name);
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

TEST(FuzzRegressions, WalkInputsKeepTheirProperties) {
  const auto kept = Kept("walk_fuzz");
  if (kept.empty()) GTEST_SKIP() << "fuzz/regressions/walk_fuzz holds no inputs";
  for (const auto& path : kept) {
    const Bytes bytes = test::ReadAll(path);
    EXPECT_EQ(CheckWalk(bytes.data(), bytes.size()), "") << path;
  }
}

TEST(FuzzRegressions, MergeInputsKeepTheirProperties) {
  const auto kept = Kept("merge_fuzz");
  if (kept.empty()) GTEST_SKIP() << "fuzz/regressions/merge_fuzz holds no inputs";
  for (const auto& path : kept) {
    const Bytes bytes = test::ReadAll(path);
    test::TempDir dir;
    std::vector<std::string> inputs;
    for (const auto& file : SplitMergeInput(bytes.data(), bytes.size())) {
      inputs.push_back(dir / ("in" + std::to_string(inputs.size()) + ".wav"));
      test::WriteFile(inputs.back(), file);
    }
    EXPECT_EQ(CheckMerge(inputs, dir / "out.wav"), "") << path;
  }
}

// A ds64 size that would wrap the walk back to an earlier chunk: each lap
// (one per "data" entry of the ds64 table) used to copy the chunks before the
// samples into the output again.
TEST(FuzzProperties, WrappingSizesGiveAnOutputNoLargerThanItsInputs) {
  const test::Format s16{};
  const auto huge = [](std::uint64_t back) { return 0 - back; };
  // ds64 with 8 table entries at 12, LIST of 1000 bytes, fmt, data: the
  // samples start at 12 + (8 + 28 + 8 * 12) + (8 + 1000) + (8 + 16) + 8.
  const std::uint64_t wrap_to_12 = huge(12 + 132 + 1008 + 24 + 8 - 12);
  const WavBuilder firsts[] = {
      WavBuilder("RF64", "WAVE", 0xFFFFFFFFu)
          .Chunk("ds64", test::Ds64Body(100, wrap_to_12, 4,
                                        std::vector<std::pair<std::string, std::uint64_t>>(8, {"data", wrap_to_12})))
          .Chunk("LIST", Pattern(1000, 1))
          .Fmt(s16)
          .Data(Pattern(16, 2), 0xFFFFFFFFu),
      WavBuilder("RF64", "WAVE", 0xFFFFFFFFu)
          .Chunk("ds64", test::Ds64Body(100, 16, 4, {{"LIST", huge(68)}}))
          .Fmt(s16)
          .Data(Pattern(16, 3), 0xFFFFFFFFu)
          .Chunk("LIST", Pattern(10, 4), true, 0xFFFFFFFFu),
  };
  for (const auto& first : firsts) {
    test::TempDir dir;
    first.WriteTo(dir / "a.wav");
    WavBuilder().Fmt(s16).Data(Pattern(40, 5)).WriteTo(dir / "b.wav");
    EXPECT_EQ(CheckMerge({dir / "a.wav", dir / "b.wav"}, dir / "out.wav"), "");
    const Bytes a = first.Build();
    EXPECT_EQ(CheckWalk(a.data(), a.size()), "");
  }
}

TEST(FuzzProperties, MergeInputSplitsAsItJoins) {
  const std::vector<Bytes> files = {Pattern(300, 1), Pattern(0, 2), Pattern(7, 3)};
  const Bytes joined = JoinMergeInput(files);
  EXPECT_EQ(SplitMergeInput(joined.data(), joined.size()), files);
  const Bytes two = JoinMergeInput({files[0], files[2]});
  EXPECT_EQ(SplitMergeInput(two.data(), two.size()), (std::vector<Bytes>{files[0], files[2]}));
}

}  // namespace
}  // namespace corvane::fuzz
