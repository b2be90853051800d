// The merge's promises on every file system people record to, each mounted
// for real: the build disk, tmpfs, XFS, btrfs, FAT16 and FAT32 (fusefat),
// exFAT (exfat-fuse) and NTFS (ntfs-3g). One row per file system; each test
// below is one promise, asserted on every row.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cli/error_words.h"
#include "disk/fault_door.h"
#include "disk/output.h"
#include "disk/posix/quirks.h"
#include "merge/writer.h"
#include "tests/support/wav_builder.h"
#include "tests/support/checks.h"
#include "tests/support/mounted_fs.h"

namespace corvane::merge {
namespace {

using namespace wav;
using disk::GapHook;
using disk::InjectedFaults;
using disk::PendingOutput;
using disk::SetGapHook;
using disk::SetInjectedFaults;

using test::Bytes;
using test::FsKind;
using test::Pattern;
using test::WavBuilder;
using cli::ErrorWords;
using cli::ReasonWords;

struct FsRow {
  const char* name;
  FsKind kind;
  unsigned image_mib;
  bool anonymous_files;  // O_TMPFILE: a killed merge leaves nothing at all
  bool ignores_case;
  const char* size_limit;  // the FAT named in the 4 GiB refusal, or null
  bool refuses_question_mark;
  bool unicode_names;       // fusefat refuses every name that is not ASCII
  const char* disk_full;    // the driver's word for a full disk
  bool shares_blocks;       // reflinks: a copy can share the source's blocks
};

const FsRow kRows[] = {
    {"BuildDisk", FsKind::kBuildDisk, 0, true, false, nullptr, false, true, "No space left", false},
    {"Tmpfs", FsKind::kTmpfs, 16, true, false, nullptr, false, true, "No space left", false},
    {"Xfs", FsKind::kXfs, 300, true, false, nullptr, false, true, "No space left", true},
    {"Btrfs", FsKind::kBtrfs, 128, true, false, nullptr, false, true, "No space left", true},
    {"Fat16", FsKind::kFat16, 16, false, true, "FAT16", true, false, "Operation not permitted", false},
    {"Fat32", FsKind::kFat32, 70, false, true, "FAT32", true, false, "Operation not permitted", false},
    {"Exfat", FsKind::kExfat, 16, false, true, nullptr, true, true, "No space left", false},
    {"Ntfs", FsKind::kNtfs, 16, false, false, nullptr, false, true, "No space left", false},
};

const test::Format kS16{};
constexpr std::size_t kInputBytes = 600 * 1024;

std::vector<std::string> List(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

bool IsOurHiddenName(const std::string& name) {
  return name.size() > 18 && name[0] == '.' && name.find(".corvane-") == name.size() - 17;
}

// Three inputs whose sample bytes differ, and what their merge must hold.
struct Inputs {
  std::vector<std::string> paths;
  Bytes joined;

  Inputs(const std::string& folder, const std::string& prefix = "in") {
    for (unsigned i = 0; i < 3; ++i) {
      Bytes samples = Pattern(kInputBytes + 4 * i, i + 1);
      paths.push_back(folder + "/" + prefix + std::to_string(i) + ".wav");
      WavBuilder().Fmt(kS16).Data(samples).WriteTo(paths.back());
      joined.insert(joined.end(), samples.begin(), samples.end());
    }
  }
};

// The output holds exactly the inputs' samples, as libsndfile reads it too.
void ExpectJoined(const std::string& output, const Bytes& joined) {
  const auto data = test::DataChunkBytes(test::ReadAll(output));
  ASSERT_TRUE(data.has_value()) << output;
  EXPECT_TRUE(*data == joined) << output << ": the samples differ from the inputs' concatenation";
  const auto read = test::ReadWithSndfile(output, false);
  EXPECT_EQ(read.error, "");
  EXPECT_EQ(read.frames, static_cast<std::int64_t>(joined.size() / kS16.BlockAlign()));
}

// Takes every free byte of the file system that holds `folder`.
void FillDisk(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0) << path;
  struct statvfs vfs {};
  if (::fstatvfs(fd, &vfs) == 0 && vfs.f_blocks > 0) {
    ::fallocate(fd, 0, 0, static_cast<off_t>(vfs.f_bavail * vfs.f_frsize));
  }
  const Bytes block(1 << 20, 0x55);
  std::size_t size = block.size();
  while (size > 0) {
    if (::write(fd, block.data(), size) < 0) size /= 2;
  }
  ::close(fd);
}

// Sparse inputs whose data chunks say `data_bytes` each: large in name, free on disk.
std::vector<std::string> SparseInputs(const std::string& folder, std::uint64_t data_bytes) {
  std::vector<std::string> paths;
  for (const char* name : {"/big0.wav", "/big1.wav"}) {
    paths.push_back(folder + name);
    WavBuilder().Fmt(kS16).Data({}, static_cast<std::uint32_t>(data_bytes)).WriteTo(paths.back());
    EXPECT_EQ(::truncate(paths.back().c_str(), static_cast<off_t>(44 + data_bytes)), 0);
  }
  return paths;
}

// Bytes of a file's extents that FIEMAP marks as shared with another file.
std::uint64_t SharedBytes(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  constexpr unsigned kExtents = 256;
  std::vector<unsigned char> buf(sizeof(fiemap) + kExtents * sizeof(fiemap_extent));
  auto* map = reinterpret_cast<fiemap*>(buf.data());
  std::uint64_t shared = 0, start = 0;
  for (bool last = false; !last;) {
    std::fill(buf.begin(), buf.end(), 0);
    map->fm_start = start;
    map->fm_length = FIEMAP_MAX_OFFSET - start;
    map->fm_flags = FIEMAP_FLAG_SYNC;
    map->fm_extent_count = kExtents;
    if (::ioctl(fd, FS_IOC_FIEMAP, map) != 0 || map->fm_mapped_extents == 0) break;
    for (unsigned i = 0; i < map->fm_mapped_extents; ++i) {
      const fiemap_extent& e = map->fm_extents[i];
      if (e.fe_flags & FIEMAP_EXTENT_SHARED) shared += e.fe_length;
      last = e.fe_flags & FIEMAP_EXTENT_LAST;
      start = e.fe_logical + e.fe_length;
    }
  }
  ::close(fd);
  return shared;
}

class FileSystems : public testing::TestWithParam<FsRow> {
 protected:
  void SetUp() override {
    disk_ = std::make_unique<test::MountedFs>(GetParam().kind, GetParam().image_mib);
    if (!disk_->unavailable().empty()) GTEST_SKIP() << GetParam().name << ": " << disk_->unavailable();
    dir_ = disk_->root() + "/rec";
    ASSERT_EQ(::mkdir(dir_.c_str(), 0755), 0) << dir_;
  }
  void TearDown() override { SetInjectedFaults(nullptr); }

  // A folder on another file system than the row's, for inputs to cross from.
  std::string OtherFolder() {
    if (GetParam().kind != FsKind::kBuildDisk) return other_dir_.path();
    other_disk_ = std::make_unique<test::MountedFs>(FsKind::kTmpfs, 16);
    if (!other_disk_->unavailable().empty()) return {};
    return other_disk_->root();
  }

  std::unique_ptr<test::MountedFs> disk_;
  std::unique_ptr<test::MountedFs> other_disk_;
  test::TempDir other_dir_;
  std::string dir_;
};

TEST_P(FileSystems, NewThenReplacedOutputBesideItsInputs) {
  Inputs in(dir_);
  const std::string out = dir_ + "/joined.wav";
  auto made = MergeWavFiles({in.paths, out, false});
  ASSERT_TRUE(made.ok()) << ErrorWords(made.error());
  ExpectJoined(out, in.joined);

  std::vector<std::string> reversed(in.paths.rbegin(), in.paths.rend());
  Bytes joined;
  for (const auto& p : reversed) {
    const auto d = test::DataChunkBytes(test::ReadAll(p));
    joined.insert(joined.end(), d->begin(), d->end());
  }
  auto replaced = MergeWavFiles({reversed, out, true});
  ASSERT_TRUE(replaced.ok()) << ErrorWords(replaced.error());
  ExpectJoined(out, joined);
  EXPECT_EQ(List(dir_), (std::vector<std::string>{"in0.wav", "in1.wav", "in2.wav", "joined.wav"}));
}

TEST_P(FileSystems, CopiesAcrossFileSystems) {
  const std::string other = OtherFolder();
  if (other.empty()) GTEST_SKIP() << "no second file system to copy from: " << other_disk_->unavailable();
  Inputs in(other);
  const std::string out = dir_ + "/joined.wav";
  auto r = MergeWavFiles({in.paths, out, false});
  ASSERT_TRUE(r.ok()) << ErrorWords(r.error());
  ExpectJoined(out, in.joined);
  EXPECT_EQ(List(dir_), std::vector<std::string>{"joined.wav"});
}

// Something else takes the output's name while the merge runs: it stays.
TEST_P(FileSystems, NewOutputNeverReplacesAFileThatAppearedMeanwhile) {
  Inputs in(other_dir_.path());
  const std::string out = dir_ + "/joined.wav";
  const Bytes theirs = Pattern(1000, 7);
  bool written = false;
  auto r = MergeWavFiles({in.paths, out, false}, [&](std::uint64_t done, std::uint64_t) {
    if (done > 0 && !written) {
      written = true;
      test::WriteFile(out, theirs);
    }
  });
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code(), WavErrc::kOutputExists) << ErrorWords(r.error());
  EXPECT_TRUE(test::ReadAll(out) == theirs);
  EXPECT_EQ(List(dir_), std::vector<std::string>{"joined.wav"});
}

// The disk fills after the free-space check: the old output is as it was and
// nothing else is left. The build disk cannot be filled; there the file
// layer's fault door says "no space".
TEST_P(FileSystems, DiskFullMidCopyLeavesTheOldOutput) {
  const std::string other = OtherFolder();
  Inputs in(other.empty() ? dir_ : other);
  const std::string out = dir_ + "/joined.wav";
  test::WriteFile(out, Pattern(3000, 9));
  const auto old_hash = test::HashFile(out);
  const std::string filler = dir_ + "/filler";
  InjectedFaults no_space;
  no_space.copy_slice = {1, ENOSPC};
  no_space.write = {1, ENOSPC};
  bool filled = false;
  auto r = MergeWavFiles({in.paths, out, true}, [&](std::uint64_t done, std::uint64_t) {
    if (done == 0 || filled) return;
    filled = true;
    if (GetParam().kind == FsKind::kBuildDisk) SetInjectedFaults(&no_space);
    else FillDisk(filler);
  });
  SetInjectedFaults(nullptr);
  ::unlink(filler.c_str());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code(), WavErrc::kWriteFailed) << ErrorWords(r.error());
  EXPECT_NE(ReasonWords(r.error()).find(GetParam().disk_full), std::string::npos) << ErrorWords(r.error());
  // Whatever the driver's word: the disk may be full, and the old file had to fit beside the new one.
  EXPECT_EQ(r.error().why, Reason::kDiskMayBeFull) << ErrorWords(r.error());
  EXPECT_EQ(r.error().detail().old_bytes, 3000u);
  EXPECT_EQ(test::HashFile(out), old_hash);
  const std::vector<std::string> left =
      other.empty() ? std::vector<std::string>{"in0.wav", "in1.wav", "in2.wav", "joined.wav"}
                    : std::vector<std::string>{"joined.wav"};
  EXPECT_EQ(List(dir_), left);
}

// Inputs larger than the whole disk: refused before a byte is written where
// the file system tells its size; fusefat on FAT32 does not (0 blocks). The build disk is left out: were the check
// broken, this would fill the machine's disk.
TEST_P(FileSystems, OutputLargerThanTheDiskIsRefused) {
  if (GetParam().kind == FsKind::kBuildDisk) GTEST_SKIP() << "not run against the machine's own disk";
  struct statvfs vfs {};
  ASSERT_EQ(::statvfs(dir_.c_str(), &vfs), 0);
  if (vfs.f_blocks == 0) {
    GTEST_SKIP() << GetParam().name << ": the driver reports no size, so only the writes can tell "
                 << "(DiskFullMidCopyLeavesTheOldOutput covers that)";
  }
  const std::uint64_t disk_bytes = vfs.f_blocks * vfs.f_frsize;
  const auto inputs = SparseInputs(other_dir_.path(), disk_bytes / 2 + (1 << 20));
  const std::string out = dir_ + "/joined.wav";
  auto r = MergeWavFiles({inputs, out, false});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code(), WavErrc::kWriteFailed) << ErrorWords(r.error());
  EXPECT_NE(ReasonWords(r.error()).find("not enough free space: the output needs"), std::string::npos)
      << ErrorWords(r.error());
  EXPECT_TRUE(List(dir_).empty());
}

TEST_P(FileSystems, CancelMidCopyLeavesTheOldOutput) {
  Inputs in(dir_);
  const std::string out = dir_ + "/joined.wav";
  test::WriteFile(out, Pattern(3000, 9));
  const auto old_hash = test::HashFile(out);
  std::atomic<bool> cancel{false};
  auto r = MergeWavFiles({in.paths, out, true}, [&](std::uint64_t done, std::uint64_t) {
    if (done > 0) cancel = true;
  }, &cancel);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code(), WavErrc::kCancelled);
  EXPECT_EQ(test::HashFile(out), old_hash);
  EXPECT_EQ(List(dir_), (std::vector<std::string>{"in0.wav", "in1.wav", "in2.wav", "joined.wav"}));
}

// FAT keeps sizes in 32 bits: a merge of 4 GiB or more is refused in the plan,
// naming the limit. Elsewhere such a merge is planned as RF64.
TEST_P(FileSystems, FatRefusesOutputsOf4GiB) {
  const auto inputs = SparseInputs(other_dir_.path(), (2ull << 30) + 4);
  const std::string out = dir_ + "/joined.wav";
  auto plan = PlanMerge({inputs, out, false});
  if (!GetParam().size_limit) {
    ASSERT_TRUE(plan.ok()) << ErrorWords(plan.error());
    EXPECT_EQ(plan->container(), OutputContainer::kRf64);
    return;
  }
  ASSERT_FALSE(plan.ok());
  EXPECT_EQ(plan.error().code(), WavErrc::kFileSystemLimit);
  EXPECT_EQ(plan.error().file, out);
  EXPECT_NE(ReasonWords(plan.error()).find("the file system of the output (" + std::string(GetParam().size_limit) +
                                     ") cannot hold files of 4 GiB or more"),
            std::string::npos)
      << ErrorWords(plan.error());
  auto r = MergeWavFiles({inputs, out, false});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code(), WavErrc::kFileSystemLimit);
  EXPECT_TRUE(List(dir_).empty());
}

// `-f -o TAKE.WAV a.wav Take.wav`: never replaces the input Take.wav.
TEST_P(FileSystems, InputIsNeverReplacedUnderAnotherSpelling) {
  Inputs in(dir_);
  const std::string take = dir_ + "/Take.wav";
  ASSERT_EQ(::rename(in.paths[1].c_str(), take.c_str()), 0);
  const auto take_hash = test::HashFile(take);
  for (const std::string& out : {dir_ + "/TAKE.WAV", dir_ + "/take.wav", disk_->root() + "/REC/Take.wav"}) {
    SCOPED_TRACE(out);
    const bool exists = ::access(out.c_str(), F_OK) == 0;
    EXPECT_EQ(exists, GetParam().ignores_case);
    auto check = CheckOutputPath(out, {in.paths[0], take});
    if (GetParam().ignores_case) {
      ASSERT_FALSE(check.ok());
      EXPECT_EQ(check.error().code(), WavErrc::kOutputInvalid);
      EXPECT_EQ(check.error().input, std::optional<std::size_t>{1});
      auto r = MergeWavFiles({{in.paths[0], take}, out, true});
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().input, std::optional<std::size_t>{1});
    } else {
      ASSERT_TRUE(check.ok()) << ErrorWords(check.error());
      EXPECT_FALSE(check->exists);
    }
    EXPECT_EQ(test::HashFile(take), take_hash);
  }
  EXPECT_EQ(List(dir_), (std::vector<std::string>{"Take.wav", "in0.wav", "in2.wav"}));
}

// Sets a file's last write `seconds` before now.
void Age(const std::string& path, std::int64_t seconds) {
  struct timespec times[2] {};
  times[0].tv_sec = times[1].tv_sec = ::time(nullptr) - seconds;
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// An output spelled as no listed name, where two listed inputs look alike
// (one size, one time stamp): which one it is, what they hold tells, and
// asking writes nothing in the inputs' folder (a kill would leave it there).
// The same bytes under two names cannot be told apart: refused either way.
TEST_P(FileSystems, TellingAnAliasFromItsLookAlikesWritesNothing) {
  if (!GetParam().ignores_case) GTEST_SKIP() << GetParam().name << ": every spelling is a name of its own";
  const std::string take = dir_ + "/Take.wav", other = dir_ + "/Other.wav", same = dir_ + "/Same.wav";
  // Two files that look alike: one size, and one time stamp to the
  // nanosecond, the change's too, which only one second of setting both gives.
  auto look_alike = [&](const std::string& a, const std::string& b) {
    for (int i = 0; i < 10; ++i) {
      Age(a, 3600);
      Age(b, 3600);
      struct stat sa {}, sb {};
      if (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_size == sb.st_size &&
          sa.st_mtim.tv_sec == sb.st_mtim.tv_sec && sa.st_mtim.tv_nsec == sb.st_mtim.tv_nsec &&
          sa.st_ctim.tv_sec == sb.st_ctim.tv_sec && sa.st_ctim.tv_nsec == sb.st_ctim.tv_nsec) {
        return true;
      }
    }
    return false;
  };
  WavBuilder().Fmt(kS16).Data(Pattern(4000, 1)).WriteTo(take);
  WavBuilder().Fmt(kS16).Data(Pattern(4000, 2)).WriteTo(other);
  ASSERT_TRUE(look_alike(take, other)) << "the two inputs cannot be made to look alike here";
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, dir_.c_str(), IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM), 0);
  auto check = CheckOutputPath(dir_ + "/TAKE.WAV", {other, take});
  ASSERT_FALSE(check.ok());
  EXPECT_EQ(check.error().input, std::optional<std::size_t>{1}) << ErrorWords(check.error());
  char events[4096];
  EXPECT_LT(::read(watch, events, sizeof events), 0) << "asking wrote in the inputs' folder";
  ::close(watch);

  ASSERT_EQ(::unlink(other.c_str()), 0);
  test::WriteFile(same, test::ReadAll(take));
  ASSERT_TRUE(look_alike(take, same)) << "the two copies cannot be made to look alike here";
  auto twins = CheckOutputPath(dir_ + "/TAKE.WAV", {same});
  ASSERT_FALSE(twins.ok());
  EXPECT_EQ(twins.error().input, std::optional<std::size_t>{0}) << ErrorWords(twins.error());
}

// What earlier versions left beside the inputs when killed while asking how
// the file system spells names: the next merge into the folder removes it.
TEST_P(FileSystems, AMergeRemovesAnOldProbeFolder) {
  Inputs in(dir_);
  const std::string probe = dir_ + "/.probe.corvane-probe-a1b2c3d4";
  ASSERT_EQ(::mkdir(probe.c_str(), 0700), 0);
  test::WriteFile(probe + "/Take.wav", Pattern(10));
  const std::string users = dir_ + "/.probe.corvane-probe-notes";
  ASSERT_EQ(::mkdir(users.c_str(), 0700), 0);
  auto r = MergeWavFiles({in.paths, dir_ + "/joined.wav", false});
  ASSERT_TRUE(r.ok()) << ErrorWords(r.error());
  EXPECT_EQ(List(dir_), (std::vector<std::string>{".probe.corvane-probe-notes", "in0.wav", "in1.wav", "in2.wav",
                                                  "joined.wav"}));
}

// The lock a live writer holds on its hidden file (disk/output.h): `ofd`, as
// this build's writers take it; else as wine keeps the Windows build's, a
// lock of the process, so here of a child that holds it until `release`
// closes.
struct HeldLock {
  int fd = -1;
  pid_t child = -1;
  int release = -1;
  HeldLock(const std::string& path, bool ofd) {
    fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    struct flock l {};
    l.l_type = F_WRLCK;
    l.l_whence = SEEK_SET;
    l.l_start = static_cast<off_t>(disk::kWriterLockOffset);
    l.l_len = 1;
    if (ofd) {
      EXPECT_EQ(::fcntl(fd, F_OFD_SETLK, &l), 0) << path << ": " << std::strerror(errno);
      return;
    }
    int locked[2], wait[2];
    EXPECT_EQ(::pipe(locked), 0);
    EXPECT_EQ(::pipe(wait), 0);
    child = ::fork();
    if (child == 0) {
      ::close(wait[1]);
      char c = ::fcntl(fd, F_SETLK, &l) == 0 ? 'y' : 'n';
      (void)!::write(locked[1], &c, 1);
      (void)!::read(wait[0], &c, 1);
      ::_exit(0);
    }
    ::close(locked[1]);
    ::close(wait[0]);
    release = wait[1];
    char c = 0;
    EXPECT_EQ(::read(locked[0], &c, 1), 1);
    EXPECT_EQ(c, 'y') << path << ": the child took no lock";
    ::close(locked[0]);
  }
  ~HeldLock() {
    if (release >= 0) ::close(release);
    if (child > 0) ::waitpid(child, nullptr, 0);
    ::close(fd);
  }
};

// A merge killed mid-copy leaves its hidden file only where there are no
// anonymous files; the next merge into that folder removes it at once, and
// whatever its age, nothing that is not a dead merge's: not a live merge's
// locked file (of this build, or of the Windows build under wine), not a file
// whose name is not exactly ours, not an input of the merge itself.
TEST_P(FileSystems, NextMergeRemovesOnlyAKilledMergesLeftover) {
  Inputs in(dir_);
  const std::string out = dir_ + "/joined.wav";
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    (void)MergeWavFiles({in.paths, out, false}, [](std::uint64_t done, std::uint64_t) {
      if (done > 0) ::kill(::getpid(), SIGKILL);
    });
    ::_exit(3);  // the kill did not come
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;

  std::vector<std::string> leftovers;
  for (const auto& name : List(dir_)) {
    if (IsOurHiddenName(name)) leftovers.push_back(name);
  }
  ASSERT_EQ(leftovers.size(), GetParam().anonymous_files ? 0u : 1u);

  const std::string live = dir_ + "/.other.wav.corvane-abcd1234";
  const std::string windows_live = dir_ + "/.win.wav.corvane-wxyz5678";
  const std::string old = dir_ + "/.take1.wav.corvane-20241231";
  const std::string users = dir_ + "/.notes.wav.corvane-Backup12";
  const std::string own_input = dir_ + "/.take2.wav.corvane-20250101";
  test::WriteFile(live, Pattern(100, 4));
  test::WriteFile(windows_live, Pattern(100, 4));
  test::WriteFile(old, Pattern(100, 5));
  test::WriteFile(users, Pattern(100, 5));
  WavBuilder().Fmt(kS16).Data(Pattern(4000, 6)).WriteTo(own_input);
  Age(old, 30 * 24 * 3600);
  std::optional<HeldLock> live_lock(std::in_place, live, true), windows_lock(std::in_place, windows_live, false);

  std::vector<std::string> inputs = in.paths;
  inputs.push_back(own_input);
  auto r = MergeWavFiles({inputs, out, false});
  live_lock.reset();
  windows_lock.reset();
  ASSERT_TRUE(r.ok()) << ErrorWords(r.error());
  Bytes joined = in.joined;
  const Bytes own = Pattern(4000, 6);
  joined.insert(joined.end(), own.begin(), own.end());
  ExpectJoined(out, joined);
  EXPECT_EQ(List(dir_), (std::vector<std::string>{".notes.wav.corvane-Backup12", ".other.wav.corvane-abcd1234",
                                                  ".take2.wav.corvane-20250101", ".win.wav.corvane-wxyz5678",
                                                  "in0.wav", "in1.wav", "in2.wav", "joined.wav"}));
}

// Two merges into one folder, the gaps between them widened: the second
// one's clean-up takes the first one's hidden file after it was made and
// before it was locked, and holds it until the first has locked a file. The first merge then finds
// its file gone and makes another, and succeeds; nothing it locked is lost.
TEST_P(FileSystems, ACleanUpNeverTakesALiveMergesFile) {
  if (GetParam().anonymous_files) GTEST_SKIP() << GetParam().name << ": anonymous files, no hidden name to take";
  Inputs in(dir_);
  const std::string first = dir_ + "/first.wav", second = dir_ + "/second.wav";
  std::mutex m;
  std::condition_variable cv;
  bool created = false, released = false, locked = false, taken = false;
  std::string first_file;
  const GapHook gaps = [&](const char* gap, const std::string& path) {
    std::unique_lock lock(m);
    const std::string g = gap;
    if (g == "created" && !created && path.find("first.wav") != std::string::npos) {
      created = true;
      first_file = path;
      cv.notify_all();
      cv.wait_for(lock, std::chrono::seconds(10), [&] { return released; });
    } else if (g == "locked" && path.find("first.wav") != std::string::npos) {
      locked = true;
      cv.notify_all();
    } else if (g == "cleaner released") {
      taken = true;
      released = true;
      cv.notify_all();
      cv.wait_for(lock, std::chrono::seconds(10), [&] { return locked; });
    }
  };
  SetGapHook(&gaps);
  Result<MergeSummary> merged = MakeError(Reason::kNoInputs, "");
  std::thread first_merge([&] { merged = MergeWavFiles({in.paths, first, false}); });
  {
    std::unique_lock lock(m);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return created; }));
  }
  auto cleaner = PendingOutput::Create(second, false);
  {
    // Its clean-up is over; the first merge may go on if it still waits.
    std::unique_lock lock(m);
    released = true;
    cv.notify_all();
  }
  first_merge.join();
  SetGapHook(nullptr);
  ASSERT_TRUE(cleaner.ok()) << ErrorWords(cleaner.error());
  EXPECT_TRUE(taken) << "the clean-up never took " << first_file << ": the gap was not forced";
  ASSERT_TRUE(merged.ok()) << ErrorWords(merged.error());
  ExpectJoined(first, in.joined);
}

// A live publish's steps are never finished for it: a clean-up in its gaps
// (the empty placeholder made at a new name, the name freed by a replace by
// hand) leaves them be, and the merge ends with its output and nothing else.
TEST_P(FileSystems, ACleanUpNeverFinishesALivePublish) {
  const FsKind kind = GetParam().kind;
  const bool placeholder = kind == FsKind::kFat16 || kind == FsKind::kFat32 || kind == FsKind::kExfat;
  const bool by_hand = kind == FsKind::kNtfs;
  if (!placeholder && !by_hand) GTEST_SKIP() << GetParam().name << ": publishes in one step";
  Inputs in(dir_);
  const std::string name = by_hand ? std::string(236, 'n') + ".wav" : "joined.wav";
  const std::string out = dir_ + "/" + name;
  if (by_hand) test::WriteFile(out, Pattern(3000, 9));
  bool reached = false;
  const GapHook gaps = [&](const char* gap, const std::string&) {
    if (std::string(gap) != (placeholder ? "placeholder made" : "name freed")) return;
    reached = true;
    disk::CleanUpAfterKilledMerges(out, in.paths);
    struct stat st {};
    if (placeholder) {
      ASSERT_EQ(::stat(out.c_str(), &st), 0) << "the live merge's placeholder was removed";
      EXPECT_EQ(st.st_size, 0);
    } else {
      EXPECT_NE(::stat(out.c_str(), &st), 0) << "the old output came back under a live replace";
    }
  };
  SetGapHook(&gaps);
  auto r = MergeWavFiles({in.paths, out, by_hand});
  SetGapHook(nullptr);
  EXPECT_TRUE(reached) << "the gap was never reached";
  ASSERT_TRUE(r.ok()) << ErrorWords(r.error());
  ExpectJoined(out, in.joined);
  std::vector<std::string> expected{"in0.wav", "in1.wav", "in2.wav", name};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(List(dir_), expected);
}

// A merge killed with its placeholder at the name (FAT and exFAT through
// FUSE) leaves an empty file there; the next merge into the folder, onto
// another name, removes it and the new file it held back.
TEST_P(FileSystems, AMergeOntoAnotherNameFinishesAKilledPublish) {
  const FsKind kind = GetParam().kind;
  if (kind != FsKind::kFat16 && kind != FsKind::kFat32 && kind != FsKind::kExfat) {
    GTEST_SKIP() << GetParam().name << ": no placeholder here";
  }
  Inputs in(dir_);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const GapHook die = [](const char* gap, const std::string&) {
      if (std::string(gap) == "placeholder made") ::kill(::getpid(), SIGKILL);
    };
    SetGapHook(&die);
    (void)MergeWavFiles({in.paths, dir_ + "/joined.wav", false});
    ::_exit(3);  // the kill did not come
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
  ASSERT_EQ(List(dir_).size(), 5u) << "the placeholder and the new file held back";

  auto r = MergeWavFiles({in.paths, dir_ + "/other.wav", false});
  ASSERT_TRUE(r.ok()) << ErrorWords(r.error());
  EXPECT_EQ(List(dir_), (std::vector<std::string>{"in0.wav", "in1.wav", "in2.wav", "other.wav"}));
}

// Names near the limit: new and replaced outputs work, their hidden names cut
// to fit (250 bytes; 80 Chinese characters and ".wav" are 244); a name longer
// than the folder allows, or one the driver cannot store, is refused before
// the copy.
TEST_P(FileSystems, LongNames) {
  Inputs in(dir_);
  std::string chinese;
  for (int i = 0; i < 80; ++i) chinese += "录";
  chinese += ".wav";
  std::vector<std::string> made;
  for (const std::string& name : {std::string(246, 'n') + ".wav", chinese}) {
    SCOPED_TRACE(name.size());
    const std::string out = dir_ + "/" + name;
    if (name == chinese && !GetParam().unicode_names) {
      auto r = MergeWavFiles({in.paths, out, false});
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().code(), WavErrc::kOutputInvalid);
      EXPECT_NE(ReasonWords(r.error()).find("refuses this name"), std::string::npos) << ErrorWords(r.error());
      continue;
    }
    for (bool replace : {false, true}) {
      auto r = MergeWavFiles({in.paths, out, replace});
      ASSERT_TRUE(r.ok()) << ErrorWords(r.error());
      ExpectJoined(out, in.joined);
    }
    made.push_back(name);
  }
  const std::string too_long = dir_ + "/" + std::string(252, 'x') + ".wav";
  auto r = MergeWavFiles({in.paths, too_long, false});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code(), WavErrc::kOutputInvalid);
  EXPECT_NE(ReasonWords(r.error()).find("256 bytes long"), std::string::npos) << ErrorWords(r.error());
  std::vector<std::string> expected{"in0.wav", "in1.wav", "in2.wav"};
  expected.insert(expected.end(), made.begin(), made.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(List(dir_), expected);
}

// FAT and exFAT refuse "?" in a name: said about the output, before the copy.
TEST_P(FileSystems, NameTheFileSystemRefuses) {
  Inputs in(dir_);
  const std::string out = dir_ + "/take?.wav";
  std::uint64_t copied = 0;
  auto r = MergeWavFiles({in.paths, out, false}, [&](std::uint64_t done, std::uint64_t) { copied = done; });
  if (!GetParam().refuses_question_mark) {
    ASSERT_TRUE(r.ok()) << ErrorWords(r.error());
    ExpectJoined(out, in.joined);
    return;
  }
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code(), WavErrc::kOutputInvalid);
  EXPECT_EQ(r.error().file, out);
  EXPECT_NE(ReasonWords(r.error()).find("refuses this name, which holds a character FAT forbids"), std::string::npos) << ErrorWords(r.error());
  EXPECT_EQ(copied, 0u);
  EXPECT_EQ(List(dir_), (std::vector<std::string>{"in0.wav", "in1.wav", "in2.wav"}));
}

// Names Windows takes for devices: refused before the copy on the disks
// Windows reads (FAT, exFAT, NTFS), whatever the case and the extension;
// elsewhere they are names like any other. Near misses are names everywhere.
TEST_P(FileSystems, WindowsDeviceNamesOnDisksWindowsReads) {
  const bool windows_reads = GetParam().kind == FsKind::kFat16 || GetParam().kind == FsKind::kFat32 ||
                             GetParam().kind == FsKind::kExfat || GetParam().kind == FsKind::kNtfs;
  const std::string a = dir_ + "/a.wav";
  WavBuilder().Fmt(kS16).Data(Pattern(400, 1)).WriteTo(a);
  for (const std::string name : {"CON.wav", "prn.WAV", "Aux", "nul.take.wav", "COM1.wav", "lpt9.wav", "CONIN$.wav",
                                 "conout$", "com3 .wav", "LPT0.wav"}) {
    SCOPED_TRACE(name);
    std::uint64_t copied = 0;
    auto r = MergeWavFiles({{a, a}, dir_ + "/" + name, false}, [&](std::uint64_t done, std::uint64_t) { copied = done; });
    if (!windows_reads) {
      ASSERT_TRUE(r.ok()) << ErrorWords(r.error());
      ASSERT_EQ(::unlink((dir_ + "/" + name).c_str()), 0);
      continue;
    }
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code(), WavErrc::kOutputInvalid);
    EXPECT_NE(ReasonWords(r.error()).find("Windows takes this name for a device"), std::string::npos) << ErrorWords(r.error());
    EXPECT_EQ(copied, 0u);
  }
  for (const std::string name : {"COM10.wav", "CONSOLE.wav", "nul_take.wav", "xCON.wav"}) {
    SCOPED_TRACE(name);
    auto r = MergeWavFiles({{a, a}, dir_ + "/" + name, false});
    ASSERT_TRUE(r.ok()) << ErrorWords(r.error());
  }
  EXPECT_EQ(List(dir_), (std::vector<std::string>{"COM10.wav", "CONSOLE.wav", "a.wav", "nul_take.wav",
                                                  "xCON.wav"}));
}

// Where the disk shares blocks, the largest input's samples keep their
// offset within a block (a JUNK chunk before the data chunk makes up the
// difference) and its whole blocks are shared, not copied, as are those of
// any later input that lines up as well. Elsewhere the output is the plain
// header and the samples, byte for byte.
TEST_P(FileSystems, SharesTheLargestInputsBlocksWhereTheDiskCan) {
  // b, the largest, and c keep their samples at 12 + 24 + 34 (a padded chunk
  // of 25 bytes) + 8 = 78: not where a plain output would put them. b's
  // length is whole blocks, so c lines up behind it; a does not.
  constexpr std::uint64_t kSamplesAt = 78;
  const Bytes a = Pattern((1 << 20) + 4, 1), b = Pattern(2 << 20, 2), c = Pattern((3 << 19) + 8, 3);
  const std::string pa = dir_ + "/a.wav", pb = dir_ + "/b.wav", pc = dir_ + "/c.wav", out = dir_ + "/joined.wav";
  WavBuilder().Fmt(kS16).Data(a).WriteTo(pa);
  WavBuilder().Fmt(kS16).Chunk("note", Pattern(25, 3)).Data(b).WriteTo(pb);
  WavBuilder().Fmt(kS16).Chunk("note", Pattern(25, 4)).Data(c).WriteTo(pc);
  Bytes joined = a;
  joined.insert(joined.end(), b.begin(), b.end());
  joined.insert(joined.end(), c.begin(), c.end());
  if (GetParam().shares_blocks) {
    // Less free space than the output's size, but more than it adds when
    // the largest input's blocks are shared.
    const int fd = ::open((dir_ + "/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    struct statvfs vfs {};
    ASSERT_EQ(::syncfs(fd), 0);
    ASSERT_EQ(::fstatvfs(fd, &vfs), 0);
    ASSERT_EQ(::fallocate(fd, 0, 0, static_cast<off_t>(vfs.f_bavail * vfs.f_frsize - (3 << 20))), 0);
    ASSERT_EQ(::syncfs(fd), 0);
    ASSERT_EQ(::fstatvfs(fd, &vfs), 0);
    ::close(fd);
    ASSERT_LT(vfs.f_bavail * vfs.f_frsize, joined.size());
  }
  auto r = MergeWavFiles({{pa, pb, pc}, out, false});
  ASSERT_TRUE(r.ok()) << ErrorWords(r.error());
  ExpectJoined(out, joined);
  const Bytes file = test::ReadAll(out);
  if (!GetParam().shares_blocks) {
    EXPECT_EQ(file.size(), 44 + joined.size());
    EXPECT_EQ(std::string(file.begin() + 36, file.begin() + 40), "data");
    EXPECT_EQ(SharedBytes(out), 0u);
    return;
  }
  EXPECT_EQ(std::string(file.begin() + 36, file.begin() + 40), "JUNK");
  EXPECT_EQ((r->data_offset + a.size()) % 4096, kSamplesAt);
  // All of b's and c's whole blocks, none of a's.
  const std::uint64_t shared = SharedBytes(out);
  EXPECT_GE(shared, b.size() + c.size() - 3 * 4096);
  EXPECT_LT(shared, b.size() + c.size() + 4096);
}

// The table of file-system quirks says of each driver what the driver does:
// asked of the mounted file system itself (a link, a rename that refuses, a
// name FAT forbids), what the table says it can or cannot is so.
TEST_P(FileSystems, TheQuirkTableSaysWhatTheDriverDoes) {
  struct stat st {};
  ASSERT_EQ(::stat(dir_.c_str(), &st), 0);
  const disk::posix::FsQuirks q = disk::posix::QuirksOf(st.st_dev);
  const FsKind kind = GetParam().kind;
  const bool windows_reads =
      kind == FsKind::kFat16 || kind == FsKind::kFat32 || kind == FsKind::kExfat || kind == FsKind::kNtfs;
  EXPECT_EQ(q.read_by_windows, windows_reads);
  EXPECT_EQ(q.fat_sizes, GetParam().size_limit != nullptr);
  EXPECT_EQ(q.kept_in_memory, kind == FsKind::kTmpfs);
  EXPECT_EQ(q.reads_source_through_cache,
            kind == FsKind::kFat32 || kind == FsKind::kExfat || kind == FsKind::kNtfs || kind == FsKind::kFat16)
      << "a FUSE driver here";
  const std::string a = dir_ + "/a", b = dir_ + "/b", c = dir_ + "/c";
  test::WriteFile(a, Pattern(10));
  test::WriteFile(c, Pattern(10));
  const int linked = ::link(a.c_str(), b.c_str()) == 0 ? 0 : errno;
  if (q.links == disk::posix::Can::kNo) {
    EXPECT_NE(linked, 0) << "the table says no links";
  }
  if (q.links == disk::posix::Can::kYes) {
    EXPECT_EQ(linked, 0) << std::strerror(linked);
  }
  ::unlink(b.c_str());
  // Onto a free name: onto a taken one the kernel answers EEXIST itself.
  const int renamed = ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
  if (q.rename_noreplace == disk::posix::Can::kNo) {
    EXPECT_EQ(renamed, EINVAL) << std::strerror(renamed);
  }
  if (q.rename_noreplace == disk::posix::Can::kYes) {
    EXPECT_EQ(renamed, 0) << std::strerror(renamed);
  }
  const int fd = ::open((dir_ + "/take?.wav").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  const int refused = fd < 0 ? errno : 0;
  if (fd >= 0) ::close(fd);
  EXPECT_EQ(refused != 0, GetParam().refuses_question_mark) << std::strerror(refused);
  if (refused != 0) {
    EXPECT_TRUE(disk::posix::RefusesName(q, refused)) << "unlisted refusal: " << std::strerror(refused);
  }
}

// A card that fills during the merge, where fusefat gives no size so that
// nothing could be checked before: the error says the disk may be full and how
// much the output needs; on a replace, that the old file stays meanwhile, so
// both must fit. About 1.3 MB of the card is free.
TEST(FullCard, AWriteRefusedForRoomSaysTheDiskMayBeFull) {
  test::TempDir inputs;
  struct Case {
    const char* name;
    std::size_t input_bytes;
    std::size_t old_bytes;  // 0: the output is new
  };
  // Alone, the second output fits the card; beside the old file it does not.
  for (const Case& c : {Case{"new output", 1 << 20, 0}, Case{"replaced output", 400 << 10, 800000}}) {
    SCOPED_TRACE(c.name);
    // A card of its own each time: fusefat does not give back every cluster of a removed file.
    test::MountedFs card(FsKind::kFullCard, 34);
    if (!card.unavailable().empty()) GTEST_SKIP() << "full FAT32 card: " << card.unavailable();
    struct statvfs vfs {};
    ASSERT_EQ(::statvfs(card.root().c_str(), &vfs), 0);
    ASSERT_EQ(vfs.f_blocks, 0u) << "fusefat gives this card a size: the check before the merge would answer";
    const std::vector<std::string> in = {inputs / "a.wav", inputs / "b.wav"};
    WavBuilder().Fmt(kS16).Data(Pattern(c.input_bytes, 1)).WriteTo(in[0]);
    WavBuilder().Fmt(kS16).Data(Pattern(c.input_bytes, 2)).WriteTo(in[1]);
    const std::string out = card.root() + "/joined.wav";
    if (c.old_bytes) test::WriteFile(out, Pattern(c.old_bytes, 9));
    const auto old_hash = c.old_bytes ? test::HashFile(out) : 0;
    const MergeRequest request{in, out, true};
    auto plan = PlanMerge(request);
    ASSERT_TRUE(plan.ok()) << ErrorWords(plan.error());
    const std::uint64_t needs = plan->output_bytes;
    auto r = RunMerge(std::move(plan.value()));
    ASSERT_FALSE(r.ok());
    const Failure& e = r.error();
    const std::string words = ReasonWords(e);
    EXPECT_EQ(e.code(), WavErrc::kWriteFailed) << words;
    EXPECT_EQ(e.why, Reason::kDiskMayBeFull) << words;
    EXPECT_EQ(e.detail().sys_errno, EPERM);
    EXPECT_EQ(e.detail().needed, needs);
    EXPECT_EQ(e.detail().old_bytes, c.old_bytes);
    EXPECT_NE(words.find("the disk may be full: the output needs " + std::to_string(needs) + " bytes"),
              std::string::npos) << words;
    EXPECT_EQ(words.find("both must fit") != std::string::npos, c.old_bytes > 0) << words;
    if (c.old_bytes) {
      EXPECT_EQ(test::HashFile(out), old_hash);
      EXPECT_EQ(List(card.root()), std::vector<std::string>{"joined.wav"});
    } else {
      EXPECT_TRUE(List(card.root()).empty());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Wav, FileSystems, testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<FsRow>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace corvane::merge
