// The leftover cleaner on each file system: what a killed merge left goes,
// a live merge's file and the inputs stay, whatever their names say.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "disk/output.h"
#include "tests/support/wav_builder.h"
#include "tests/support/mounted_fs.h"

namespace corvane::disk {
namespace {

using test::FsKind;
using test::Pattern;

struct FsRow {
  const char* name;
  FsKind kind;
};

class Leftovers : public testing::TestWithParam<FsRow> {
 protected:
  void SetUp() override {
    disk_ = std::make_unique<test::MountedFs>(GetParam().kind, 16);
    if (!disk_->unavailable().empty()) GTEST_SKIP() << disk_->unavailable();
  }
  std::string At(const std::string& name) const { return disk_->root() + "/" + name; }
  std::vector<std::string> List() const { return test::ListFolder(disk_->root()); }
  std::unique_ptr<test::MountedFs> disk_;
};

TEST_P(Leftovers, OnlyADeadWritersFileGoes) {
  // A killed merge's file, one that only looks like ours, an input that
  // carries a hidden name, and another merge still writing.
  const std::string dead = ".take.wav.corvane-k1ll3d00", input = ".mine.wav.corvane-1nput000";
  const std::string odd = ".take.wav.corvane-NOT-OURS";
  {
    // First, as its own Create clears up too.
    auto live = PendingOutput::Create(At("live.wav"), false);
    ASSERT_TRUE(live.ok());
    for (const std::string& name : {dead, input, odd, std::string("take.wav")}) test::WriteFile(At(name), Pattern(64, 1));
    std::vector<std::string> expected = {input, odd, "take.wav"};
    // Its hidden name, where it has one.
    for (const std::string& name : List()) {
      if (name.rfind(".live.wav.corvane-", 0) == 0) expected.push_back(name);
    }
    std::sort(expected.begin(), expected.end());
    CleanUpAfterKilledMerges(At("out.wav"), {At(input)});
    EXPECT_EQ(List(), expected);
  }
  // Its writer gone, the live file went with it: nothing is left for the next cleaner.
  EXPECT_EQ(List(), (std::vector<std::string>{input, odd, "take.wav"}));
}

INSTANTIATE_TEST_SUITE_P(Disk, Leftovers,
                         testing::Values(FsRow{"BuildDisk", FsKind::kBuildDisk}, FsRow{"Fat32", FsKind::kFat32},
                                         FsRow{"Exfat", FsKind::kExfat}, FsRow{"Ntfs", FsKind::kNtfs}),
                         [](const testing::TestParamInfo<FsRow>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace corvane::disk
