// What recorders write beside the samples (bext, iXML), read with every field
// bounded; the seams between neighbours by their time references; the order
// of recording; and the plan's warnings and refusals for gaps and overlaps.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cli/error_words.h"
#include "merge/continuity.h"
#include "merge/plan.h"
#include "merge/recording.h"
#include "tests/support/wav_builder.h"
#include "wav/bext.h"

namespace corvane::merge {
namespace {

using namespace wav;
using test::Bytes;
using test::Format;
using test::Pattern;
using test::WavBuilder;

using test::BextBody;
using test::BextFields;

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

std::string Ixml(const std::string& inner) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<BWFXML><IXML_VERSION>1.5</IXML_VERSION>" + inner + "</BWFXML>";
}

Recording Read(const Bytes& file, std::vector<Warning>& warnings) {
  MemorySource src(file);
  auto layout = WalkChunks(src, "f.wav");
  EXPECT_TRUE(layout);
  auto r = ReadRecording(src, layout.value(), "f.wav", warnings);
  EXPECT_TRUE(r);
  return r ? r.value() : Recording{};
}

WavBuilder Base() {
  WavBuilder b;
  b.Fmt(Format{1, 1, 48000, 24});
  return b;
}

TEST(Bext, ReadsEveryFieldWithinItsWidth) {
  std::string garbage_after_nul = std::string("gSCENE=2C\r\ngTAKE=01\r\n") + '\0' + "\x88\xe4junk";
  BextFields f{.description = garbage_after_nul, .time_reference = 3917280000ull + (5ull << 32), .version = 2,
               .loudness = {-2300, 500, -100, kLoudnessNotMeasured, -1800},
               .history = std::string("A=PCM,F=48000,W=24,M=mono,T=F8\r\n") + std::string(7, '\0')};
  std::vector<Warning> warnings;
  const Recording r = Read(Base().Chunk("bext", BextBody(f)).Data(Pattern(30)).Build(), warnings);
  EXPECT_TRUE(warnings.empty());
  ASSERT_TRUE(r.bext);
  EXPECT_EQ(r.bext->description, "gSCENE=2C\r\ngTAKE=01\r\n");
  EXPECT_EQ(r.bext->time_reference, 3917280000ull + (5ull << 32));
  EXPECT_EQ(r.bext->version, 2);
  EXPECT_EQ(r.bext->loudness[0], -2300);
  EXPECT_EQ(r.bext->loudness[3], kLoudnessNotMeasured);
  EXPECT_EQ(r.bext->coding_history, "A=PCM,F=48000,W=24,M=mono,T=F8\r\n");
  EXPECT_EQ(r.bext->origination_day(), CivilDay(2019, 2, 13));
  // Names from the description where no iXML gives them, whatever the writer's prefix letter.
  EXPECT_EQ(r.scene(), "2C");
  EXPECT_EQ(r.take(), "01");
  EXPECT_EQ(r.tape(), "");
}

TEST(Bext, BeforeVersionTwoTheLoudnessBytesMeanNotMeasured) {
  std::vector<Warning> warnings;
  const Recording r = Read(Base().Chunk("bext", BextBody({.version = 1, .loudness = {1, 2, 3, 4, 5}})).Data(Pattern(30)).Build(), warnings);
  ASSERT_TRUE(r.bext);
  for (auto v : r.bext->loudness) EXPECT_EQ(v, kLoudnessNotMeasured);
}

TEST(Bext, AShortOrCutOffChunkIsAWarningAndNotTrusted) {
  struct Case {
    const char* name;
    Bytes file;
  };
  Bytes body = BextBody({.time_reference = 48000});
  const Bytes short_body(body.begin(), body.begin() + 400);
  const std::vector<Case> cases = {
      {"shorter than its fixed fields", Base().Chunk("bext", short_body).Data(Pattern(30)).Build()},
      // The last chunk, declared whole, cut by the end of the file.
      {"cut off by the end of the file",
       [&] {
         Bytes f = Base().Data(Pattern(30)).Chunk("bext", body).Build();
         f.resize(f.size() - 300);
         return f;
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Warning> warnings;
    const Recording r = Read(c.file, warnings);
    EXPECT_FALSE(r.bext);
    EXPECT_FALSE(r.time_reference(48000));
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].why, WarningWhy::kBextTooShort);
    EXPECT_EQ(warnings[0].file, "f.wav");
  }
}

TEST(Bext, DatesWithAnySeparatorAndNoneThatIsNoDate) {
  EXPECT_EQ(Bext{.origination_date = "2019:01:01"}.origination_day(), CivilDay(2019, 1, 1));
  EXPECT_EQ(CivilDay(1970, 1, 1), 0);
  EXPECT_EQ(CivilDay(2000, 3, 1).value() - CivilDay(2000, 2, 28).value(), 2);  // a leap year
  EXPECT_FALSE(CivilDay(1900, 2, 29));
  EXPECT_FALSE(Bext{.origination_date = "2019-13-01"}.origination_day());
  EXPECT_FALSE(Bext{.origination_date = ""}.origination_day());
  EXPECT_FALSE(Bext{.origination_date = "20190101  "}.origination_day());
}

TEST(Ixml, ReadsNamesFileSetAndTimeStamp) {
  const std::string text = Ixml(
      "<PROJECT>BMH</PROJECT><SCENE>A101</SCENE><TAKE>1</TAKE><TAPE>18Y12M31</TAPE>"
      "<SPEED><TIMESTAMP_SAMPLE_RATE>48000</TIMESTAMP_SAMPLE_RATE>"
      "<TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI>0000000001</TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI>"
      "<TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO>2190940753</TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO></SPEED>"
      "<FILE_SET><TOTAL_FILES>2</TOTAL_FILES><FAMILY_UID>USSD0</FAMILY_UID><FILE_SET_INDEX>01</FILE_SET_INDEX></FILE_SET>") +
      std::string(40, ' ') + std::string(9, '\0');
  std::vector<Warning> warnings;
  const Recording r = Read(Base().Chunk("iXML", Text(text)).Data(Pattern(30)).Build(), warnings);
  EXPECT_TRUE(warnings.empty());
  ASSERT_TRUE(r.ixml);
  EXPECT_EQ(r.ixml->project, "BMH");
  EXPECT_EQ(r.scene(), "A101");
  EXPECT_EQ(r.take(), "1");
  EXPECT_EQ(r.tape(), "18Y12M31");
  EXPECT_EQ(r.ixml->family_uid, "USSD0");
  EXPECT_EQ(r.ixml->total_files, 2u);
  EXPECT_EQ(r.ixml->file_set_index, 1u);
  EXPECT_EQ(r.time_reference(48000), (1ull << 32) + 2190940753ull);
  // A time stamp counted at another rate is not the file's samples.
  EXPECT_FALSE(r.time_reference(44100));
}

TEST(Ixml, BextWinsOverIxmlForTheTimeReference) {
  std::vector<Warning> warnings;
  const Recording r = Read(Base()
                               .Chunk("bext", BextBody({.time_reference = 100}))
                               .Chunk("iXML", Text(Ixml("<SPEED><TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO>999</TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO></SPEED>")))
                               .Data(Pattern(30))
                               .Build(),
                           warnings);
  EXPECT_EQ(r.time_reference(48000), 100u);
}

TEST(Ixml, TextThatIsNotIxmlIsAWarningNotARefusal) {
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"not closed", "<?xml version=\"1.0\"?><BWFXML><SCENE>A</SCENE>"},
      {"another root", "<?xml version=\"1.0\"?><OTHER><SCENE>A</SCENE></OTHER>"},
      {"not XML", "\x01\x02garbage"},
  };
  for (const auto& [name, text] : cases) {
    SCOPED_TRACE(name);
    std::vector<Warning> warnings;
    const Recording r = Read(Base().Chunk("iXML", Text(text)).Data(Pattern(30)).Build(), warnings);
    EXPECT_FALSE(r.ixml);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].why, WarningWhy::kIxmlBroken);
  }
}

// The seam's arithmetic, day = 86400 s at 48 kHz.
TEST(Continuity, SeamDeltaModuloOneDay) {
  constexpr std::uint64_t kDay = 48000ull * 86400;
  auto t = [](std::optional<std::uint64_t> tr, std::optional<std::uint64_t> frames = 48000, std::uint32_t rate = 48000) {
    return Timing{.time_reference = tr, .rate = rate, .frames = frames};
  };
  struct Case {
    const char* name;
    Timing prev, next;
    std::optional<std::int64_t> delta;
  };
  const std::vector<Case> cases = {
      {"continuous", t(1000), t(49000), 0},
      {"a gap", t(1000), t(49000 + 60000), 60000},
      {"an overlap", t(1000), t(49000 - 24000), -24000},
      {"continuous over midnight", t(kDay - 20000), t(28000), 0},
      {"a gap over midnight", t(kDay - 20000), t(28100), 100},
      {"an overlap back over midnight", t(10), t(kDay - 5), -48015},
      {"half a day late is a gap", t(0, 0), t(kDay / 2), static_cast<std::int64_t>(kDay / 2)},
      {"a sample more is an overlap", t(0, 0), t(kDay / 2 + 1), -static_cast<std::int64_t>(kDay / 2 - 1)},
      {"a time reference past a day counts from midnight", t(kDay * 3 + 1000), t(49000), 0},
      {"no claim without the first's time", t(std::nullopt), t(49000), std::nullopt},
      {"no claim without the second's time", t(1000), t(std::nullopt), std::nullopt},
      {"no claim where the first's length is unknown", t(1000, std::nullopt), t(49000), std::nullopt},
      {"no claim between rates", t(1000), t(49000, 48000, 44100), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SeamDelta(c.prev, c.next), c.delta);
  }
}

TEST(Continuity, TimeOrderByDateAndTimeThenTheUntimed) {
  constexpr std::uint64_t kDay = 48000ull * 86400;
  auto t = [](std::optional<std::uint64_t> tr, std::optional<std::int64_t> day = std::nullopt) {
    return Timing{.time_reference = tr, .day = day, .rate = 48000, .frames = 1};
  };
  struct Case {
    const char* name;
    std::vector<Timing> inputs;
    std::vector<std::size_t> order;
  };
  const std::vector<Case> cases = {
      {"by time", {t(300), t(100), t(200)}, {1, 2, 0}},
      {"untimed keep their order after the timed", {t(std::nullopt), t(200), t(std::nullopt), t(100)}, {3, 1, 0, 2}},
      {"equal times keep their order", {t(5), t(5), t(1)}, {2, 0, 1}},
      {"dates put the next day's pieces after midnight",
       {t(100, 2), t(kDay - 100, 1), t(kDay - 50, 1)}, {1, 2, 0}},
      {"dates outrank the time of day", {t(10, 5), t(kDay - 10, 4)}, {1, 0}},
      {"without dates the day turns in the longest pause",
       {t(1000), t(kDay - 2000), t(kDay - 500), t(3000)}, {1, 2, 0, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TimeOrder(c.inputs), c.order);
  }
}

class ContinuityPlan : public testing::Test {
 protected:
  // A 48 kHz mono 16-bit piece of `frames` frames starting `tr` samples after midnight.
  std::string Piece(const std::string& name, std::uint64_t tr, std::size_t frames) {
    const std::string path = dir_ / name;
    WavBuilder b;
    b.Fmt(Format{1, 1, 48000, 16}).Chunk("bext", BextBody({.time_reference = tr})).Data(Pattern(frames * 2));
    b.WriteTo(path);
    return path;
  }
  test::TempDir dir_;
};

TEST_F(ContinuityPlan, AGapAndAnOverlapAreWarningsWithTheirSamplesAndSeconds) {
  const std::string a = Piece("a.wav", 1000, 48000);
  const std::string b = Piece("b.wav", 1000 + 48000 + 60000, 48000);   // 1.250 s late
  const std::string c = Piece("c.wav", 1000 + 48000 * 2 + 60000 - 24000, 100);  // 0.5 s early
  const std::string d = Piece("d.wav", 1000 + 48000 * 2 + 60000 - 24000 + 100, 100);
  auto plan = PlanMerge({.inputs = {a, b, c, d}, .output = dir_ / "out.wav"});
  ASSERT_TRUE(plan) << cli::ErrorWords(plan.error());
  std::vector<std::string> words;
  for (const auto& w : plan->warnings) words.push_back(cli::WarningWords(w));
  EXPECT_EQ(words, (std::vector<std::string>{b + ": starts 60000 samples (1.250 s) after " + a + " ends",
                                             c + ": starts 24000 samples (0.500 s) before " + b + " ends"}));
  EXPECT_EQ(plan->warnings[0].why, WarningWhy::kStartsAfterGap);
  EXPECT_EQ(plan->warnings[1].why, WarningWhy::kStartsInOverlap);
}

TEST_F(ContinuityPlan, RequireContinuousRefusesBeforeAnythingIsWritten) {
  const std::string a = Piece("a.wav", 1000, 48000);
  const std::string gap = Piece("gap.wav", 1000 + 48000 + 1, 10);
  const std::string next = Piece("next.wav", 1000 + 48000, 10);
  const std::string untimed = dir_ / "untimed.wav";
  WavBuilder().Fmt(Format{1, 1, 48000, 16}).Data(Pattern(20)).WriteTo(untimed);
  struct Case {
    const char* name;
    std::vector<std::string> inputs;
    std::optional<Reason> refusal;
    std::string file;
  };
  const std::vector<Case> cases = {
      {"one sample missing", {a, gap}, Reason::kNotContinuous, gap},
      {"an input without a time reference", {a, next, untimed}, Reason::kNoTimeReference, untimed},
      {"a first input without one", {untimed, a}, Reason::kNoTimeReference, untimed},
      {"continuous", {a, next}, std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto plan = PlanMerge({.inputs = c.inputs, .output = dir_ / "out.wav", .require_continuous = true});
    if (!c.refusal) {
      EXPECT_TRUE(plan);
      continue;
    }
    ASSERT_FALSE(plan);
    EXPECT_EQ(plan.error().why, *c.refusal);
    EXPECT_EQ(plan.error().file, c.file);
  }
  EXPECT_EQ(dir_.List(), (std::vector<std::string>{"a.wav", "gap.wav", "next.wav", "untimed.wav"}));
  auto refused = PlanMerge({.inputs = {a, gap}, .output = dir_ / "out.wav", .require_continuous = true});
  ASSERT_FALSE(refused);
  EXPECT_EQ(cli::ReasonWords(refused.error()), "starts 1 sample (0.000 s) after " + a + " ends; the pieces are not continuous");
}

}  // namespace
}  // namespace corvane::merge
