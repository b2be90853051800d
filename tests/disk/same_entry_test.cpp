// Which input an output's name is, asked of the disk: as each file system
// resolves the spelling, and by reading only.
#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "disk/paths.h"
#include "tests/support/wav_builder.h"
#include "tests/support/mounted_fs.h"

namespace corvane::disk {
namespace {

using test::FsKind;
using test::Pattern;

struct FsRow {
  const char* name;
  FsKind kind;
  bool ignores_case;  // "TAKE.WAV" opens "take.wav"
  bool links;         // hard and symbolic links can be made
};

class SameEntry : public testing::TestWithParam<FsRow> {
 protected:
  void SetUp() override {
    disk_ = std::make_unique<test::MountedFs>(GetParam().kind, 16);
    if (!disk_->unavailable().empty()) GTEST_SKIP() << disk_->unavailable();
  }
  std::string At(const std::string& name) const { return disk_->root() + "/" + name; }
  std::unique_ptr<test::MountedFs> disk_;
};

TEST_P(SameEntry, TheFileSystemDecidesAndNothingIsWritten) {
  const FsRow& fs = GetParam();
  // Two inputs of one size, most likely of one second too: where a driver
  // numbers each spelling apart, only what they hold tells them apart.
  const test::Bytes bytes = Pattern(4000, 1);
  test::WriteFile(At("other.wav"), Pattern(4000, 2));
  test::WriteFile(At("take.wav"), bytes);
  const std::vector<std::string> inputs = {At("other.wav"), At("take.wav")};
  struct Row {
    const char* what;
    std::string output;
    std::optional<std::size_t> input;
  };
  std::vector<Row> rows = {
      {"the input's own name", At("take.wav"), 1},
      {"its name in another case", At("TAKE.WAV"), fs.ignores_case ? std::optional<std::size_t>{1} : std::nullopt},
      {"a name that is not there", At("none.wav"), std::nullopt},
  };
  if (fs.links) {
    ASSERT_EQ(::link(At("take.wav").c_str(), At("hard.wav").c_str()), 0);
    ASSERT_EQ(::symlink("take.wav", At("soft.wav").c_str()), 0);
    rows.push_back({"a hard link to it", At("hard.wav"), 1});
    rows.push_back({"a symbolic link to it", At("soft.wav"), 1});
  }
  // Where case tells names apart, a file of its own: the same bytes make it no input.
  if (!fs.ignores_case) test::WriteFile(At("TAKE.WAV"), bytes);

  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, disk_->root().c_str(),
                                IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_MOVED_TO | IN_MOVED_FROM),
            0);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(FindSameEntry(row.output, inputs), row.input);
  }
  char events[4096];
  EXPECT_LT(::read(watch, events, sizeof events), 0) << "asking changed the folder";
  ::close(watch);
}

INSTANTIATE_TEST_SUITE_P(Disk, SameEntry,
                         testing::Values(FsRow{"BuildDisk", FsKind::kBuildDisk, false, true},
                                         FsRow{"Fat32", FsKind::kFat32, true, false},
                                         FsRow{"Exfat", FsKind::kExfat, true, false},
                                         FsRow{"NtfsIgnoreCase", FsKind::kNtfsIgnoreCase, true, true}),
                         [](const testing::TestParamInfo<FsRow>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace corvane::disk
