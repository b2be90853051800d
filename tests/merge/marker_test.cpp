// Markers through a join: each input's cue points at their place in the joined
// audio, read back by libsndfile and by our own reader; bounds on every count;
// the read-back check of the output.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <cctype>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "cli/error_words.h"
#include "disk/fault_door.h"
#include "disk/file.h"
#include "disk/file_source.h"
#include "merge/verify.h"
#include "merge/verify.h"
#include "merge/writer.h"
#include "merge/writer.h"
#include "tests/support/wav_builder.h"
#include "tests/support/checks.h"
#include "tests/support/sndfile_marks.h"

namespace corvane::merge {
namespace {

using namespace wav;
using disk::FileSource;
using disk::InjectedFaults;
using disk::OpenInput;
using disk::SetInjectedFaults;

using test::Bytes;
using test::Pattern;
using test::SfMark;
using test::WavBuilder;
using cli::ErrorWords;
using cli::ReasonWords;
using cli::WarningReasonWords;
using cli::WarningWords;

const test::Format kS16{};  // 4 bytes a frame

void Put32(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

struct Mark {
  std::uint32_t id;
  std::uint32_t frame;
  std::string label;  // no labl entry when empty
};

// A cue body as most writers lay it out: the frame in dwPosition and dwSampleOffset.
Bytes CueBody(const std::vector<Mark>& marks, std::optional<std::uint32_t> count = std::nullopt) {
  Bytes b;
  Put32(b, count.value_or(static_cast<std::uint32_t>(marks.size())));
  for (const Mark& m : marks) {
    Put32(b, m.id);
    Put32(b, m.frame);
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    Put32(b, 0);
    Put32(b, 0);
    Put32(b, m.frame);
  }
  return b;
}

void PutEntry(Bytes& b, const char* kind, const Bytes& body, std::optional<std::uint32_t> declared = {}) {
  b.insert(b.end(), kind, kind + 4);
  Put32(b, declared.value_or(static_cast<std::uint32_t>(body.size())));
  b.insert(b.end(), body.begin(), body.end());
  if (body.size() & 1) b.push_back(0);
}

Bytes Labelled(std::uint32_t id, const std::string& text) {
  Bytes body;
  Put32(body, id);
  body.insert(body.end(), text.begin(), text.end());
  body.push_back(0);
  return body;
}

Bytes AdtlBody(const std::vector<Mark>& marks) {
  Bytes b = {'a', 'd', 't', 'l'};
  for (const Mark& m : marks) {
    if (!m.label.empty()) PutEntry(b, "labl", Labelled(m.id, m.label));
  }
  return b;
}

// A PCM file of `frames` frames with those markers after its samples.
WavBuilder Marked(std::uint32_t frames, unsigned seed, const std::vector<Mark>& marks) {
  WavBuilder b;
  b.Fmt(kS16).Data(Pattern(frames * 4u, seed));
  if (!marks.empty()) b.Chunk("cue ", CueBody(marks)).Chunk("LIST", AdtlBody(marks));
  return b;
}

// Our own reader's view, labels from the adtl list.
std::vector<SfMark> OurMarks(const std::string& path, std::vector<Warning>* warnings = nullptr) {
  auto file = OpenInput(path);
  EXPECT_TRUE(file.ok());
  if (!file) return {};
  const FileSource bytes(file.value(), path);
  auto layout = WalkChunks(bytes, path);
  EXPECT_TRUE(layout.ok());
  if (!layout) return {};
  std::vector<Warning> local;
  auto set = ReadMarkers(bytes, layout.value(), path, warnings ? *warnings : local);
  EXPECT_TRUE(set.ok());
  std::vector<SfMark> marks;
  if (set) {
    const auto labels = PointLabels(set.value());
    for (const CuePoint& p : set->points) {
      const auto label = labels.find(p.id);
      marks.push_back({p.id, static_cast<std::uint32_t>(p.frame), label == labels.end() ? "" : label->second});
    }
  }
  return marks;
}

class Markers : public testing::Test {
 protected:
  std::string Put(const std::string& name, const WavBuilder& b) {
    const std::string path = dir_ / name;
    b.WriteTo(path);
    return path;
  }
  Result<MergeSummary> Run(std::vector<std::string> inputs, bool join_markers = false,
                           Rf64Mode rf64 = Rf64Mode::kAuto) {
    MergeRequest request{std::move(inputs), out_, false, rf64, join_markers};
    auto plan = PlanMerge(request);
    if (!plan) return plan.error();
    const std::uint64_t promised = plan->output_bytes;
    auto r = RunMerge(std::move(plan.value()));
    // The size promised before writing is the size written.
    if (r) {
      EXPECT_EQ(promised, test::ReadAll(out_).size());
    }
    return r;
  }
  // The output as both readers see it; they must agree, labels included
  // (libsndfile stops reading labels at the first entry of another kind, so
  // a merge that put a note first would show here), and it must walk cleanly.
  std::vector<SfMark> OutputMarks() {
    EXPECT_TRUE(test::WalksCleanly(out_));
    auto ours = OurMarks(out_);
    // Where libsndfile is not built (Windows), our reader's view alone.
    if (auto theirs = test::SndfileMarks(out_)) {
      EXPECT_EQ(*theirs, ours) << "libsndfile and our reader disagree";
    }
    return ours;
  }

  test::TempDir dir_;
  std::string out_ = dir_ / "out.wav";
};

TEST_F(Markers, ThreeInputsKeepTheirMarkersAtTheirPlace) {
  const auto a = Put("a.wav", Marked(100, 1, {{1, 0, "start"}, {2, 50, "middle"}}));
  // Its id 1 clashes with the first file's and is renumbered; id 7 is free.
  const auto b = Put("b.wav", Marked(200, 2, {{1, 10, "verse"}, {7, 200, "end of b"}}));
  const auto c = Put("c.wav", Marked(50, 3, {{2, 49, "last"}}));
  auto r = Run({a, b, c});
  ASSERT_TRUE(r.ok()) << ErrorWords(r.error());
  EXPECT_TRUE(r->warnings.empty());
  EXPECT_EQ(OutputMarks(), (std::vector<SfMark>{{1, 0, "start"},
                                                 {2, 50, "middle"},
                                                 {3, 110, "verse"},
                                                 {7, 300, "end of b"},
                                                 {4, 349, "last"}}));
  // The first file's marker chunks keep their place after the samples.
  const auto walk = test::WalksCleanly(out_);
  EXPECT_STREQ(walk.message(), "fmt @12+16 data@36+1400 cue @1444+124 LIST@1576+100");
}

TEST_F(Markers, FirstFileWithoutMarkersGetsChunksAfterTheData) {
  const auto a = Put("a.wav", WavBuilder().Fmt(kS16).Data(Pattern(40, 1)).Chunk("LIST", Bytes{'I', 'N', 'F', 'O'}));
  const auto b = Put("b.wav", Marked(5, 2, {{9, 4, "b9"}}));
  auto r = Run({a, b});
  ASSERT_TRUE(r.ok()) << ErrorWords(r.error());
  EXPECT_EQ(OutputMarks(), (std::vector<SfMark>{{9, 14, "b9"}}));
  EXPECT_STREQ(test::WalksCleanly(out_).message(), "fmt @12+16 data@36+60 LIST@104+4 cue @116+28 LIST@152+20");
}

// A first file with its markers before the samples, joined into a 64-bit
// file: the merged chunks take their place there, sized before any frame is known.
TEST_F(Markers, MarkersBeforeTheDataStayThereInRf64) {
  const std::vector<Mark> first = {{5, 3, "five"}};
  const auto a = Put("a.wav", WavBuilder().Fmt(kS16).Chunk("cue ", CueBody(first)).Chunk("LIST", AdtlBody(first))
                                  .Data(Pattern(40, 1)));
  const auto b = Put("b.wav", Marked(10, 2, {{5, 1, "b"}}));
  auto r = Run({a, b}, false, Rf64Mode::kAlways);
  ASSERT_TRUE(r.ok()) << ErrorWords(r.error());
  EXPECT_TRUE(test::WalksCleanly(out_));
  EXPECT_EQ(OurMarks(out_), (std::vector<SfMark>{{5, 3, "five"}, {6, 11, "b"}}));
}

struct LeftOutRow {
  const char* name;
  WavBuilder second;
  const char* warning;
  WarningWhy why;
  std::vector<SfMark> kept;
};

class LeftOut : public Markers, public testing::WithParamInterface<LeftOutRow> {};

// What a later input gets wrong is left out with a warning naming it; the
// merge and the other inputs' markers go on.
TEST_P(LeftOut, WithAWarningAndTheMergeGoesOn) {
  const LeftOutRow& row = GetParam();
  const auto a = Put("a.wav", Marked(10, 1, {{1, 2, "a"}}));
  const auto b = Put("b.wav", row.second);
  const auto c = Put("c.wav", Marked(10, 3, {{1, 5, "c"}}));
  auto r = Run({a, b, c});
  ASSERT_TRUE(r.ok()) << ErrorWords(r.error());
  ASSERT_EQ(r->warnings.size(), 1u);
  EXPECT_EQ(r->warnings[0].file, b);
  const std::string words = WarningReasonWords(r->warnings[0]);
  EXPECT_NE(words.find(row.warning), std::string::npos) << words;
  EXPECT_EQ(r->warnings[0].why, row.why);
  EXPECT_EQ(r->frames, 30u);
  EXPECT_EQ(OutputMarks(), row.kept);
}

Bytes Tail(const Bytes& body, std::size_t drop) { return Bytes(body.begin(), body.end() - static_cast<long>(drop)); }

INSTANTIATE_TEST_SUITE_P(
    Markers, LeftOut,
    testing::Values(
        LeftOutRow{"cue_claims_4G_points",
                   WavBuilder().Fmt(kS16).Data(Pattern(40, 2)).Chunk("cue ", CueBody({{1, 1, ""}}, 0xFFFFFFFFu)),
                   "claims 4294967295 points but holds 1", WarningWhy::kCuePointsPastBody, {{1, 2, "a"}, {2, 25, "c"}}},
        LeftOutRow{"cue_without_count", WavBuilder().Fmt(kS16).Data(Pattern(40, 2)).Chunk("cue ", Bytes{1, 0}),
                   "has no point count", WarningWhy::kCueWithoutCount, {{1, 2, "a"}, {2, 25, "c"}}},
        LeftOutRow{"point_past_its_file",
                   Marked(10, 2, {{1, 4, "in"}, {2, 11, "past"}}), "marker 2 at frame 11 lies past the file's 10 frames",
                   WarningWhy::kMarkerPastEnd, {{1, 2, "a"}, {2, 14, "in"}, {3, 25, "c"}}},
        // A label of a marker the file does not have would name another file's marker.
        LeftOutRow{"labels_naming_no_marker",
                   [] {
                     Bytes adtl = AdtlBody({{1, 4, "in"}});
                     PutEntry(adtl, "labl", Labelled(9, "nobody"));
                     PutEntry(adtl, "note", Labelled(8, "nobody either"));
                     return WavBuilder().Fmt(kS16).Data(Pattern(40, 2)).Chunk("cue ", CueBody({{1, 4, ""}}))
                         .Chunk("LIST", adtl);
                   }(),
                   "2 labels name no marker of this file", WarningWhy::kLabelsWithoutMarker,
                   {{1, 2, "a"}, {2, 14, "in"}, {3, 25, "c"}}},
        LeftOutRow{"label_runs_past_its_list",
                   [] {
                     Bytes adtl = {'a', 'd', 't', 'l'};
                     PutEntry(adtl, "labl", Labelled(1, "fits"));
                     PutEntry(adtl, "labl", Labelled(2, "does not"), 400);
                     return WavBuilder().Fmt(kS16).Data(Pattern(40, 2)).Chunk("cue ", CueBody({{1, 3, ""}, {2, 4, ""}}))
                         .Chunk("LIST", adtl);
                   }(),
                   "broken entry \"labl\" 400 bytes long", WarningWhy::kAdtlBrokenEntry,
                   {{1, 2, "a"}, {2, 13, ""}, {3, 14, ""}, {4, 25, "c"}}},
        LeftOutRow{"cue_cut_off_by_the_end_of_the_file",
                   [] {
                     Bytes whole = WavBuilder().Fmt(kS16).Data(Pattern(40, 2)).Chunk("cue ", CueBody({{1, 3, ""}, {2, 4, ""}})).Build();
                     return WavBuilder().Raw(Bytes(whole.begin() + 12, whole.end() - 10));
                   }(),
                   "claims 2 points but holds 1", WarningWhy::kCuePointsPastBody, {{1, 2, "a"}, {2, 25, "c"}}}),
    [](const testing::TestParamInfo<LeftOutRow>& i) { return std::string(i.param.name); });

// The first file's own broken cue chunk gives way to the merged one: never
// two cue chunks in one file.
TEST_F(Markers, BrokenCueOfTheFirstFileIsReplaced) {
  const auto a = Put("a.wav", WavBuilder().Fmt(kS16).Chunk("cue ", CueBody({{1, 1, ""}}, 3)).Data(Pattern(40, 1)));
  const auto b = Put("b.wav", Marked(10, 2, {{1, 4, "b"}}));
  auto r = Run({a, b});
  ASSERT_TRUE(r.ok()) << ErrorWords(r.error());
  ASSERT_EQ(r->warnings.size(), 1u);
  EXPECT_EQ(r->warnings[0].file, a);
  EXPECT_EQ(OutputMarks(), (std::vector<SfMark>{{1, 14, "b"}}));
  EXPECT_STREQ(test::WalksCleanly(out_).message(), "fmt @12+16 cue @36+28 data@72+80 LIST@160+18");
}

// A first file with regions and notes (as FL Studio and iZotope RX write
// them): every label of the merge comes before them, where libsndfile and
// FFmpeg, which stop at the first entry that is not a label, still see it.
TEST_F(Markers, LabelsComeFirstWhereEveryReaderSeesThem) {
  Bytes adtl = {'a', 'd', 't', 'l'};
  PutEntry(adtl, "labl", Labelled(1, "a1"));
  PutEntry(adtl, "note", Labelled(1, "a note"));
  Bytes region;
  for (std::uint32_t v : {2u, 3u, 0x206E6772u, 0u, 0u, 0u, 0u}) Put32(region, v);  // ltxt: id, length, "rgn "
  PutEntry(adtl, "ltxt", region);
  PutEntry(adtl, "labl", Labelled(2, "a2"));
  const auto a = Put("a.wav", WavBuilder().Fmt(kS16).Data(Pattern(40, 1)).Chunk("cue ", CueBody({{1, 0, ""}, {2, 5, ""}}))
                                  .Chunk("LIST", adtl));
  const auto b = Put("b.wav", Marked(10, 2, {{1, 3, "b1"}}));
  auto r = Run({a, b}, true);
  ASSERT_TRUE(r.ok()) << ErrorWords(r.error());
  EXPECT_TRUE(r->warnings.empty()) << WarningWords(r->warnings[0]);
  const std::vector<SfMark> want = {{1, 0, "a1"}, {2, 5, "a2"}, {3, 13, "b1"}, {4, 0, "a.wav"}, {5, 10, "b.wav"}};
  EXPECT_EQ(OutputMarks(), want);
  if (auto theirs = test::FfprobeMarks(out_)) {
    EXPECT_EQ(*theirs, want) << "FFmpeg reads other labels";
  }
  // The notes and regions are all still there, after the labels.
  const Bytes out = test::ReadAll(out_);
  const std::string text(out.begin(), out.end());
  const auto list = text.find("adtl");
  ASSERT_NE(list, std::string::npos);
  const std::vector<std::size_t> at = {text.find("labl", list), text.rfind("labl"), text.find("note", list),
                                       text.find("ltxt", list)};
  EXPECT_LT(at[1], at[2]);
  EXPECT_LT(at[2], at[3]);
}

// The first file's second label list names id 2, which no marker of its own
// has: the second file's renumbered marker must not take 2, or readers show
// that list's label for it.
TEST_F(Markers, RenumberedIdsAvoidWhatTheFirstFilesOtherListsName) {
  Bytes other = {'a', 'd', 't', 'l'};
  PutEntry(other, "labl", Labelled(2, "from the second list"));
  PutEntry(other, "note", Labelled(3, "and its note"));
  const auto a = Put("a.wav", Marked(10, 1, {{1, 2, "a1"}}).Chunk("LIST", other));
  const auto b = Put("b.wav", Marked(10, 2, {{1, 4, "b1"}}));
  auto r = Run({a, b});
  ASSERT_TRUE(r.ok()) << ErrorWords(r.error());
  const std::vector<SfMark> want = {{1, 2, "a1"}, {4, 14, "b1"}};
  EXPECT_EQ(OutputMarks(), want);
  if (auto theirs = test::FfprobeMarks(out_)) {
    EXPECT_EQ(*theirs, want) << "FFmpeg reads other labels";
  }
}

// One cue chunk in the output: the first file's second one is left out, and said so.
TEST_F(Markers, SecondCueChunkOfTheFirstFileIsLeftOutWithAWarning) {
  const auto a = Put("a.wav", Marked(10, 1, {{1, 2, "a1"}}).Chunk("cue ", CueBody({{5, 3, ""}})));
  const auto b = Put("b.wav", Marked(10, 2, {}));
  auto r = Run({a, b});
  ASSERT_TRUE(r.ok()) << ErrorWords(r.error());
  ASSERT_EQ(r->warnings.size(), 1u);
  EXPECT_EQ(r->warnings[0].file, a);
  EXPECT_EQ(r->warnings[0].why, WarningWhy::kSecondCueChunk);
  EXPECT_EQ(r->warnings[0].count, 1u);
  EXPECT_EQ(OutputMarks(), (std::vector<SfMark>{{1, 2, "a1"}}));
  EXPECT_STREQ(test::WalksCleanly(out_).message(), "fmt @12+16 data@36+80 cue @124+28 LIST@160+20");
}

// What the merge writes, its own reader takes back whole: markers past what a
// cue chunk may hold, and labels past what a list may hold, are left out and
// counted in one warning each.
TEST_F(Markers, NeverMoreMarkersThanItsReaderTakes) {
  std::vector<Mark> many;
  for (std::uint32_t i = 0; i < 30000; ++i) many.push_back({i + 1, i, ""});
  WavBuilder take;
  take.Fmt(kS16).Data(Pattern(30000 * 4, 1)).Chunk("cue ", CueBody(many));
  const auto a = Put("a.wav", take), b = Put("b.wav", take), c = Put("c.wav", take);
  auto r = Run({a, b, c}, true);
  ASSERT_TRUE(r.ok()) << ErrorWords(r.error());
  ASSERT_EQ(r->warnings.size(), 1u);
  EXPECT_EQ(r->warnings[0].why, WarningWhy::kTooManyMarkers);
  EXPECT_EQ(r->warnings[0].count, 90003u - kMaxCuePoints);
  const std::string words = WarningReasonWords(r->warnings[0]);
  EXPECT_NE(words.find("24467 markers are left out"), std::string::npos) << words;
  std::vector<Warning> read;
  EXPECT_EQ(OurMarks(out_, &read).size(), kMaxCuePoints);
  EXPECT_TRUE(read.empty()) << WarningWords(read[0]);
}

TEST_F(Markers, NeverALongerLabelListThanItsReaderTakes) {
  // Ten labels of 1 MiB each: two files' labels do not fit in one list.
  std::vector<Mark> marks;
  for (std::uint32_t i = 0; i < 10; ++i) marks.push_back({i + 1, i, std::string(1 << 20, static_cast<char>('a' + i))});
  const auto a = Put("a.wav", Marked(10, 1, marks));
  const auto b = Put("b.wav", Marked(10, 2, marks));
  auto r = Run({a, b});
  ASSERT_TRUE(r.ok()) << ErrorWords(r.error());
  ASSERT_EQ(r->warnings.size(), 1u);
  EXPECT_EQ(r->warnings[0].why, WarningWhy::kTooManyLabels);
  EXPECT_EQ(r->warnings[0].count, 5u);  // 15 MiB and a little fit in 16 MiB
  std::vector<Warning> read;
  const auto back = OurMarks(out_, &read);
  EXPECT_TRUE(read.empty()) << WarningWords(read[0]);
  ASSERT_EQ(back.size(), 20u);
  EXPECT_EQ(back[14].name, marks[4].label);
  EXPECT_EQ(back[15].name, "");
}

TEST_F(Markers, JoinMarkersNameEachInputAtItsFirstFrame) {
  const auto a = Put("intro.wav", Marked(10, 1, {{1, 5, "beat"}}));
  const auto b = Put("vers\xC3\xA9 \xff.wav", Marked(20, 2, {}));  // not UTF-8 at the end
  const auto c = Put("outro.wav", Marked(30, 3, {{1, 0, "c0"}}));
  auto r = Run({a, b, c}, true);
  ASSERT_TRUE(r.ok()) << ErrorWords(r.error());
  EXPECT_EQ(OutputMarks(), (std::vector<SfMark>{{1, 5, "beat"},
                                                 {2, 30, "c0"},
                                                 {3, 0, "intro.wav"},
                                                 {4, 10, "vers\xC3\xA9 \xEF\xBF\xBD.wav"},
                                                 {5, 30, "outro.wav"}}));
}

// Nothing to merge: no chunk appears, and the output is what it was before markers existed.
TEST_F(Markers, NoMarkersNoChunks) {
  const auto a = Put("a.wav", Marked(10, 1, {}));
  const auto b = Put("b.wav", Marked(10, 2, {}));
  auto r = Run({a, b});
  ASSERT_TRUE(r.ok()) << ErrorWords(r.error());
  EXPECT_STREQ(test::WalksCleanly(out_).message(), "fmt @12+16 data@36+80");
}

// Compressed blocks hold no frame positions to move: the first file's chunks as they are.
TEST_F(Markers, CompressedFormatsKeepTheFirstFilesChunks) {
  const test::Format adpcm{0x11, 1, 8000, 4, 256};
  const Bytes cue_a = CueBody({{1, 100, ""}});
  const auto a = Put("a.wav", WavBuilder().Fmt(adpcm, 20).Chunk("fact", {0xF9, 1, 0, 0}).Data(Pattern(512, 1))
                                  .Chunk("cue ", cue_a));
  const auto b = Put("b.wav", WavBuilder().Fmt(adpcm, 20).Chunk("fact", {0xF9, 1, 0, 0}).Data(Pattern(512, 2))
                                  .Chunk("cue ", CueBody({{1, 7, ""}})));
  auto r = Run({a, b}, true);
  ASSERT_TRUE(r.ok()) << ErrorWords(r.error());
  // The join markers asked for, and the second file's own.
  ASSERT_EQ(r->warnings.size(), 2u);
  EXPECT_EQ(r->warnings[0].why, WarningWhy::kJoinMarkersCompressed);
  EXPECT_EQ(r->warnings[1].why, WarningWhy::kMarkersCompressed);
  EXPECT_EQ(r->warnings[1].file, b);
  EXPECT_EQ(OurMarks(out_), (std::vector<SfMark>{{1, 100, ""}}));
}

// Real files that carry markers, each joined to itself: the first copy's
// markers as they were, the second's renumbered and moved by the first's frames.
class CorpusMarkers : public Markers, public testing::WithParamInterface<const char*> {};

TEST_P(CorpusMarkers, JoinedToThemselves) {
  const std::string path = std::string(CORVANE_CORPUS_DIR) + "/" + GetParam();
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "corpus file missing: " << path;
  const auto one = OurMarks(path);
  ASSERT_FALSE(one.empty());
  auto r = Run({path, path});
  ASSERT_TRUE(r.ok()) << ErrorWords(r.error());
  // A timed file after itself overlaps itself, and is told so; nothing else.
  std::erase_if(r->warnings, [](const Warning& w) { return w.why == WarningWhy::kStartsInOverlap; });
  EXPECT_TRUE(r->warnings.empty()) << WarningWords(r->warnings[0]);
  const auto frames = static_cast<std::uint32_t>(r->frames / 2);
  std::vector<SfMark> want = one;
  std::uint32_t next = 0;
  for (const SfMark& m : one) next = std::max(next, m.id + 1);
  for (const SfMark& m : one) want.push_back({next++, m.frame + frames, m.name});
  EXPECT_EQ(OutputMarks(), want);
  if (auto theirs = test::FfprobeMarks(out_)) {
    EXPECT_EQ(*theirs, want) << "FFmpeg reads other labels";
  }
}

INSTANTIATE_TEST_SUITE_P(Markers, CorpusMarkers,
                         testing::Values("goaudio_flloop.wav", "wavinfo_cue-STE-000.wav",
                                         "wavinfo_cue-izotoperx_cues_test.wav"),
                         [](const testing::TestParamInfo<const char*>& i) {
                           std::string name = i.param;
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

// ---- Parsing from memory: every count bounded by the bytes that hold it.

struct ParseRow {
  const char* name;
  Bytes cue;
  Bytes adtl;
  std::size_t points;
  std::size_t entries;
  const char* problem;  // "" when well-formed
};

class Parse : public testing::TestWithParam<ParseRow> {};

TEST_P(Parse, TakesAllOrNothing) {
  const ParseRow& row = GetParam();
  MarkerSet set;
  std::optional<Warning> problem;
  if (!row.cue.empty()) ParseCue(row.cue.data(), row.cue.size(), set, problem);
  if (!row.adtl.empty()) ParseAdtl(row.adtl.data(), row.adtl.size(), set, problem);
  EXPECT_EQ(set.points.size(), row.points);
  EXPECT_EQ(set.entry_count, row.entries);
  const std::string words = problem ? WarningReasonWords(*problem) : "";
  if (*row.problem == 0) {
    EXPECT_EQ(words, "");
  } else {
    EXPECT_NE(words.find(row.problem), std::string::npos) << words;
  }
}

Bytes AdtlOf(std::initializer_list<std::pair<const char*, Bytes>> entries) {
  Bytes b = {'a', 'd', 't', 'l'};
  for (const auto& [kind, body] : entries) PutEntry(b, kind, body);
  return b;
}

INSTANTIATE_TEST_SUITE_P(
    Markers, Parse,
    testing::Values(
        ParseRow{"two_points_and_three_entries", CueBody({{1, 0, ""}, {2, 9, ""}}),
                 AdtlOf({{"labl", Labelled(1, "odd")}, {"note", Labelled(2, "even")}, {"ltxt", Bytes(20, 1)}}), 2, 3, ""},
        ParseRow{"no_points", CueBody({}), {}, 0, 0, ""},
        ParseRow{"count_past_the_body", CueBody({{1, 0, ""}}, 2), {}, 0, 0, "claims 2 points but holds 1"},
        ParseRow{"count_of_2_to_the_32", CueBody({}, 0xFFFFFFFFu), {}, 0, 0, "claims 4294967295 points"},
        ParseRow{"spare_bytes_after_the_points", [] { Bytes b = CueBody({{3, 1, ""}}); b.resize(b.size() + 5); return b; }(),
                 {}, 1, 0, ""},
        ParseRow{"entry_too_short_to_name_a_point", {}, AdtlOf({{"labl", Bytes{1, 0}}}), 0, 0, "broken entry"},
        ParseRow{"entry_past_the_list", {}, Tail(AdtlOf({{"labl", Labelled(1, "cut")}}), 3), 0, 0, "broken entry"},
        ParseRow{"garbage_id", {}, AdtlOf({{"\x01\x02\x03\x04", Labelled(1, "x")}}), 0, 0, "broken entry"},
        ParseRow{"stray_bytes_at_the_end", {}, [] { Bytes b = AdtlOf({{"labl", Labelled(1, "ab")}}); b.resize(b.size() + 5); return b; }(),
                 0, 0, "stray bytes"},
        ParseRow{"pad_byte_left_out",
                 {},
                 [] {
                   Bytes b = AdtlOf({{"labl", Labelled(1, "odd!")}});  // 9 bytes: padded
                   b.pop_back();
                   PutEntry(b, "labl", Labelled(2, "x"));
                   return b;
                 }(),
                 0, 2, ""}),
    [](const testing::TestParamInfo<ParseRow>& i) { return std::string(i.param.name); });

// ---- Reading the output back.

class Verify : public Markers, public testing::WithParamInterface<VerifyMethod> {
 protected:
  void TearDown() override { SetInjectedFaults(nullptr); }
};

TEST_P(Verify, PassesOnAGoodOutput) {
  const auto a = Put("a.wav", Marked(3000, 1, {}));
  const auto b = Put("b.wav", Marked(300001, 2, {}));  // over one read block
  auto r = Run({a, b});
  ASSERT_TRUE(r.ok()) << ErrorWords(r.error());
  auto checked = VerifyOutput(out_, r.value(), GetParam());
  ASSERT_TRUE(checked.ok()) << ErrorWords(checked.error());
  EXPECT_EQ(checked->bytes, 4u * 303001);
  // Each place a read-back reads from names what it read, or why not the medium.
  if (checked->source.from != corvane::wav::ReadPlace::kCache) {
    EXPECT_FALSE(checked->source.medium.empty());
  }
}

// A disk that gives back other bytes than it was given: the first differing
// byte is named, and the output stays where it is.
TEST_P(Verify, FailsWhereTheDiskChangedAByte) {
  const auto a = Put("a.wav", Marked(3000, 1, {}));
  const auto b = Put("b.wav", Marked(300001, 2, {}));
  auto r = Run({a, b});
  ASSERT_TRUE(r.ok()) << ErrorWords(r.error());
  InjectedFaults faults;
  faults.readback_flip = r->data_offset + 1100000;
  SetInjectedFaults(&faults);
  auto checked = VerifyOutput(out_, r.value(), GetParam());
  SetInjectedFaults(nullptr);
  ASSERT_FALSE(checked.ok());
  EXPECT_EQ(checked.error().code(), WavErrc::kWriteFailed);
  EXPECT_EQ(checked.error().file, out_);
  EXPECT_NE(ReasonWords(checked.error()).find("first at byte 1100000 of the data chunk (file offset " +
                                        std::to_string(r->data_offset + 1100000) + ")"),
            std::string::npos)
      << ReasonWords(checked.error());
  EXPECT_TRUE(test::WalksCleanly(out_));
}

// Bytes the medium lost or changed in the header: the header is checked
// against what the merge wrote, not only the samples.
TEST_P(Verify, FailsWhereTheHeaderChanged) {
  const auto a = Put("a.wav", Marked(3000, 1, {}));
  const auto b = Put("b.wav", Marked(5000, 2, {}));
  struct Row {
    const char* name;
    std::function<void(const MergeSummary&, std::fstream&)> change;
    const char* finding;
  };
  auto put32 = [](std::fstream& f, std::uint64_t at, std::uint32_t v) {
    unsigned char field[4];
    WriteLe32(field, v);
    f.seekp(static_cast<std::streamoff>(at));
    f.write(reinterpret_cast<const char*>(field), 4);
  };
  // The fmt chunk follows the RIFF header in Marked()'s files.
  const std::vector<Row> rows = {
      {"sample rate", [&](const MergeSummary&, std::fstream& f) { put32(f, 12 + 8 + 4, 48000); },
       "its sample rate is 48000 where 44100 was written"},
      {"RIFF size", [&](const MergeSummary& s, std::fstream& f) { put32(f, 4, static_cast<std::uint32_t>(s.output_bytes - 10)); },
       "the RIFF size is"},
      {"data size", [&](const MergeSummary& s, std::fstream& f) { put32(f, s.data_offset - 4, static_cast<std::uint32_t>(s.data_bytes - 4)); },
       "the data chunk is at offset"},
      {"a byte more", [&](const MergeSummary&, std::fstream& f) { f.seekp(0, std::ios::end); f.put('\0'); },
       "the file holds"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::filesystem::remove(out_);
    auto r = Run({a, b});
    ASSERT_TRUE(r.ok()) << ErrorWords(r.error());
    {
      std::fstream f(out_, std::ios::in | std::ios::out | std::ios::binary);
      row.change(r.value(), f);
    }
    auto checked = VerifyOutput(out_, r.value(), GetParam());
    ASSERT_FALSE(checked.ok());
    EXPECT_EQ(checked.error().code(), WavErrc::kWriteFailed);
    EXPECT_NE(ReasonWords(checked.error()).find(row.finding), std::string::npos) << ReasonWords(checked.error());
  }
}

// An input rewritten after the merge is named as such: the disk is not blamed.
TEST_P(Verify, NamesAnInputThatChangedAfterTheMerge) {
  const auto a = Put("a.wav", Marked(3000, 1, {}));
  const auto b = Put("b.wav", Marked(5000, 2, {}));
  auto r = Run({a, b});
  ASSERT_TRUE(r.ok()) << ErrorWords(r.error());
  Put("b.wav", Marked(5000, 9, {}));  // the same size, other samples
  auto checked = VerifyOutput(out_, r.value(), GetParam());
  ASSERT_FALSE(checked.ok());
  EXPECT_EQ(checked.error().code(), WavErrc::kInputChanged);
  EXPECT_EQ(checked.error().file, b);
  EXPECT_EQ(checked.error().input, 1u);
  EXPECT_NE(ReasonWords(checked.error()).find("changed after the merge"), std::string::npos) << ReasonWords(checked.error());
}

INSTANTIATE_TEST_SUITE_P(Markers, Verify, testing::Values(VerifyMethod::kCompare, VerifyMethod::kXxh3),
                         [](const testing::TestParamInfo<VerifyMethod>& i) {
                           return i.param == VerifyMethod::kCompare ? "compare" : "xxh3";
                         });

}  // namespace
}  // namespace corvane::merge
