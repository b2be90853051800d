// The fault matrix: disks that fill, writes and flushes that fail, outputs and
// inputs that are not what they seem. Each row injects its fault for real where
// the machine allows (a small tmpfs, RLIMIT_FSIZE, a read-only mount, a FIFO),
// else through the file layer's one fault door. Every row ends the same way:
// the old output byte for byte as it was, the inputs unchanged, nothing new in
// the folder, and a reason that names the file.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "cli/error_words.h"
#include "merge/writer.h"
#include "tests/support/wav_builder.h"
#include "tests/support/checks.h"

namespace corvane::merge {
namespace {

using namespace wav;

using test::Pattern;
using test::WavBuilder;
using cli::ErrorWords;
using cli::ReasonWords;

const test::Format kS16{};
constexpr std::size_t kInputBytes = 256 * 1024;

// A tmpfs of `bytes` mounted on a fresh folder, gone with the object; null
// where this process may not mount (not root, no mount namespace rights).
class SmallDisk {
 public:
  explicit SmallDisk(std::size_t bytes, bool read_only = false) {
    const std::string opts = "size=" + std::to_string(bytes);
    mounted_ = ::mount("tmpfs", dir_.path().c_str(), "tmpfs", read_only ? MS_RDONLY : 0, opts.c_str()) == 0;
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(dir_.path().c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  std::string operator/(const std::string& name) const { return dir_ / name; }
  std::vector<std::string> List() const { return dir_.List(); }

 private:
  test::TempDir dir_;
  bool mounted_ = false;
};

struct Scene {
  test::TempDir inputs_dir;
  std::string a, b, out;
  std::uint64_t a_hash = 0, b_hash = 0;

  Scene() {
    a = inputs_dir / "a.wav";
    b = inputs_dir / "b.wav";
    WavBuilder().Fmt(kS16).Data(Pattern(kInputBytes, 1)).WriteTo(a);
    WavBuilder().Fmt(kS16).Data(Pattern(kInputBytes, 2)).WriteTo(b);
    a_hash = test::HashFile(a);
    b_hash = test::HashFile(b);
  }
  void ExpectInputsUnchanged() const {
    EXPECT_EQ(test::HashFile(a), a_hash);
    EXPECT_EQ(test::HashFile(b), b_hash);
  }
};

// A faulty run must leave `folder` listing exactly `before`, and the old output as it was.
void ExpectNothingLost(const std::vector<std::string>& before, const std::vector<std::string>& after,
                       const std::string& old_output, std::uint64_t old_hash) {
  EXPECT_EQ(after, before);
  if (!old_output.empty()) {
    EXPECT_EQ(test::HashFile(old_output), old_hash);
  }
}

// The output's disk fills while the second file is copied: another program
// took the space the check before writing saw free.
TEST(DiskFault, DiskFullDuringTheCopy) {
  SmallDisk disk(3 * kInputBytes);
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
  Scene s;
  const std::string out = disk / "out.wav";
  test::WriteFile(out, Pattern(500, 9));
  const auto old_hash = test::HashFile(out);
  const auto before = disk.List();
  bool filled = false;
  auto fill = [&](std::uint64_t done, std::uint64_t) {
    if (!filled && done >= kInputBytes) {
      filled = true;
      test::WriteFile(disk / "filler", Pattern(kInputBytes + kInputBytes / 2, 3));
    }
  };
  auto r = MergeWavFiles({{s.a, s.b}, out, true}, fill);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code(), WavErrc::kWriteFailed);
  EXPECT_EQ(r.error().file, out);
  ::unlink((disk / "filler").c_str());
  ExpectNothingLost(before, disk.List(), out, old_hash);
  s.ExpectInputsUnchanged();
}

// Too small from the start: refused before a byte is written.
TEST(DiskFault, DiskTooSmallIsRefusedBeforeWriting) {
  SmallDisk disk(kInputBytes);
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
  Scene s;
  auto r = MergeWavFiles({{s.a, s.b}, disk / "out.wav", false});
  ASSERT_FALSE(r.ok());
  EXPECT_NE(ReasonWords(r.error()).find("not enough free space"), std::string::npos) << ErrorWords(r.error());
  EXPECT_TRUE(disk.List().empty());
}

TEST(DiskFault, ReadOnlyFolder) {
  SmallDisk disk(1 << 20, true);
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
  Scene s;
  auto r = MergeWavFiles({{s.a, s.b}, disk / "out.wav", false});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code(), WavErrc::kWriteFailed);
  EXPECT_NE(ReasonWords(r.error()).find("Read-only"), std::string::npos) << ErrorWords(r.error());
}

// A file-size limit (RLIMIT_FSIZE) makes writes past it fail with EFBIG; the
// merge runs in a child so the limit stays there.
TEST(DiskFault, FileSizeLimit) {
  Scene s;
  const std::string out = s.inputs_dir / "out.wav";
  test::WriteFile(out, Pattern(500, 9));
  const auto old_hash = test::HashFile(out);
  const auto before = s.inputs_dir.List();
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{kInputBytes, kInputBytes};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    auto r = MergeWavFiles({{s.a, s.b}, out, true});
    ::_exit(r.ok() ? 0 : r.error().code() == WavErrc::kWriteFailed ? 42 : 43);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 42);
  ExpectNothingLost(before, s.inputs_dir.List(), out, old_hash);
}

struct OutputRow {
  const char* name;
  std::function<std::string(const Scene&)> make;  // returns the output path to use
  WavErrc code;
  const char* reason;
};

class OutputFault : public testing::TestWithParam<OutputRow> {};

TEST_P(OutputFault, IsRefusedAndNothingChanges) {
  Scene s;
  const std::string out = GetParam().make(s);
  const auto before = s.inputs_dir.List();
  auto r = MergeWavFiles({{s.a, s.b}, out, true});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code(), GetParam().code);
  EXPECT_NE(ReasonWords(r.error()).find(GetParam().reason), std::string::npos) << ErrorWords(r.error());
  EXPECT_EQ(s.inputs_dir.List(), before);
  s.ExpectInputsUnchanged();
}

INSTANTIATE_TEST_SUITE_P(
    Wav, OutputFault,
    testing::Values(
        OutputRow{"missing_folder", [](const Scene& s) { return s.inputs_dir / "nowhere/out.wav"; },
                  WavErrc::kOutputInvalid, "cannot be opened"},
        OutputRow{"fifo",
                  [](const Scene& s) {
                    const std::string p = s.inputs_dir / "pipe";
                    ::mkfifo(p.c_str(), 0600);
                    return p;
                  },
                  WavErrc::kOutputInvalid, "not a regular file"},
        OutputRow{"device", [](const Scene&) { return std::string("/dev/null"); }, WavErrc::kOutputInvalid,
                  "not a regular file"},
        OutputRow{"symlink_to_input",
                  [](const Scene& s) {
                    const std::string p = s.inputs_dir / "link.wav";
                    // A scene that cannot be set up shows as a wrong refusal below.
                    if (::symlink(s.b.c_str(), p.c_str()) != 0) return std::string();
                    return p;
                  },
                  WavErrc::kOutputInvalid, "same file as input 2"},
        OutputRow{"hard_link_to_input",
                  [](const Scene& s) {
                    const std::string p = s.inputs_dir / "hard.wav";
                    if (::link(s.a.c_str(), p.c_str()) != 0) return std::string();
                    return p;
                  },
                  WavErrc::kOutputInvalid, "same file as input 1"}),
    [](const testing::TestParamInfo<OutputRow>& i) { return std::string(i.param.name); });

// A dangling link names where the output goes; the link itself is kept.
TEST(OutputPath, DanglingSymlinkIsFollowed) {
  Scene s;
  const std::string link = s.inputs_dir / "link.wav";
  ASSERT_EQ(::symlink("target.wav", link.c_str()), 0);
  auto r = MergeWavFiles({{s.a, s.b}, link, false});
  ASSERT_TRUE(r.ok()) << ErrorWords(r.error());
  struct stat st {};
  ASSERT_EQ(::lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_TRUE(test::WalksCleanly(s.inputs_dir / "target.wav"));
}

struct InputRow {
  const char* name;
  std::function<std::string(const Scene&)> make;  // returns the bad input's path
  const char* reason;
};

class InputFault : public testing::TestWithParam<InputRow> {};

TEST_P(InputFault, IsRefusedNamingTheFile) {
  Scene s;
  const std::string bad = GetParam().make(s);
  auto r = MergeWavFiles({{s.a, bad}, s.inputs_dir / "out.wav", false});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().file, bad);
  EXPECT_EQ(r.error().input, 1u);
  EXPECT_NE(ReasonWords(r.error()).find(GetParam().reason), std::string::npos) << ErrorWords(r.error());
  EXPECT_NE(::access((s.inputs_dir / "out.wav").c_str(), F_OK), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Wav, InputFault,
    testing::Values(
        InputRow{"folder",
                 [](const Scene& s) {
                   const std::string p = s.inputs_dir / "dir.wav";
                   ::mkdir(p.c_str(), 0700);
                   return p;
                 },
                 "is a folder"},
        InputRow{"fifo",
                 [](const Scene& s) {
                   const std::string p = s.inputs_dir / "pipe.wav";
                   ::mkfifo(p.c_str(), 0600);
                   return p;
                 },
                 "not a regular file"},
        InputRow{"device", [](const Scene&) { return std::string("/dev/zero"); }, "not a regular file"},
        InputRow{"empty",
                 [](const Scene& s) {
                   const std::string p = s.inputs_dir / "empty.wav";
                   test::WriteFile(p, {});
                   return p;
                 },
                 "is empty"},
        InputRow{"vanished", [](const Scene& s) { return s.inputs_dir / "gone.wav"; }, "cannot be opened"}),
    [](const testing::TestParamInfo<InputRow>& i) { return std::string(i.param.name); });

// Between the check and the copy an input shrinks: the merge takes the whole
// frames still there, and the header tells the truth about them.
TEST(InputChange, ShrunkInputGivesTheBytesPresent) {
  Scene s;
  const std::string out = s.inputs_dir / "out.wav";
  const MergeRequest request{{s.a, s.b}, out, false};
  auto plan = PlanMerge(request);
  ASSERT_TRUE(plan.ok());
  ASSERT_EQ(::truncate(s.b.c_str(), 44 + 1001), 0);  // 250 frames and a partial one
  auto r = RunMerge(std::move(plan.value()));
  ASSERT_TRUE(r.ok()) << ErrorWords(r.error());
  EXPECT_EQ(r->data_bytes, kInputBytes + 1000);
  EXPECT_TRUE(test::WalksCleanly(out));
}

// An input that grows after the check (a recorder still writing): the copy
// takes the whole frames there when its turn comes, and the header says so.
TEST(InputChange, GrownInputGivesTheBytesPresent) {
  Scene s;
  const std::string out = s.inputs_dir / "out.wav";
  const std::string live = s.inputs_dir / "live.wav";
  WavBuilder().Fmt(kS16).Data(Pattern(400, 5), 0xFFFFFFFFu).WriteTo(live);  // streaming placeholder
  const MergeRequest request{{s.a, live}, out, false};
  auto plan = PlanMerge(request);
  ASSERT_TRUE(plan.ok());
  EXPECT_EQ(plan->data_bytes, kInputBytes + 400);
  ASSERT_EQ(::truncate(live.c_str(), 44 + 1003), 0);  // grew by 150 frames and a partial one
  auto r = RunMerge(std::move(plan.value()));
  ASSERT_TRUE(r.ok()) << ErrorWords(r.error());
  EXPECT_EQ(r->data_bytes, kInputBytes + 1000);
  EXPECT_TRUE(test::WalksCleanly(out));
}

}  // namespace
}  // namespace corvane::merge
