// The output's layout is one description: the chunks the plan counted, in
// its order and sizes, are the chunks the writer wrote, and the length the
// plan promised is the file's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/error_words.h"
#include "merge/writer.h"
#include "tests/support/wav_builder.h"
#include "tests/support/checks.h"

namespace corvane::merge {
namespace {

using namespace wav;

using test::Bytes;
using test::Pattern;
using test::WavBuilder;
using cli::ErrorWords;

const test::Format kS16{};

// One cue point at frame 1 (id 1), as most writers lay it out.
Bytes OnePoint() {
  return {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 'd', 'a', 't', 'a', 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0};
}

// The plan's layout as the test checks describe a walked file:
// "fmt @12+16 data@36+16".
std::string Describe(const OutputLayout& layout) {
  std::string s;
  for (const Piece& p : layout.pieces) {
    if (p.kind == PieceKind::kHeader) continue;
    if (!s.empty()) s += ' ';
    s += DescribeId(p.id) + "@" + std::to_string(p.offset) + "+" + std::to_string(p.size);
  }
  return s;
}

struct LayoutRow {
  const char* name;
  std::vector<WavBuilder> inputs;
  Rf64Mode rf64;
  const char* container;  // the header's first four bytes
  const char* chunks;     // as written
};

class Layout : public testing::TestWithParam<LayoutRow> {
 protected:
  test::TempDir dir_;
};

TEST_P(Layout, PlannedIsWritten) {
  const LayoutRow& row = GetParam();
  std::vector<std::string> inputs;
  for (std::size_t i = 0; i < row.inputs.size(); ++i) {
    inputs.push_back(dir_ / ("in" + std::to_string(i) + ".wav"));
    row.inputs[i].WriteTo(inputs.back());
  }
  const std::string out = dir_ / "out.wav";
  auto plan = PlanMerge({inputs, out, false, row.rf64});
  ASSERT_TRUE(plan.ok()) << ErrorWords(plan.error());
  const std::string planned = Describe(plan->layout);
  const std::uint64_t promised = plan->output_bytes;
  EXPECT_EQ(planned, row.chunks);
  auto merged = RunMerge(std::move(plan.value()));
  ASSERT_TRUE(merged.ok()) << ErrorWords(merged.error());
  const auto walked = test::WalksCleanly(out);
  ASSERT_TRUE(walked) << walked.message();
  // Blocks shared with an input (XFS, btrfs) bring a JUNK chunk that only the
  // open output can size; the folder of the tests shares none.
  EXPECT_EQ(walked.message(), planned);
  const Bytes bytes = test::ReadAll(out);
  EXPECT_EQ(bytes.size(), promised);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), row.container);
}

INSTANTIATE_TEST_SUITE_P(
    Wav, Layout,
    testing::Values(
        LayoutRow{"plain", {WavBuilder().Fmt(kS16).Data(Pattern(16, 1)), WavBuilder().Fmt(kS16).Data(Pattern(8, 2))},
                  Rf64Mode::kAuto, "RIFF", "fmt @12+16 data@36+24"},
        // Padded in the output also where the first file's writer left the pad out.
        LayoutRow{"odd_chunk_and_fmt_by_three_bytes",
                  {WavBuilder()
                       .Chunk(std::string_view("fmt\0", 4), test::FmtBody(kS16))
                       .Chunk("bext", Pattern(3, 7), false)
                       .Data(Pattern(16, 1))
                       .Chunk("PEAK", Pattern(8, 3))
                       .Chunk("LIST", Bytes{'I', 'N', 'F', 'O'})},
                  Rf64Mode::kAuto, "RIFF", "fmt @12+16 bext@36+3 data@48+16 LIST@72+4"},
        LayoutRow{"merged_cue_in_the_first_files_place",
                  {WavBuilder().Fmt(kS16).Chunk("cue ", OnePoint()).Data(Pattern(16, 1)),
                   WavBuilder().Fmt(kS16).Data(Pattern(16, 2)).Chunk("cue ", OnePoint())},
                  Rf64Mode::kAuto, "RIFF", "fmt @12+16 cue @36+52 data@96+32"},
        LayoutRow{"merged_cue_last_where_the_first_file_had_none",
                  {WavBuilder().Fmt(kS16).Data(Pattern(16, 1)),
                   WavBuilder().Fmt(kS16).Data(Pattern(16, 2)).Chunk("cue ", OnePoint())},
                  Rf64Mode::kAuto, "RIFF", "fmt @12+16 data@36+32 cue @76+28"},
        LayoutRow{"rf64_asked_for", {WavBuilder().Fmt(kS16).Data(Pattern(16, 1))}, Rf64Mode::kAlways, "RF64",
                  "ds64@12+28 fmt @48+16 data@72+16"},
        // libsndfile's RF64 reader skips no pad byte: an odd chunk follows the data there.
        LayoutRow{"rf64_odd_chunk_after_the_data",
                  {WavBuilder()
                       .Fmt(kS16)
                       .Chunk("inst", Pattern(7, 4))
                       .Chunk("smpl", Pattern(4, 5))
                       .Data(Pattern(16, 1))
                       .Chunk("LIST", Bytes{'I', 'N', 'F', 'O'})},
                  Rf64Mode::kAlways, "RF64", "ds64@12+28 fmt @48+16 smpl@72+4 data@84+16 inst@108+7 LIST@124+4"},
        LayoutRow{"ds64_takes_the_reserved_junk",
                  {WavBuilder().Chunk("JUNK", Bytes(28, 0)).Fmt(kS16).Data(Pattern(16, 1))}, Rf64Mode::kAlways,
                  "RF64", "ds64@12+28 fmt @48+16 data@72+16"},
        LayoutRow{"reserved_junk_kept_in_a_plain_file",
                  {WavBuilder().Chunk("JUNK", Bytes(28, 0)).Fmt(kS16).Data(Pattern(16, 1))}, Rf64Mode::kAuto,
                  "RIFF", "JUNK@12+28 fmt @48+16 data@72+16"}),
    [](const testing::TestParamInfo<LayoutRow>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace corvane::merge
