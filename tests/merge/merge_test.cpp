// The merge engine: results read back by libsndfile and by our own walk,
// every refusal, and the promise that a failure leaves nothing behind.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/statfs.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <iostream>
#include <string>
#include <vector>

#include "cli/error_words.h"
#include "disk/copy.h"
#include "merge/facts.h"
#include "merge/writer.h"
#include "merge/writer.h"
#include "tests/support/wav_builder.h"
#include "tests/support/checks.h"

namespace corvane::merge {
namespace {

using namespace wav;
using disk::kCopySlice;

using test::Bytes;
using test::Format;
using test::Pattern;
using test::WavBuilder;
using cli::ErrorWords;
using cli::ReasonWords;

const Format kS16{};

Bytes Le32Bytes(std::uint32_t v) {
  return {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
          static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

Bytes Slice(const Bytes& b, std::size_t at, std::size_t n) {
  return Bytes(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + n));
}

class Merge : public testing::Test {
 protected:
  std::string Put(const std::string& name, const WavBuilder& b) {
    const std::string path = dir_ / name;
    b.WriteTo(path);
    return path;
  }
  // A file whose data chunk claims `declared` bytes and really holds them, as
  // a hole: nothing is written, so gigabytes cost nothing.
  std::string PutSparse(const std::string& name, const Format& f, std::uint32_t declared) {
    const std::string path = Put(name, WavBuilder().Fmt(f).Data({}, declared));
    EXPECT_EQ(::truncate(path.c_str(), 44 + static_cast<off_t>(declared)), 0);
    return path;
  }
  Result<MergeSummary> Run(std::vector<std::string> inputs, const std::string& output, bool replace = false,
                           const MergeProgress& progress = {}, const std::atomic<bool>* cancel = nullptr) {
    return MergeWavFiles({std::move(inputs), output, replace}, progress, cancel);
  }

  test::TempDir dir_;
};

TEST_F(Merge, ThreeFilesJoinSampleForSample) {
  const Bytes a = Pattern(400, 1), b = Pattern(800, 2), c = Pattern(4, 3);
  const auto pa = Put("a.wav", WavBuilder().Fmt(kS16).Data(a));
  const auto pb = Put("b.wav", WavBuilder().Fmt(kS16).Data(b));
  const auto pc = Put("c.wav", WavBuilder().Fmt(kS16).Data(c));
  const std::string out = dir_ / "out.wav";
  auto r = Run({pa, pb, pc}, out);
  ASSERT_TRUE(r.ok()) << ErrorWords(r.error());
  EXPECT_EQ(r->data_bytes, 1204u);
  EXPECT_EQ(r->frames, 301u);
  EXPECT_EQ(r->output_bytes, 44u + 1204u);

  const Bytes file = test::ReadAll(out);
  ASSERT_EQ(file.size(), 44u + 1204u);
  EXPECT_EQ(test::Le32(file, 4), file.size() - 8);
  EXPECT_EQ(test::DataChunkBytes(file), Concat({a, b, c}));
  EXPECT_TRUE(test::WalksCleanly(out));

  auto joined = test::ReadWithSndfile(out, true);
  ASSERT_EQ(joined.error, "");
  EXPECT_EQ(joined.frames, 301);
  EXPECT_EQ(joined.channels, 2);
  EXPECT_EQ(joined.rate, 44100);
  std::vector<int> expected;
  for (const auto& p : {pa, pb, pc}) {
    auto one = test::ReadWithSndfile(p, true);
    expected.insert(expected.end(), one.samples.begin(), one.samples.end());
  }
  EXPECT_EQ(joined.samples, expected);
}

// The first file's trailing chunks must not end up inside the grown audio.
TEST_F(Merge, TrailingChunksFollowOneContiguousDataChunk) {
  const auto first = WavBuilder().Fmt(kS16).Data(Pattern(16, 1)).Chunk("LIST", Pattern(10, 5))
                         .Chunk("id3 ", Pattern(7, 6));
  const auto pa = Put("a.wav", first);
  const auto pb = Put("b.wav", WavBuilder().Fmt(kS16).Chunk("LIST", Pattern(6)).Data(Pattern(8, 2)));
  const std::string out = dir_ / "out.wav";
  auto r = Run({pa, pb}, out);
  ASSERT_TRUE(r.ok()) << ErrorWords(r.error());

  const auto walk = test::WalksCleanly(out);
  ASSERT_TRUE(walk);
  EXPECT_STREQ(walk.message(), "fmt @12+16 data@36+24 LIST@68+10 id3 @86+7");
  const Bytes in = first.Build(), file = test::ReadAll(out);
  EXPECT_EQ(Slice(file, 36 + 8, 24), Concat({Pattern(16, 1), Pattern(8, 2)}));
  // Trailing chunks verbatim, the pad byte included.
  EXPECT_EQ(Slice(file, 68, file.size() - 68), Slice(in, 60, in.size() - 60));
  EXPECT_EQ(test::ReadWithSndfile(out, false).frames, 6);
}

TEST_F(Merge, OddDataTotalGetsAPadByte) {
  const Format mono8{1, 1, 8000, 8};
  const auto pa = Put("a.wav", WavBuilder().Fmt(mono8).Data(Pattern(3, 1)).Chunk("LIST", Pattern(4)));
  const auto pb = Put("b.wav", WavBuilder().Fmt(mono8).Data(Pattern(2, 2)));
  const std::string out = dir_ / "out.wav";
  auto r = Run({pa, pb}, out);
  ASSERT_TRUE(r.ok()) << ErrorWords(r.error());
  EXPECT_EQ(r->output_bytes, 62u);
  const auto walk = test::WalksCleanly(out);
  ASSERT_TRUE(walk);
  EXPECT_STREQ(walk.message(), "fmt @12+16 data@36+5 LIST@50+4");
  EXPECT_EQ(test::ReadAll(out)[49], 0);
  EXPECT_EQ(test::ReadWithSndfile(out, false).frames, 5);
}

// A chunk whose writer left out the pad byte gets it in the output, wherever it is.
TEST_F(Merge, OddChunksWithoutPadAreRepaired) {
  const auto pa = Put("a.wav", WavBuilder().Fmt(kS16).Chunk("junk", Pattern(3), false).Data(Pattern(8, 1))
                                   .Chunk("id3 ", Pattern(5), false));
  const auto pb = Put("b.wav", WavBuilder().Fmt(kS16).Data(Pattern(8, 2)));
  const std::string out = dir_ / "out.wav";
  auto r = Run({pa, pb}, out);
  ASSERT_TRUE(r.ok()) << ErrorWords(r.error());
  const auto walk = test::WalksCleanly(out);
  ASSERT_TRUE(walk);
  EXPECT_STREQ(walk.message(), "fmt @12+16 junk@36+3 data@48+16 id3 @72+5");
}

// The format chunk is found by three bytes and kept whatever its fourth, but
// written as every reader expects it.
TEST_F(Merge, FormatChunkIsWrittenAsFmtSpace) {
  for (std::string_view id : {std::string_view("fmtX"), std::string_view("fmt\0", 4)}) {
    const auto pa = Put("a.wav", WavBuilder().Chunk(id, test::FmtBody(kS16)).Data(Pattern(8, 1)));
    const std::string out = dir_ / "out.wav";
    auto r = Run({pa, pa}, out, true);
    ASSERT_TRUE(r.ok()) << ErrorWords(r.error());
    const auto walk = test::WalksCleanly(out);
    ASSERT_TRUE(walk);
    EXPECT_STREQ(walk.message(), "fmt @12+16 data@36+16");
    EXPECT_EQ(test::ReadWithSndfile(out, false).frames, 4);
  }
}

TEST_F(Merge, FactRewrittenForPcmAndPeakDropped) {
  const auto pa = Put("a.wav", WavBuilder().Fmt(kS16).Chunk("fact", Le32Bytes(999)).Chunk("PEAK", Pattern(24))
                                   .Data(Pattern(16)));
  const auto pb = Put("b.wav", WavBuilder().Fmt(kS16).Data(Pattern(8)));
  const std::string out = dir_ / "out.wav";
  auto r = Run({pa, pb}, out);
  ASSERT_TRUE(r.ok()) << ErrorWords(r.error());
  const auto walk = test::WalksCleanly(out);
  ASSERT_TRUE(walk);
  EXPECT_STREQ(walk.message(), "fmt @12+16 fact@36+4 data@48+24");
  EXPECT_EQ(test::Le32(test::ReadAll(out), 44), 6u);  // 24 bytes / block align 4
}

// A block of IMA ADPCM holds many samples: the inputs' own counts are summed,
// wherever the first file keeps its fact chunk.
TEST_F(Merge, FactSummedForCompressedFormats) {
  const Format ima{0x0011, 1, 8000, 4, 256};
  for (bool fact_after_data : {false, true}) {
    SCOPED_TRACE(fact_after_data ? "fact after data" : "fact before data");
    WavBuilder first;
    first.Fmt(ima, 20);
    if (!fact_after_data) first.Chunk("fact", Le32Bytes(505));
    first.Data(Pattern(256, 1));
    if (fact_after_data) first.Chunk("fact", Le32Bytes(505));
    const auto pa = Put("a.wav", first);
    const auto pb = Put("b.wav", WavBuilder().Fmt(ima, 20).Chunk("fact", Le32Bytes(300)).Data(Pattern(256, 2)));
    const std::string out = dir_ / (fact_after_data ? "after.wav" : "before.wav");
    auto r = Run({pa, pb}, out);
    ASSERT_TRUE(r.ok()) << ErrorWords(r.error());
    auto info = ReadWavInfo(out);
    ASSERT_TRUE(info.ok()) << ErrorWords(info.error());
    EXPECT_EQ(info->data_bytes, 512u);
    EXPECT_EQ(info->layout.fact_samples, 805u);
    EXPECT_TRUE(test::WalksCleanly(out));
  }
}

// An ADPCM fmt body with its samples per block after cbSize.
Bytes AdpcmFmt(std::uint16_t tag, std::uint16_t block_align, std::uint16_t per_block) {
  Bytes b = test::FmtBody(Format{tag, 1, 22050, 4, block_align}, 20);
  b[18] = static_cast<unsigned char>(per_block);
  b[19] = static_cast<unsigned char>(per_block >> 8);
  return b;
}

// A later input without a fact chunk: IMA and MS ADPCM count from whole blocks
// and the samples per block; for other compressed formats nothing says, and
// the output has no fact chunk rather than a wrong count.
TEST_F(Merge, CompressedInputsWithoutFactChunks) {
  struct Case {
    const char* name;
    std::uint16_t tag;
    std::uint16_t per_block;  // of a 256-byte mono block
    std::optional<std::uint32_t> samples;
  };
  const Case cases[] = {
      {"IMA ADPCM", 0x0011, 505, 505 + 2 * 505},
      {"MS ADPCM", 0x0002, 500, 500 + 2 * 500},
      {"GSM 6.10", 0x0031, 320, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes fmt = AdpcmFmt(c.tag, 256, c.per_block);
    const auto pa = Put("a.wav", WavBuilder().Chunk("fmt ", fmt).Chunk("fact", Le32Bytes(c.per_block))
                                     .Data(Pattern(256, 1)));
    const auto pb = Put("b.wav", WavBuilder().Chunk("fmt ", fmt).Data(Pattern(512, 2)));
    const std::string out = dir_ / "out.wav";
    auto r = Run({pa, pb}, out, true);
    ASSERT_TRUE(r.ok()) << ErrorWords(r.error());
    auto info = ReadWavInfo(out);
    ASSERT_TRUE(info.ok()) << ErrorWords(info.error());
    EXPECT_EQ(info->data_bytes, 768u);
    EXPECT_EQ(info->layout.fact_samples, c.samples);
    const auto walk = test::WalksCleanly(out);
    ASSERT_TRUE(walk);
    EXPECT_STREQ(walk.message(), c.samples ? "fmt @12+20 fact@40+4 data@52+768" : "fmt @12+20 data@40+768");
  }
}

// Readers take the first fmt chunk, the checks the last before the data: the
// output carries only the one that was checked.
TEST_F(Merge, OnlyTheCheckedFormatChunkIsWritten) {
  const Format mono8{0x0001, 1, 8000, 8};
  const auto pa = Put("a.wav", WavBuilder().Fmt(mono8).Chunk("LIST", Pattern(4)).Fmt(kS16).Data(Pattern(16, 1)));
  const auto pb = Put("b.wav", WavBuilder().Fmt(kS16).Data(Pattern(8, 2)));
  const std::string out = dir_ / "out.wav";
  auto r = Run({pa, pb}, out);
  ASSERT_TRUE(r.ok()) << ErrorWords(r.error());
  const auto walk = test::WalksCleanly(out);
  ASSERT_TRUE(walk);
  EXPECT_STREQ(walk.message(), "LIST@12+4 fmt @24+16 data@48+24");
  const auto read = test::ReadWithSndfile(out, false);
  EXPECT_EQ(read.error, "");
  EXPECT_EQ(read.channels, 2);
  EXPECT_EQ(read.frames, 6);
}

// 5.1 and 5.1 with side channels: same count, other speakers.
TEST_F(Merge, ExtensibleFilesDifferingInChannelMaskAreRefused) {
  const Format six{0xFFFE, 6, 48000, 16};
  const auto pa = Put("a.wav", WavBuilder().Extensible(six, 16, 0x3F).Data(Pattern(24, 1)));
  const auto pb = Put("b.wav", WavBuilder().Extensible(six, 16, 0x60F).Data(Pattern(24, 2)));
  auto r = Run({pa, pb}, dir_ / "out.wav");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code(), WavErrc::kFormatMismatch);
  EXPECT_EQ(r.error().why, Reason::kFormatDiffers);
  EXPECT_EQ(r.error().detail().fields, std::vector{FormatField::kChannelMask});
  EXPECT_EQ(FieldNumber(FormatField::kChannelMask, r.error().detail().first_format), 0x3Fu);
  EXPECT_EQ(FieldNumber(FormatField::kChannelMask, r.error().detail().this_format), 0x60Fu);
  EXPECT_NE(ReasonWords(r.error()).find("channel mask: 0x60F here, 0x3F there"), std::string::npos) << ReasonWords(r.error());
  EXPECT_TRUE(Run({pa, pa}, dir_ / "same.wav").ok());
}

TEST_F(Merge, CutOffUnprintableAndExtraDataChunksOfTheFirstFileAreDropped) {
  const auto pa = Put("a.wav", WavBuilder().Fmt(kS16).Chunk(std::string_view("\x01\x02\x03\x04", 4), Pattern(4))
                                   .Data(Pattern(16, 1)).Chunk("data", Pattern(4)).Chunk("LIST", Pattern(10), true, 100));
  const auto pb = Put("b.wav", WavBuilder().Fmt(kS16).Data(Pattern(8, 2)));
  const std::string out = dir_ / "out.wav";
  auto r = Run({pa, pb}, out);
  ASSERT_TRUE(r.ok()) << ErrorWords(r.error());
  const auto walk = test::WalksCleanly(out);
  ASSERT_TRUE(walk);
  EXPECT_STREQ(walk.message(), "fmt @12+16 data@36+24");
  EXPECT_EQ(test::DataChunkBytes(test::ReadAll(out)), Concat({Pattern(16, 1), Pattern(8, 2)}));
}

// Placeholder sizes and partial frames: each input gives its whole frames present.
TEST_F(Merge, EachInputGivesTheWholeFramesItHolds) {
  const auto pa = Put("a.wav", WavBuilder().Fmt(kS16).Data(Pattern(18, 1), 0xFFFFFFFF));
  const auto pb = Put("b.wav", WavBuilder().Fmt(kS16).Data(Pattern(10, 2)));
  const auto pc = Put("c.wav", WavBuilder().Fmt(kS16).Data({}));
  const std::string out = dir_ / "out.wav";
  auto r = Run({pa, pb, pc, pa}, out);
  ASSERT_TRUE(r.ok()) << ErrorWords(r.error());
  EXPECT_EQ(test::DataChunkBytes(test::ReadAll(out)),
            Concat({Slice(Pattern(18, 1), 0, 16), Slice(Pattern(10, 2), 0, 8), Slice(Pattern(18, 1), 0, 16)}));
  EXPECT_TRUE(test::WalksCleanly(out));
}

struct MismatchRow {
  const char* name;
  WavBuilder first, other;
  const char* field;
};

const Format kExt{1, 2, 48000, 32};
const MismatchRow kMismatches[] = {
    {"format", WavBuilder().Fmt(kS16).Data(Pattern(8)), WavBuilder().Fmt({3, 2, 44100, 16}).Data(Pattern(8)),
     "in format: IEEE float here, PCM there"},
    {"channels", WavBuilder().Fmt(kS16).Data(Pattern(8)), WavBuilder().Fmt({1, 1, 44100, 16, 4}).Data(Pattern(8)),
     "in channels"},
    {"rate", WavBuilder().Fmt(kS16).Data(Pattern(8)), WavBuilder().Fmt({1, 2, 48000, 16}).Data(Pattern(8)),
     "in sample rate: 48000 here, 44100 there"},
    {"bits", WavBuilder().Fmt(kS16).Data(Pattern(8)), WavBuilder().Fmt({1, 2, 44100, 12, 4}).Data(Pattern(8)),
     "in bits per sample"},
    {"block_align", WavBuilder().Fmt(kS16).Data(Pattern(8)),
     WavBuilder().Fmt({1, 2, 44100, 16, 8}).Data(Pattern(8)), "in block align"},
    {"valid_bits", WavBuilder().Extensible(kExt, 24, 3).Data(Pattern(8)),
     WavBuilder().Extensible(kExt, 20, 3).Data(Pattern(8)), "in valid bits"},
    {"sub_format", WavBuilder().Extensible(kExt, 32, 3).Data(Pattern(8)),
     WavBuilder().Extensible(kExt, 32, 3, 0x0003).Data(Pattern(8)),
     "in format: IEEE float (extensible) here, PCM (extensible) there"},
    // Extensible beside plain, the same sample layout but for the bit depth: named as such.
    {"extensible_bit_depth", WavBuilder().Fmt({1, 2, 48000, 16}).Data(Pattern(8)),
     WavBuilder().Extensible({1, 2, 48000, 24}, 24, 3).Data(Pattern(12)), "in bits per sample: 24 here, 16 there"},
};

void PrintTo(const MismatchRow& row, std::ostream* os) { *os << row.name; }

class MergeMismatch : public Merge, public testing::WithParamInterface<MismatchRow> {};

// The third input differs: the engine names it and the field, and writes nothing.
TEST_P(MergeMismatch, RefusedNamingFileAndField) {
  const MismatchRow& row = GetParam();
  const auto pa = Put("a.wav", row.first);
  const auto pb = Put("b.wav", row.first);
  const auto pc = Put("c.wav", row.other);
  auto r = Run({pa, pb, pc}, dir_ / "out.wav");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code(), WavErrc::kFormatMismatch);
  EXPECT_EQ(r.error().file, pc);
  EXPECT_EQ(r.error().input, 2u);
  EXPECT_NE(ReasonWords(r.error()).find(row.field), std::string::npos) << ReasonWords(r.error());
  EXPECT_NE(ReasonWords(r.error()).find(pa), std::string::npos) << ReasonWords(r.error());
  EXPECT_EQ(dir_.List(), (std::vector<std::string>{"a.wav", "b.wav", "c.wav"}));
}

INSTANTIATE_TEST_SUITE_P(Wav, MergeMismatch, testing::ValuesIn(kMismatches),
                         [](const testing::TestParamInfo<MismatchRow>& p) { return std::string(p.param.name); });

// Whatever the spelling, an output that is an input is refused and the input kept.
TEST_F(Merge, OutputThatIsAnInputIsRefused) {
  const auto pa = Put("a.wav", WavBuilder().Fmt(kS16).Data(Pattern(16, 1)));
  const auto pb = Put("b.wav", WavBuilder().Fmt(kS16).Data(Pattern(16, 2)));
  ASSERT_EQ(::mkdir((dir_ / "sub").c_str(), 0700), 0);
  ASSERT_EQ(::symlink(pb.c_str(), (dir_ / "sub/link.wav").c_str()), 0);
  ASSERT_EQ(::symlink("../a.wav", (dir_ / "sub/rel.wav").c_str()), 0);
  ASSERT_EQ(::link(pb.c_str(), (dir_ / "hard.wav").c_str()), 0);
  const auto hash_a = test::HashFile(pa), hash_b = test::HashFile(pb);
  const std::pair<std::string, std::size_t> outputs[] = {
      {pa, 0}, {dir_ / "./b.wav", 1}, {dir_ / "sub/../a.wav", 0}, {dir_ / "sub/link.wav", 1},
      {dir_ / "sub/rel.wav", 0}, {dir_ / "hard.wav", 1}};
  for (const auto& [out, input] : outputs) {
    for (bool replace : {true, false}) {
      SCOPED_TRACE(out + (replace ? " (replace)" : ""));
      auto r = Run({pa, pb}, out, replace);
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().code(), WavErrc::kOutputInvalid) << ErrorWords(r.error());
      EXPECT_EQ(r.error().input, input);
      EXPECT_EQ(test::HashFile(pa), hash_a);
      EXPECT_EQ(test::HashFile(pb), hash_b);
    }
  }
  EXPECT_EQ(dir_.List(), (std::vector<std::string>{"a.wav", "b.wav", "hard.wav", "sub"}));
}

TEST_F(Merge, OutputThatIsAFolderIsRefused) {
  const auto pa = Put("a.wav", WavBuilder().Fmt(kS16).Data(Pattern(16)));
  for (bool replace : {false, true}) {
    auto r = Run({pa, pa}, dir_.path(), replace);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code(), WavErrc::kOutputInvalid);
  }
  auto r = Run({pa}, dir_ / "missing/out.wav");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code(), WavErrc::kOutputInvalid) << ErrorWords(r.error());
  EXPECT_EQ(dir_.List(), std::vector<std::string>{"a.wav"});
}

TEST_F(Merge, ExistingOutputIsKeptUnlessReplacing) {
  const auto pa = Put("a.wav", WavBuilder().Fmt(kS16).Data(Pattern(16, 1)));
  const auto pb = Put("b.wav", WavBuilder().Fmt(kS16).Data(Pattern(8, 2)));
  const std::string out = dir_ / "out.wav";
  test::WriteFile(out, Pattern(100, 9));
  ASSERT_EQ(::chmod(out.c_str(), 0640), 0);
  const auto old_hash = test::HashFile(out);

  auto refused = Run({pa, pb}, out, false);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().code(), WavErrc::kOutputExists);
  EXPECT_EQ(test::HashFile(out), old_hash);

  auto replaced = Run({pa, pb}, out, true);
  ASSERT_TRUE(replaced.ok()) << ErrorWords(replaced.error());
  EXPECT_EQ(test::DataChunkBytes(test::ReadAll(out)), Concat({Pattern(16, 1), Pattern(8, 2)}));
  struct stat st {};
  ASSERT_EQ(::stat(out.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(dir_.List(), (std::vector<std::string>{"a.wav", "b.wav", "out.wav"}));
}

// Resident pages of a file, by mincore over a map of it.
std::size_t ResidentPages(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0 || st.st_size == 0) return 0;
  void* map = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_SHARED, fd, 0);
  ::close(fd);
  if (map == MAP_FAILED) return 0;
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  std::vector<unsigned char> in((static_cast<std::size_t>(st.st_size) + page - 1) / page);
  std::size_t resident = 0;
  if (::mincore(map, static_cast<std::size_t>(st.st_size), in.data()) == 0) {
    for (unsigned char v : in) resident += v & 1;
  }
  ::munmap(map, static_cast<std::size_t>(st.st_size));
  return resident;
}

// A replace hands back the old output's cached pages as it begins, and leaves
// the file itself as it was: a replace cancelled at once keeps it whole.
TEST_F(Merge, ReplaceDropsTheOldOutputsCacheButNotTheFile) {
  struct statfs fs {};
  ASSERT_EQ(::statfs(dir_.path().c_str(), &fs), 0);
  if (fs.f_type == TMPFS_MAGIC) GTEST_SKIP() << dir_.path() << " is on tmpfs, whose pages are the files themselves";
  const auto pa = Put("a.wav", WavBuilder().Fmt(kS16).Data(Pattern(4096, 1)));
  const std::string out = dir_ / "out.wav";
  test::WriteFile(out, Pattern(1u << 20, 9));
  {
    // On disk, as a published output is: dirty pages cannot be dropped.
    const int fd = ::open(out.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::fsync(fd), 0);
    ::close(fd);
  }
  const auto old_hash = test::HashFile(out);
  ASSERT_GT(ResidentPages(out), 0u) << "the old output was never cached";
  std::atomic<bool> cancel{false};
  std::size_t resident_at_start = 0;
  auto r = Run({pa, pa}, out, true, [&](std::uint64_t, std::uint64_t) {
    if (!cancel) resident_at_start = ResidentPages(out);
    cancel = true;
  }, &cancel);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code(), WavErrc::kCancelled) << ErrorWords(r.error());
  EXPECT_EQ(resident_at_start, 0u);
  EXPECT_EQ(test::HashFile(out), old_hash);
  auto replaced = Run({pa, pa}, out, true);
  ASSERT_TRUE(replaced.ok()) << ErrorWords(replaced.error());
}

// A symbolic link as the output keeps the link and replaces what it names.
TEST_F(Merge, OutputLinkIsFollowed) {
  const auto pa = Put("a.wav", WavBuilder().Fmt(kS16).Data(Pattern(16, 1)));
  test::WriteFile(dir_ / "target.wav", Pattern(10));
  ASSERT_EQ(::symlink("target.wav", (dir_ / "link.wav").c_str()), 0);
  auto r = Run({pa, pa}, dir_ / "link.wav", true);
  ASSERT_TRUE(r.ok()) << ErrorWords(r.error());
  struct stat st {};
  ASSERT_EQ(::lstat((dir_ / "link.wav").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(test::DataChunkBytes(test::ReadAll(dir_ / "target.wav")), Concat({Pattern(16, 1), Pattern(16, 1)}));
}

// Ten thousand short inputs under a limit of 1024 open files, set in a child
// process since it cannot be raised again: the first inputs stay open from
// the plan to the copy, the rest are opened again; one of those, rewritten
// after the plan, is walked again and its new samples taken.
TEST_F(Merge, TenThousandInputsWithinTheOpenFileLimit) {
  constexpr unsigned kInputs = 10000;
  std::vector<std::string> inputs;
  std::vector<Bytes> samples;
  for (unsigned i = 0; i < kInputs; ++i) {
    samples.push_back(Pattern(4 * (1 + i % 7), i));
    inputs.push_back(Put("in" + std::to_string(i) + ".wav", WavBuilder().Fmt(kS16).Data(samples.back())));
  }
  const Bytes rewritten = Pattern(samples[9000].size() + 8, 77);
  const std::string out = dir_ / "out.wav";
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const struct rlimit low{1024, 1024};
    if (::setrlimit(RLIMIT_NOFILE, &low) != 0) ::_exit(3);
    const MergeRequest request{inputs, out, false};
    auto plan = PlanMerge(request);
    if (!plan) {
      std::cerr << ErrorWords(plan.error()) << "\n";
      ::_exit(1);
    }
    WavBuilder().Fmt(kS16).Data(rewritten).WriteTo(inputs[9000]);
    auto r = RunMerge(std::move(plan.value()));
    if (!r) std::cerr << ErrorWords(r.error()) << "\n";
    ::_exit(r ? 0 : 2);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0) << "1: plan failed, 2: merge failed, 3: limit not set";
  samples[9000] = rewritten;
  Bytes joined;
  for (const Bytes& b : samples) joined.insert(joined.end(), b.begin(), b.end());
  EXPECT_EQ(test::DataChunkBytes(test::ReadAll(out)), joined);
  EXPECT_TRUE(test::WalksCleanly(out));
}

// Progress starts at 0, never goes back, steps at most one copy slice, and
// ends at the total. Sparse inputs keep 40 MiB cheap.
TEST_F(Merge, ProgressIsMonotonicAndReachesTheTotal) {
  const std::uint32_t size = 20u << 20;
  const auto pa = PutSparse("a.wav", kS16, size);
  const auto pb = PutSparse("b.wav", kS16, size);
  std::vector<std::pair<std::uint64_t, std::uint64_t>> calls;
  auto r = Run({pa, pb}, dir_ / "out.wav", false,
               [&](std::uint64_t done, std::uint64_t total) { calls.emplace_back(done, total); });
  ASSERT_TRUE(r.ok()) << ErrorWords(r.error());
  const std::uint64_t total = 2ull * size;
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls.front().first, 0u);
  EXPECT_EQ(calls.back(), std::make_pair(total, total));
  for (std::size_t i = 1; i < calls.size(); ++i) {
    EXPECT_EQ(calls[i].second, total);
    EXPECT_GE(calls[i].first, calls[i - 1].first);
    EXPECT_LE(calls[i].first - calls[i - 1].first, kCopySlice);
  }
}

// The 32-bit limit is checked before a byte is written: inputs are sparse.
TEST_F(Merge, SizesPast32BitsAreRefusedBeforeWriting) {
  const Format mono8{1, 1, 8000, 8};
  const auto two_gib = PutSparse("a.wav", kS16, 0x80000000u);
  const auto almost_four = PutSparse("b.wav", kS16, 0xFFFFFFFCu);
  const auto fits = PutSparse("c.wav", mono8, 0xFFFFFFDAu);  // RIFF size 0xFFFFFFFE
  const auto one_more = PutSparse("d.wav", mono8, 0xFFFFFFDCu);
  const auto before = dir_.List();
  for (const auto& inputs : std::vector<std::vector<std::string>>{{two_gib, two_gib}, {almost_four}, {one_more}}) {
    SCOPED_TRACE(inputs.size() == 2 ? "data sum" : inputs[0]);
    // With 64-bit output refused, a plain WAV file is all there is.
    auto r = MergeWavFiles({inputs, dir_ / "out.wav", false, Rf64Mode::kNever});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code(), WavErrc::kTooLarge);
    EXPECT_NE(ReasonWords(r.error()).find("4 GiB"), std::string::npos) << ReasonWords(r.error());
    // By default the same merge is planned as RF64.
    auto plan = PlanMerge({inputs, dir_ / "out.wav", false});
    ASSERT_TRUE(plan.ok()) << ErrorWords(plan.error());
    EXPECT_EQ(plan->container(), OutputContainer::kRf64);
  }
  auto plan = PlanMerge({{fits}, dir_ / "out.wav", false});
  ASSERT_TRUE(plan.ok()) << ErrorWords(plan.error());
  EXPECT_EQ(plan->container(), OutputContainer::kRiff);
  EXPECT_EQ(plan->output_bytes, 0xFFFFFFFEull + 8);
  EXPECT_EQ(dir_.List(), before);
}

// Paths are bytes: a name that is not UTF-8 is still a name.
TEST_F(Merge, OutputNameNeedNotBeUtf8) {
  const auto pa = Put("a\xff.wav", WavBuilder().Fmt(kS16).Data(Pattern(16, 1)));
  const std::string out = dir_ / "out\xfe\xff.wav";
  auto r = Run({pa, pa}, out);
  ASSERT_TRUE(r.ok()) << ErrorWords(r.error());
  EXPECT_EQ(test::ReadWithSndfile(out, false).frames, 8);
}

TEST_F(Merge, NoInputsIsAnError) {
  auto r = Run({}, dir_ / "out.wav");
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(dir_.List().empty());
}

}  // namespace
}  // namespace corvane::merge
