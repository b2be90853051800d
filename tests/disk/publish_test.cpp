// Publishing the output, and the fault door the engine's tests count on: an
// output nobody sees before it is whole, and a failure at any write or flush,
// once or for good, that leaves the folder as it was.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <tuple>
#include <string>
#include <vector>

#include "disk/fault_door.h"
#include "disk/file.h"
#include "disk/output.h"
#include "tests/support/wav_builder.h"
#ifndef _WIN32
#include "tests/support/mounted_fs.h"
#endif

namespace corvane::disk {
namespace {

using test::Bytes;
using test::Pattern;

constexpr std::size_t kBlock = 4096;
constexpr int kBlocks = 5;

// The door shut again whatever a test's end.
class Publish : public testing::Test {
 protected:
  void TearDown() override { SetInjectedFaults(nullptr); }
  test::TempDir dir_;
};

// Writes `blocks` of `bytes` one after the other, as the writer does; the
// first failure ends it.
wav::Status WriteBlocks(const PendingOutput& out, const Bytes& bytes, int blocks) {
  for (int i = 0; i < blocks; ++i) {
    const std::uint64_t at = static_cast<std::uint64_t>(i) * kBlock;
    if (auto ok = WriteAt(out.file(), out.target(), at, bytes.data() + at, kBlock); !ok) return ok;
  }
  return wav::Ok();
}

TEST_F(Publish, NothingIsSeenAtTheNameUntilCommit) {
  const std::string target = dir_ / "out.wav";
  const Bytes bytes = Pattern(kBlocks * kBlock, 3);
  auto out = PendingOutput::Create(target, false);
  ASSERT_TRUE(out.ok());
  ASSERT_TRUE(WriteBlocks(out.value(), bytes, kBlocks).ok());
  // A hidden name is all a file system without anonymous files shows.
  for (const std::string& name : dir_.List()) EXPECT_EQ(name.rfind(".out.wav.corvane-", 0), 0u) << name;
  // The published file's handle let go: on Windows it shares no reading.
  ASSERT_TRUE(std::move(out.value()).Commit().ok());
  EXPECT_EQ(dir_.List(), std::vector<std::string>{"out.wav"});
  EXPECT_EQ(test::ReadAll(target), bytes);
}

TEST_F(Publish, AnOldFileStaysUnlessReplacing) {
  const std::string target = dir_ / "out.wav";
  const Bytes old = Pattern(500, 9), bytes = Pattern(kBlock, 4);
  for (const bool replace : {false, true}) {
    SCOPED_TRACE(replace ? "replacing" : "not replacing");
    test::WriteFile(target, old);
    {
      auto out = PendingOutput::Create(target, replace);
      ASSERT_TRUE(out.ok());
      ASSERT_TRUE(WriteBlocks(out.value(), bytes, 1).ok());
      auto published = std::move(out.value()).Commit();
      EXPECT_EQ(published.ok(), replace);
      if (!replace) {
        EXPECT_EQ(published.error().why, wav::Reason::kAlreadyExists);
      }
    }
    // The output and its handle gone: a refused one leaves nothing.
    EXPECT_EQ(test::ReadAll(target), replace ? bytes : old);
    EXPECT_EQ(dir_.List(), std::vector<std::string>{"out.wav"});
  }
}

// Faults that fire once (a disk that errs and goes on) or from their call on
// (a disk that stays broken, so that a clean-up that wrote would fail too),
// on file systems that publish each their own way: an anonymous file linked
// in (the build disk, tmpfs), a hidden name renamed to a free one (FAT32,
// exFAT), the old file moved aside by hand (NTFS through ntfs-3g).
struct BrokenRow {
  const char* name;
  InjectedFaults faults;
  std::uint64_t writes;  // calls of WriteAt, the failing one included
  std::uint64_t failed;       // calls the door fails, counted
};

struct FsRow {
  const char* name;
  int kind;  // a test::FsKind; the build disk alone on Windows
};

class BrokenDisk : public Publish, public testing::WithParamInterface<std::tuple<FsRow, BrokenRow>> {
 protected:
  void SetUp() override {
#ifndef _WIN32
    disk_ = std::make_unique<test::MountedFs>(static_cast<test::FsKind>(std::get<0>(GetParam()).kind), 16);
    if (!disk_->unavailable().empty()) GTEST_SKIP() << disk_->unavailable();
    folder_ = disk_->root();
#else
    folder_ = dir_.path();
#endif
  }
  std::vector<std::string> List() const { return test::ListFolderSettled(folder_); }
  std::string folder_;
#ifndef _WIN32
  std::unique_ptr<test::MountedFs> disk_;
#endif
};

TEST_P(BrokenDisk, LeavesTheOldFileAndNothingElse) {
  const BrokenRow& row = std::get<1>(GetParam());
  const std::string target = folder_ + "/out.wav";
  const Bytes bytes = Pattern(kBlocks * kBlock, 5);
  for (const bool old_exists : {true, false}) {
    SCOPED_TRACE(old_exists ? "replacing an output" : "no output before");
    std::filesystem::remove(test::FsPath(target));
    if (old_exists) test::WriteFile(target, Pattern(500, 9));
    const auto old_hash = old_exists ? test::HashFile(target) : 0;
    const auto before = List();
    SetInjectedFaults(&row.faults);
    {
      auto out = PendingOutput::Create(target, true);
      ASSERT_TRUE(out.ok());
      auto written = WriteBlocks(out.value(), bytes, kBlocks);
      bool published = false;
      if (written.ok()) {
        published = std::move(out.value()).Commit().ok();
      } else {
        EXPECT_EQ(written.error().why, wav::Reason::kWriteFailed);
        EXPECT_EQ(written.error().detail().sys_errno, EIO);
      }
      EXPECT_FALSE(published);
      // The output goes here, the door still open: what it clears up must
      // not need the disk that failed.
    }
    const FaultCounts counts = CountedFaultSites();
    SetInjectedFaults(nullptr);
    EXPECT_EQ(counts.writes, row.writes);
    EXPECT_EQ(counts.failed, row.failed);
    EXPECT_EQ(List(), before);
    if (old_exists) {
      EXPECT_EQ(test::HashFile(target), old_hash);
    }
  }
}

InjectedFaults Writes(Countdown c) {
  InjectedFaults f;
  f.write = c;
  return f;
}
InjectedFaults Flushes(Countdown c) {
  InjectedFaults f;
  f.flush = c;
  return f;
}

#ifndef _WIN32
const FsRow kFileSystems[] = {
    {"BuildDisk", static_cast<int>(test::FsKind::kBuildDisk)}, {"Tmpfs", static_cast<int>(test::FsKind::kTmpfs)},
    {"Fat32", static_cast<int>(test::FsKind::kFat32)},         {"Exfat", static_cast<int>(test::FsKind::kExfat)},
    {"Ntfs", static_cast<int>(test::FsKind::kNtfs)},
};
#else
const FsRow kFileSystems[] = {{"BuildDisk", 0}};
#endif

INSTANTIATE_TEST_SUITE_P(
    Disk, BrokenDisk,
    testing::Combine(testing::ValuesIn(kFileSystems), testing::Values(
        BrokenRow{"the_second_write_fails_once", Writes({.nth = 2, .err = EIO}), 2, 1},
        BrokenRow{"every_write_fails_from_the_third_on", Writes({.nth = 3, .err = EIO, .from_then_on = true}), 3, 1},
        BrokenRow{"the_flush_fails_once", Flushes({.nth = 1, .err = EIO}), kBlocks, 1},
        BrokenRow{"every_flush_fails", Flushes({.nth = 1, .err = EIO, .from_then_on = true}), kBlocks, 1})),
    [](const testing::TestParamInfo<std::tuple<FsRow, BrokenRow>>& i) {
      return std::string(std::get<0>(i.param).name) + "_" + std::get<1>(i.param).name;
    });

// The door's own count: which calls fail, once or from the chosen one on,
// and how many it says it failed.
TEST_F(Publish, TheDoorFailsTheCallsChosenAndCountsThem) {
  struct Row {
    const char* name;
    Countdown write;
    const char* fails;  // one letter per write: x fails, . goes through
  };
  const Row rows[] = {
      {"none chosen", {}, "......"},
      {"the first, once", {.nth = 1, .err = EIO}, "x....."},
      {"the fourth, once", {.nth = 4, .err = EIO}, "...x.."},
      {"the third on", {.nth = 3, .err = EIO, .from_then_on = true}, "..xxxx"},
      {"the first on", {.nth = 1, .err = ENOSPC, .from_then_on = true}, "xxxxxx"},
  };
  const Bytes byte = Pattern(1, 1);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto out = PendingOutput::Create(dir_ / "door.wav", true);
    ASSERT_TRUE(out.ok());
    const InjectedFaults faults = Writes(row.write);
    SetInjectedFaults(&faults);
    std::string seen;
    std::uint64_t expected_failures = 0;
    for (std::size_t i = 0; row.fails[i] != '\0'; ++i) {
      auto ok = WriteAt(out->file(), out->target(), i, byte.data(), 1);
      seen += ok ? '.' : 'x';
      if (!ok) {
        EXPECT_EQ(ok.error().detail().sys_errno, row.write.err);
        ++expected_failures;
      }
    }
    const FaultCounts counts = CountedFaultSites();
    SetInjectedFaults(nullptr);
    EXPECT_EQ(seen, row.fails);
    EXPECT_EQ(counts.writes, seen.size());
    EXPECT_EQ(counts.failed, expected_failures);
  }
}

}  // namespace
}  // namespace corvane::disk
