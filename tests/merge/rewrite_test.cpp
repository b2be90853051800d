// The chunks a join writes anew, since the first input's would describe its
// own samples only: bext (a line of coding history, loudness not measured),
// MD5 (of the joined samples, judged by Python's hashlib), PEAK (merged);
// and those it leaves out, each with a warning.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "merge/chunk_fate.h"
#include "merge/writer.h"
#include "tests/support/wav_builder.h"
#include "wav/bext.h"

namespace corvane::merge {
namespace {

using namespace wav;
using test::BextBody;
using test::BextFields;
using test::Bytes;
using test::Format;
using test::Pattern;
using test::WavBuilder;

// The output's chunks by id (the first of each).
std::map<std::string, Bytes> ChunksOf(const std::string& path) {
  const Bytes f = test::ReadAll(path);
  std::map<std::string, Bytes> out;
  for (std::size_t at = 12; at + 8 <= f.size();) {
    const std::uint32_t size = test::Le32(f, at + 4);
    const std::string id(f.begin() + static_cast<std::ptrdiff_t>(at), f.begin() + static_cast<std::ptrdiff_t>(at + 4));
    if (!out.count(id)) {
      out[id] = Bytes(f.begin() + static_cast<std::ptrdiff_t>(at + 8),
                      f.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(f.size(), at + 8 + size)));
    }
    at += 8 + size + (size & 1);
  }
  return out;
}

std::string Hex(const Bytes& b) {
  std::string s;
  char h[3];
  for (unsigned char c : b) {
    std::snprintf(h, sizeof h, "%02x", c);
    s += h;
  }
  return s;
}

// What Python's hashlib says of `bytes`; empty where there is no python3 to ask.
std::string PythonMd5(const std::string& dir, const Bytes& bytes) {
#ifdef _WIN32
  (void)dir;
  (void)bytes;
  return "";
#endif
  const std::string path = dir + "/samples.bin";
  test::WriteFile(path, bytes);
  const std::string cmd = "python3 -c 'import hashlib,sys; print(hashlib.md5(open(sys.argv[1],\"rb\").read()).hexdigest())' " + path;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return "";
  char line[64] = {};
  const bool got = std::fgets(line, sizeof line, p) != nullptr;
  pclose(p);
  std::string s = got ? line : "";
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

Bytes Float(float v) {
  Bytes b(4);
  std::memcpy(b.data(), &v, 4);
  return b;
}

// A PEAK body: version 1, a time stamp, then per channel (value, frame).
Bytes PeakBody(std::uint32_t time, const std::vector<std::pair<float, std::uint32_t>>& channels) {
  Bytes b = {1, 0, 0, 0};
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<unsigned char>(time >> (8 * i)));
  for (const auto& [v, frame] : channels) {
    const Bytes f = Float(v);
    b.insert(b.end(), f.begin(), f.end());
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<unsigned char>(frame >> (8 * i)));
  }
  return b;
}

class Rewrite : public testing::Test {
 protected:
  std::string Put(const std::string& name, const WavBuilder& b) {
    const std::string path = dir_ / name;
    b.WriteTo(path);
    return path;
  }
  Result<MergeSummary> Join(const std::vector<std::string>& inputs) {
    return MergeWavFiles({.inputs = inputs, .output = out_});
  }
  test::TempDir dir_;
  std::string out_ = dir_ / "out.wav";
};

TEST_F(Rewrite, Md5IsOfTheJoinedSamples) {
  const Bytes sa = Pattern(3000, 1), sb = Pattern(4002, 2);
  const std::string a =
      Put("a.wav", WavBuilder().Fmt(Format{1, 2, 48000, 24}).Chunk("MD5 ", Bytes(16, 0xAB)).Data(sa));
  const std::string b = Put("b.wav", WavBuilder().Fmt(Format{1, 2, 48000, 24}).Data(sb));
  auto r = Join({a, b});
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r->warnings.empty());
  auto chunks = ChunksOf(out_);
  Bytes joined = sa;
  joined.insert(joined.end(), sb.begin(), sb.end());
  ASSERT_TRUE(chunks["data"] == joined);
  const std::string want = PythonMd5(dir_.path(), joined);
#ifdef _WIN32
  // No Python under wine: BCrypt's digest is judged against nettle's by the
  // Linux suite's outputs, and here only for being there and not the old one.
  EXPECT_NE(Hex(chunks["MD5 "]), Hex(Bytes(16, 0xAB)));
  EXPECT_EQ(chunks["MD5 "].size(), 16u);
  return;
#endif
  ASSERT_EQ(want.size(), 32u) << "python3 gave no MD5";
  EXPECT_EQ(Hex(chunks["MD5 "]), want);
}

TEST_F(Rewrite, BextGainsALineOfHistoryAndLosesItsLoudness) {
  const BextFields first{.description = "sSCENE=A101\r\n", .time_reference = 2190940753u, .version = 2,
                         .loudness = {-2300, 500, -100, -1500, -1800},
                         .history = std::string("A=PCM,F=48000,W=24,M=stereo,T=702T") + std::string(5, '\0')};
  const std::string a = Put("a.wav", WavBuilder()
                                         .Fmt(Format{1, 2, 48000, 24})
                                         .Chunk("bext", BextBody(first))
                                         .Chunk("iXML", {'<', 'B', 'W', 'F', 'X', 'M', 'L', '/', '>'})
                                         .Chunk("levl", Bytes(40, 1))
                                         .Data(Pattern(600))
                                         .Chunk("acid", Bytes(24, 2)));
  const std::string b = Put("b.wav", WavBuilder().Fmt(Format{1, 2, 48000, 24}).Chunk("bext", BextBody({.time_reference = 1})).Data(Pattern(600)));
  const std::string c = Put("c.wav", WavBuilder().Fmt(Format{1, 2, 48000, 24}).Data(Pattern(600)));
  auto r = Join({a, b, c});
  ASSERT_TRUE(r.ok());
  std::vector<std::pair<WarningWhy, std::string>> warnings;
  for (const auto& w : r->warnings) {
    if (w.why != WarningWhy::kStartsAfterGap && w.why != WarningWhy::kStartsInOverlap) warnings.emplace_back(w.why, w.id);
  }
  EXPECT_EQ(warnings, (std::vector<std::pair<WarningWhy, std::string>>{
                          {WarningWhy::kChunkLeftOut, "levl"}, {WarningWhy::kChunkLeftOut, "acid"},
                          {WarningWhy::kLoudnessNotMeasured, ""}}));
  auto chunks = ChunksOf(out_);
  EXPECT_FALSE(chunks.count("levl"));
  EXPECT_FALSE(chunks.count("acid"));
  EXPECT_TRUE(chunks.count("iXML"));
  std::optional<Warning> problem;
  const Bytes& body = chunks["bext"];
  auto bext = ParseBext(body.data(), body.size(), body.size(), problem);
  ASSERT_TRUE(bext);
  EXPECT_EQ(bext->time_reference, 2190940753u);
  EXPECT_EQ(bext->description, "sSCENE=A101\r\n");
  for (auto v : bext->loudness) EXPECT_EQ(v, kLoudnessNotMeasured);
  EXPECT_EQ(bext->coding_history, "A=PCM,F=48000,W=24,M=stereo,T=702T\r\nA=PCM,F=48000,W=24,M=stereo,T=Corvane 1.0: joined 3 files\r\n");
  EXPECT_EQ(body.size() % 2, 0u);
}

TEST_F(Rewrite, PeakIsEveryInputsOrNone) {
  const Format f32{3, 2, 44100, 32};
  auto file = [&](const std::string& name, std::size_t frames, std::optional<Bytes> peak) {
    WavBuilder b;
    b.Fmt(f32);
    if (peak) b.Chunk("PEAK", *peak);
    return Put(name, b.Data(Bytes(frames * 8, 0)));
  };
  const std::string a = file("a.wav", 100, PeakBody(7, {{0.5f, 10}, {-0.9f, 3}}));
  const std::string b = file("b.wav", 50, PeakBody(9, {{0.7f, 5}, {0.2f, 1}}));
  const std::string none = file("none.wav", 50, std::nullopt);
  auto r = Join({a, b});
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(ChunksOf(out_)["PEAK"] == PeakBody(9, {{0.7f, 105}, {-0.9f, 3}}));
  EXPECT_TRUE(r->warnings.empty());
  auto without = Join({a, none});
  ASSERT_FALSE(without.ok()) << "the output exists";
  std::remove(out_.c_str());
  without = Join({a, none});
  ASSERT_TRUE(without.ok());
  EXPECT_FALSE(ChunksOf(out_).count("PEAK"));
  ASSERT_EQ(without->warnings.size(), 1u);
  EXPECT_EQ(without->warnings[0].why, WarningWhy::kPeakLeftOut);
  EXPECT_EQ(without->warnings[0].file, none);
}

TEST(ChunkTable, EveryRuleOnceAndTheUnknownKept) {
  std::map<std::string, int> seen;
  for (std::size_t i = 0; i < kChunkRuleCount; ++i) {
    ASSERT_EQ(std::strlen(kChunkRules[i].id), 4u) << kChunkRules[i].id;
    EXPECT_EQ(++seen[kChunkRules[i].id], 1) << kChunkRules[i].id;
  }
  EXPECT_EQ(FateOf({'l', 'e', 'v', 'l'}), ChunkFate::kLeftOut);
  EXPECT_EQ(FateOf({'M', 'D', '5', ' '}), ChunkFate::kUpdated);
  EXPECT_EQ(FateOf({'z', 'z', 'z', 'z'}), ChunkFate::kKept);
}

}  // namespace
}  // namespace corvane::merge
