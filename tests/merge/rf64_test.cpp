// 64-bit output: RF64 only where the sizes need it (or when asked), in the
// EBU Tech 3306 layout, read back by libsndfile, sox and ffprobe.
#include <gtest/gtest.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "cli/error_words.h"
#include "merge/facts.h"
#include "merge/writer.h"
#include "tests/support/wav_builder.h"
#include "tests/support/checks.h"

namespace corvane::merge {
namespace {

using namespace wav;

using test::Bytes;
using test::Format;
using test::Pattern;
using test::WavBuilder;
using cli::ErrorWords;

const Format kS16{};

// What a peer's command prints, trimmed; the paths are our own temp names.
std::string Peer(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen((command + " 2>/dev/null").c_str(), "r")) {
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    ::pclose(p);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

std::string SoxFrames(const std::string& path) { return Peer("soxi -s '" + path + "'"); }
std::string FfprobeFrames(const std::string& path) {
  // Duration in samples: ffprobe gives the stream's duration_ts in 1/rate units.
  return Peer("ffprobe -v error -select_streams a:0 -show_entries stream=duration_ts -of csv=p=0 '" + path + "'");
}

class Rf64 : public testing::Test {
 protected:
  std::string Put(const std::string& name, const WavBuilder& b) {
    const std::string path = dir_ / name;
    b.WriteTo(path);
    return path;
  }
  test::TempDir dir_;
};

TEST_F(Rf64, AlwaysWritesEbuLayoutThatPeersRead) {
  const Bytes a = Pattern(4000, 1), b = Pattern(3000, 2);
  const auto pa = Put("a.wav", WavBuilder().Fmt(kS16).Chunk("LIST", Pattern(10)).Data(a));
  const auto pb = Put("b.wav", WavBuilder().Fmt(kS16).Data(b));
  const std::string out = dir_ / "out.wav";
  auto r = MergeWavFiles({{pa, pb}, out, false, Rf64Mode::kAlways});
  ASSERT_TRUE(r.ok()) << ErrorWords(r.error());
  const Bytes bytes = test::ReadAll(out);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RF64");
  EXPECT_EQ(std::string(bytes.begin() + 12, bytes.begin() + 16), "ds64");  // right after the header
  EXPECT_TRUE(test::WalksCleanly(out));
  auto info = ReadWavInfo(out);
  ASSERT_TRUE(info.ok());
  EXPECT_EQ(info->container, Container::kRf64);
  EXPECT_EQ(info->layout.ds64->sample_count, 7000u / 4);
  auto sf = test::ReadWithSndfile(out, true);
  ASSERT_EQ(sf.error, "");
  EXPECT_EQ(sf.frames, 7000 / 4);
  EXPECT_EQ(SoxFrames(out), "1750");
  EXPECT_EQ(FfprobeFrames(out), "1750");
}

// A first file that reserved 28 bytes of JUNK for a later ds64 gets it there.
TEST_F(Rf64, Ds64TakesTheReservedJunk) {
  const auto pa = Put("a.wav", WavBuilder().Chunk("JUNK", Bytes(28, 0)).Fmt(kS16).Data(Pattern(40, 1)));
  const std::string out = dir_ / "out.wav";
  auto r = MergeWavFiles({{pa, pa}, out, false, Rf64Mode::kAlways});
  ASSERT_TRUE(r.ok()) << ErrorWords(r.error());
  auto info = ReadWavInfo(out);
  ASSERT_TRUE(info.ok());
  EXPECT_EQ(test::DescribeChunks(info->layout), "ds64@12+28 fmt @48+16 data@72+80");
  EXPECT_EQ(test::ReadAll(out).size(), test::ReadAll(pa).size() + 40);
  // Plain output keeps the JUNK where it was.
  auto plain = MergeWavFiles({{pa, pa}, dir_ / "plain.wav", false});
  ASSERT_TRUE(plain.ok());
  EXPECT_EQ(test::DescribeChunks(ReadWavInfo(dir_ / "plain.wav")->layout), "JUNK@12+28 fmt @48+16 data@72+80");
}

// libsndfile's RF64 reader skips no pad byte before the data, so an odd
// chunk there would hide the samples from it; its bytes follow the data.
TEST_F(Rf64, OddChunkFollowsTheDataWhereLibsndfileReadsIt) {
  const Bytes inst = Pattern(7, 4);
  const auto pa = Put("a.wav", WavBuilder().Fmt(kS16).Chunk("inst", inst).Data(Pattern(40, 1)).Chunk("LIST", Pattern(4)));
  for (Rf64Mode mode : {Rf64Mode::kAlways, Rf64Mode::kAuto}) {
    const bool wide = mode == Rf64Mode::kAlways;
    const std::string out = dir_ / (wide ? "wide.wav" : "plain.wav");
    auto r = MergeWavFiles({{pa, pa}, out, false, mode});
    ASSERT_TRUE(r.ok()) << ErrorWords(r.error());
    auto info = ReadWavInfo(out);
    ASSERT_TRUE(info.ok());
    // A plain file keeps it where it was: libsndfile's RIFF reader skips the pad.
    EXPECT_EQ(test::DescribeChunks(info->layout), wide ? "ds64@12+28 fmt @48+16 data@72+80 inst@160+7 LIST@176+4"
                                                       : "fmt @12+16 inst@36+7 data@52+80 LIST@140+4");
    const Bytes bytes = test::ReadAll(out);
    const std::size_t at = wide ? 168 : 44;
    EXPECT_EQ(Bytes(bytes.begin() + at, bytes.begin() + at + 7), inst);
    auto sf = test::ReadWithSndfile(out, true);
    EXPECT_EQ(sf.error, "");
    EXPECT_EQ(sf.frames, 80 / 4);
  }
}

// An RF64 input read and merged into a plain output loses its ds64: the sizes
// fit 32 bits again.
TEST_F(Rf64, Rf64InputsJoinIntoPlainOutput) {
  const auto pa = Put("a.wav", WavBuilder("RF64", "WAVE", 0xFFFFFFFFu).Chunk("ds64", test::Ds64Body(0, 16, 4)).Fmt(kS16).Data(
                                   Pattern(16, 3), 0xFFFFFFFFu));
  const std::string out = dir_ / "out.wav";
  auto r = MergeWavFiles({{pa, pa}, out, false});
  ASSERT_TRUE(r.ok()) << ErrorWords(r.error());
  EXPECT_TRUE(test::WalksCleanly(out));
  auto info = ReadWavInfo(out);
  EXPECT_EQ(info->container, Container::kRiff);
  EXPECT_EQ(test::DescribeChunks(info->layout), "fmt @12+16 data@36+32");
}

// The real thing: sparse inputs of just over 4 GiB in all. Needs the disk
// space for the output; CTest labels it "large".
TEST(Rf64Large, JoinPast4GiBIsReadRightByEveryPeer) {
  test::TempDir dir;
  struct statvfs vfs {};
  ASSERT_EQ(::statvfs(dir.path().c_str(), &vfs), 0);
  if (static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize < (6ull << 30)) {
    GTEST_SKIP() << "needs 6 GiB free for the output";
  }
  const std::uint32_t bytes = 0x80000100u;  // 2 GiB + 256, whole 4-byte frames
  std::vector<std::string> inputs;
  for (const char* name : {"a.wav", "b.wav"}) {
    const std::string path = dir / name;
    WavBuilder b;
    b.Fmt(kS16).Data({}, bytes);
    b.WriteTo(path);
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(b.size() + bytes)), 0);
    inputs.push_back(path);
  }
  const std::string out = dir / "out.wav";
  auto r = MergeWavFiles({inputs, out, false});
  ASSERT_TRUE(r.ok()) << ErrorWords(r.error());
  const std::uint64_t frames = 2ull * bytes / 4;
  EXPECT_EQ(r->frames, frames);
  EXPECT_TRUE(test::WalksCleanly(out));
  EXPECT_EQ(ReadWavInfo(out)->container, Container::kRf64);
  EXPECT_EQ(test::ReadWithSndfile(out, false).frames, static_cast<std::int64_t>(frames));
  EXPECT_EQ(SoxFrames(out), std::to_string(frames));
  EXPECT_EQ(FfprobeFrames(out), std::to_string(frames));
}

}  // namespace
}  // namespace corvane::merge
