// --verify on file systems mounted for real: a byte changed on the medium
// beneath the mount after the merge (in the image file that the loop device
// or the FUSE driver reads) is caught wherever the read-back says it read the
// medium; where it cannot, it says it read the system's cache.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "cli/error_words.h"
#include "cli/verify_words.h"
#include "disk/file.h"
#include "disk/read_back.h"
#include "merge/verify.h"
#include "merge/verify.h"
#include "merge/writer.h"
#include "merge/writer.h"
#include "tests/support/wav_builder.h"
#include "tests/support/mounted_fs.h"

namespace corvane::merge {
namespace {

using namespace wav;
using disk::DropCachedPages;
using disk::OpenInput;
using disk::ReadAt;

using test::Bytes;
using test::FsBacking;
using test::FsKind;
using test::WavBuilder;
using cli::ErrorWords;
using cli::ReasonWords;

struct VerifyFsRow {
  const char* name;
  FsKind kind;
  unsigned image_mib;
  FsBacking backing;
  ReadPlace expected;
  // A read after dropping only the file's own pages still gives the old
  // byte: the fault the read-back must get past.
  bool cache_below_the_file;
};

const VerifyFsRow kRows[] = {
    {"Tmpfs", FsKind::kTmpfs, 16, FsBacking::kImageFile, ReadPlace::kMemory, false},
    {"Xfs", FsKind::kXfs, 300, FsBacking::kImageFile, ReadPlace::kMedium, false},
    {"Btrfs", FsKind::kBtrfs, 128, FsBacking::kImageFile, ReadPlace::kMedium, false},
    // fusefat names no source in the mount table: nothing tells what it reads.
    {"Fat16Image", FsKind::kFat16, 16, FsBacking::kImageFile, ReadPlace::kCache, false},
    {"Fat32Device", FsKind::kFat32, 70, FsBacking::kBlockDevice, ReadPlace::kCache, true},
    {"ExfatDevice", FsKind::kExfat, 16, FsBacking::kBlockDevice, ReadPlace::kMedium, true},
    {"NtfsImage", FsKind::kNtfs, 16, FsBacking::kImageFile, ReadPlace::kMedium, false},
    {"NtfsDevice", FsKind::kNtfs, 16, FsBacking::kBlockDevice, ReadPlace::kMedium, true},
};

// Bytes that occur nowhere else on the medium, so that the output's copy of
// them can be found in the image.
Bytes Noise(std::size_t n, std::uint64_t seed) {
  Bytes b(n);
  std::uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
  for (auto& c : b) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    c = static_cast<unsigned char>(x >> 24);
  }
  return b;
}

// Every offset of `needle` in the file at `path`.
std::vector<off_t> FindAll(const std::string& path, const Bytes& needle) {
  std::vector<off_t> found;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return found;
  constexpr std::size_t kChunk = 4u << 20;
  Bytes buf(kChunk + needle.size());
  std::size_t kept = 0;
  off_t base = 0;  // file offset of buf[0]
  for (;;) {
    const ssize_t n = ::pread(fd, buf.data() + kept, kChunk, base + static_cast<off_t>(kept));
    if (n <= 0) break;
    const std::size_t have = kept + static_cast<std::size_t>(n);
    for (std::size_t i = 0; i + needle.size() <= have; ++i) {
      if (buf[i] == needle[0] && std::memcmp(&buf[i], needle.data(), needle.size()) == 0) found.push_back(base + static_cast<off_t>(i));
    }
    kept = std::min(have, needle.size() - 1);
    std::memmove(buf.data(), buf.data() + have - kept, kept);
    base += static_cast<off_t>(have - kept);
  }
  ::close(fd);
  return found;
}

Bytes ReadFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  Bytes all;
  if (fd < 0) return all;
  unsigned char buf[1 << 16];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) all.insert(all.end(), buf, buf + n);
  ::close(fd);
  return all;
}

const char* Name(ReadPlace from) {
  switch (from) {
    case ReadPlace::kMedium: return "the medium";
    case ReadPlace::kMemory: return "memory";
    case ReadPlace::kCache: return "the cache";
  }
  return "?";
}

class VerifyOnFileSystems : public testing::TestWithParam<VerifyFsRow> {};

TEST_P(VerifyOnFileSystems, CatchesAByteChangedOnTheMediumBehindTheCache) {
  const VerifyFsRow& row = GetParam();
  test::MountedFs disk(row.kind, row.image_mib, row.backing);
  if (!disk.unavailable().empty()) GTEST_SKIP() << row.name << ": " << disk.unavailable();
  // The inputs elsewhere: the only copy of their samples on the medium is the output's.
  test::TempDir inputs;
  const test::Format s16{};
  const Bytes a = Noise(256 * 1024, 1), b = Noise(256 * 1024, 2);
  WavBuilder().Fmt(s16).Data(a).WriteTo(inputs / "a.wav");
  WavBuilder().Fmt(s16).Data(b).WriteTo(inputs / "b.wav");
  const std::string out = disk.root() + "/out.wav";
  auto merged = MergeWavFiles({{inputs / "a.wav", inputs / "b.wav"}, out});
  ASSERT_TRUE(merged.ok()) << ErrorWords(merged.error());

  // Unchanged, it verifies, and says from where.
  auto good = VerifyOutput(out, merged.value());
  ASSERT_TRUE(good.ok()) << ErrorWords(good.error());
  const std::string verified = corvane::cli::VerifiedWords(good->source, good->bytes);
  EXPECT_EQ(good->source.from, row.expected) << verified;
  std::printf("%s: --verify reads back from %s: %s\n", row.name, Name(good->source.from), verified.c_str());
  if (disk.image().empty()) return;  // tmpfs: no medium beneath the cache to change

  // Every cache holds the output now; then one byte changes in the image only.
  ASSERT_EQ(ReadFile(out).size(), merged->output_bytes);
  ::sync();
  const std::size_t into_b = 1000;
  const Bytes needle(b.begin() + into_b, b.begin() + into_b + 64);
  const auto where = FindAll(disk.image(), needle);
  ASSERT_FALSE(where.empty()) << "the output's samples are not in " << disk.image();
  {
    const int fd = ::open(disk.image().c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const unsigned char changed = static_cast<unsigned char>(needle[0] ^ 0x5A);
    for (off_t at : where) ASSERT_EQ(::pwrite(fd, &changed, 1, at), 1);
    ::fsync(fd);
    ::close(fd);
  }
  if (row.cache_below_the_file) {
    // Only the file's own pages dropped: the old byte still comes back.
    auto in = OpenInput(out);
    ASSERT_TRUE(in.ok());
    ASSERT_TRUE(DropCachedPages(in->handle, out).ok());
    unsigned char byte = 0;
    ASSERT_EQ(ReadAt(in->handle, out, merged->data_offset + a.size() + into_b, &byte, 1).value(), 1u);
    EXPECT_EQ(byte, needle[0]) << "no cache below the file here: the test shows nothing";
  }

  auto checked = VerifyOutput(out, merged.value());
  if (row.expected == ReadPlace::kCache) {
    // It may pass only when saying it read the cache.
    if (checked) {
      EXPECT_EQ(checked->source.from, ReadPlace::kCache);
    }
    std::printf("%s: a byte changed on the medium is %s\n", row.name, checked ? "not caught (said so)" : "caught");
    return;
  }
  ASSERT_FALSE(checked.ok()) << row.name << ": verified although the medium holds another byte";
  // btrfs checks its own sums and refuses the read; elsewhere the byte is named.
  if (row.kind == FsKind::kBtrfs) {
    EXPECT_EQ(checked.error().code(), WavErrc::kReadFailed) << ErrorWords(checked.error());
  } else {
    EXPECT_EQ(checked.error().code(), WavErrc::kWriteFailed) << ErrorWords(checked.error());
    EXPECT_NE(ReasonWords(checked.error()).find("first at byte " + std::to_string(a.size() + into_b) + " "), std::string::npos)
        << ReasonWords(checked.error());
  }
  std::printf("%s: a byte changed on the medium is caught: %s\n", row.name, ReasonWords(checked.error()).c_str());
}

// A second merge onto the same name between one merge's publishing and its
// read-back: each verifies the file it wrote, and the first, finding another
// file at the name, says so instead of blaming the disk for a difference. The
// file systems whose drivers number files themselves (FUSE) are among them.
TEST_P(VerifyOnFileSystems, AnotherMergeOntoTheNameIsNotTheDisk) {
  const VerifyFsRow& row = GetParam();
  test::MountedFs disk(row.kind, row.image_mib, row.backing);
  if (!disk.unavailable().empty()) GTEST_SKIP() << row.name << ": " << disk.unavailable();
  test::TempDir inputs;
  const test::Format s16{};
  WavBuilder().Fmt(s16).Data(Noise(64 * 1024, 3)).WriteTo(inputs / "a.wav");
  WavBuilder().Fmt(s16).Data(Noise(64 * 1024, 4)).WriteTo(inputs / "b.wav");
  const std::string out = disk.root() + "/out.wav";
  MergeRequest request{{inputs / "a.wav", inputs / "b.wav"}, out};
  request.hold_output = true;
  auto first = MergeWavFiles(request);
  ASSERT_TRUE(first.ok()) << ErrorWords(first.error());
  request.inputs = {inputs / "b.wav", inputs / "a.wav"};
  request.replace_existing = true;
  auto second = MergeWavFiles(request);
  ASSERT_TRUE(second.ok()) << ErrorWords(second.error());

  auto late = VerifyOutput(out, first.value());
  ASSERT_FALSE(late.ok()) << "verified a file this merge did not write";
  EXPECT_EQ(late.error().why, Reason::kOutputReplaced) << ErrorWords(late.error());
  auto own = VerifyOutput(out, second.value());
  EXPECT_TRUE(own.ok()) << ErrorWords(own.error());
}

INSTANTIATE_TEST_SUITE_P(Wav, VerifyOnFileSystems, testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<VerifyFsRow>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace corvane::merge
