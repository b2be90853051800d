// The promise a killed merge keeps: killed at any of its system calls, it
// leaves at the output's name the old file, the new one or nothing, and the
// next merge into the folder leaves nothing but the output. corvane-merge
// runs under strace, once to list its calls, then once per call with SIGKILL
// delivered on entering it: every call, from the exec on, none sampled. Each
// file system is mounted for real; each row is one ctest entry.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/wav_builder.h"
#include "tests/support/checks.h"
#include "tests/support/mounted_fs.h"

namespace corvane::test {
namespace {

struct SweepRow {
  const char* name;
  FsKind kind;
  unsigned image_mib;
  bool replace;    // -f over an old output
  bool long_name;  // 240 bytes: ntfs-3g's own replace cannot take it, ours goes by hand
};

const SweepRow kRows[] = {
    {"Ext4New", FsKind::kExt4, 16, false, false},        {"Ext4Replace", FsKind::kExt4, 16, true, false},
    {"ExfatNew", FsKind::kExfat, 16, false, false},     {"ExfatReplace", FsKind::kExfat, 16, true, false},
    {"NtfsNew", FsKind::kNtfs, 16, false, false},       {"NtfsReplace", FsKind::kNtfs, 16, true, false},
    {"NtfsReplaceLongName", FsKind::kNtfs, 16, true, true},
    {"Fat16New", FsKind::kFat16, 16, false, false},     {"Fat32New", FsKind::kFat32, 70, false, false},
    {"Fat32Replace", FsKind::kFat32, 70, true, false},
};

struct Ran {
  int status = 0;
  std::string err;
  bool Killed() const { return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL; }
  bool Exited(int code) const { return WIFEXITED(status) && WEXITSTATUS(status) == code; }
};

Ran RunProgram(const std::vector<std::string>& argv, const std::string& err_file) {
  Ran ran;
  const pid_t child = ::fork();
  if (child == 0) {
    // LeakSanitizer cannot run under a tracer (the sanitizers' build): the other checks stay.
    const char* asan = std::getenv("ASAN_OPTIONS");
    ::setenv("ASAN_OPTIONS", (std::string(asan ? asan : "") + ":detect_leaks=0").c_str(), 1);
    const int err = ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ::dup2(null, 1);
    ::dup2(err, 2);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  ::waitpid(child, &ran.status, 0);
  std::ifstream in(err_file);
  ran.err.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return ran;
}

// Every name in the folder (hidden ones too), sorted.
std::vector<std::string> List(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// One call of the traced run: its name and which call of that name it is.
struct KillPoint {
  std::string call;
  unsigned nth = 0;
};

// The calls strace logged, from the first that names `folder` (the exec) on.
std::vector<KillPoint> CallsFrom(const std::string& log, const std::string& folder) {
  std::ifstream in(log);
  std::vector<KillPoint> points;
  std::map<std::string, unsigned> seen;
  bool reached = false;
  for (std::string line; std::getline(in, line);) {
    // "PID name(args) = result"; signals, exits and resumptions are no calls.
    const std::size_t start = line.find_first_not_of("0123456789 ");
    const std::size_t paren = line.find('(', start);
    if (start == std::string::npos || paren == std::string::npos || !std::isalpha(line[start])) continue;
    const std::string call = line.substr(start, paren - start);
    const unsigned nth = ++seen[call];
    reached = reached || line.find(folder) != std::string::npos;
    if (reached) points.push_back({call, nth});
  }
  return points;
}

class KillSweep : public testing::TestWithParam<SweepRow> {
 protected:
  void SetUp() override {
    if (::access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "no strace (Debian's strace) to kill the merge with";
    disk_ = std::make_unique<MountedFs>(GetParam().kind, GetParam().image_mib);
    if (!disk_->unavailable().empty()) GTEST_SKIP() << GetParam().name << ": " << disk_->unavailable();
    dir_ = disk_->root() + "/rec";
    ASSERT_EQ(::mkdir(dir_.c_str(), 0755), 0) << dir_;
    for (unsigned i = 0; i < 2; ++i) {
      inputs_.push_back("in" + std::to_string(i) + ".wav");
      WavBuilder().Fmt({}).Data(Pattern(6000 + 4 * i, i + 1)).WriteTo(dir_ + "/" + inputs_.back());
    }
    out_name_ = GetParam().long_name ? std::string(236, 'n') + ".wav" : "out.wav";
    out_ = dir_ + "/" + out_name_;
  }

  std::vector<std::string> Merge(bool replace) const {
    std::vector<std::string> argv{CORVANE_MERGE_BIN};
    if (replace) argv.push_back("-f");
    argv.insert(argv.end(), {"-o", out_});
    for (const std::string& in : inputs_) argv.push_back(dir_ + "/" + in);
    return argv;
  }

  // The folder as each kill point finds it: the inputs, and the old output.
  void Reset() const {
    for (const std::string& name : List(dir_)) {
      if (std::find(inputs_.begin(), inputs_.end(), name) == inputs_.end()) {
        std::filesystem::remove_all(dir_ + "/" + name);
      }
    }
    if (GetParam().replace) WriteFile(out_, old_);
  }

  // What the output's name holds: "old", "new", "empty", "none", or "other".
  std::string AtTheName() const {
    struct stat st {};
    if (::stat(out_.c_str(), &st) != 0) return "none";
    if (st.st_size == 0) return "empty";
    const Bytes now = ReadAll(out_);
    return now == new_ ? "new" : now == old_ ? "old" : "other";
  }

  std::vector<std::string> Settled() const { return test::ListFolderSettled(dir_); }

  std::unique_ptr<MountedFs> disk_;
  TempDir scratch_;
  std::string dir_, out_, out_name_;
  std::vector<std::string> inputs_;
  const Bytes old_ = WavBuilder().Fmt({}).Data(Pattern(3000, 9)).Build();
  Bytes new_;
};

TEST_P(KillSweep, NextMergeLeavesNothingButTheOutput) {
  const SweepRow& row = GetParam();
  const std::string log = scratch_ / "calls.log", err = scratch_ / "stderr";
  Reset();
  const Ran traced = RunProgram([&] {
    std::vector<std::string> argv{"strace", "-f", "-qq", "-o", log, "--"};
    for (const std::string& a : Merge(row.replace)) argv.push_back(a);
    return argv;
  }(), err);
  ASSERT_TRUE(traced.Exited(0)) << traced.err;
  new_ = ReadAll(out_);
  ASSERT_TRUE(DataChunkBytes(new_).has_value());
  const std::vector<KillPoint> points = CallsFrom(log, dir_);
  ASSERT_GT(points.size(), 20u) << "strace logged too few calls in " << dir_;

  std::vector<std::string> clean = inputs_;
  clean.push_back(out_name_);
  std::sort(clean.begin(), clean.end());
  std::map<std::string, unsigned> found;  // what a kill left at the name, and how often
  for (const KillPoint& p : points) {
    const std::string at = p.call + " #" + std::to_string(p.nth);
    SCOPED_TRACE(at);
    Reset();
    std::vector<std::string> argv{"strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=" + p.call, "-e",
                                  "inject=" + p.call + ":signal=KILL:when=" + std::to_string(p.nth), "--"};
    for (const std::string& a : Merge(row.replace)) argv.push_back(a);
    const Ran killed = RunProgram(argv, err);
    ASSERT_TRUE(killed.Killed()) << "the kill did not come: " << killed.err;
    const std::string left = AtTheName();
    ++found[left];
    // The old file, the new one, or nothing where there was none. Where the
    // file system has no step that publishes at once, a kill can part the
    // steps: an empty placeholder at a new name (FAT and exFAT through FUSE),
    // a name freed for a moment (a replace by hand on ntfs-3g). The next
    // merge puts both right, before it asks whether the name is taken.
    if (row.replace) {
      EXPECT_TRUE(left == "old" || left == "new" || (row.long_name && left == "none")) << left;
    } else {
      EXPECT_TRUE(left == "none" || left == "new" || left == "empty") << left;
    }

    // The next merge: the same one, but never replacing.
    const Ran next = RunProgram(Merge(false), err);
    const std::string then = AtTheName();
    if (row.replace || left == "new") {
      EXPECT_TRUE(next.Exited(1) && next.err.find("already exists") != std::string::npos) << next.err;
      EXPECT_TRUE(then == "old" || then == "new") << then;
    } else {
      EXPECT_TRUE(next.Exited(0)) << next.err;
      EXPECT_EQ(then, "new");
    }
    EXPECT_EQ(Settled(), clean) << "left at the name: " << left;
    if (row.replace) {
      const Ran replaced = RunProgram(Merge(true), err);
      EXPECT_TRUE(replaced.Exited(0)) << replaced.err;
      EXPECT_EQ(AtTheName(), "new");
      EXPECT_EQ(Settled(), clean);
    }
    if (HasFailure()) break;  // one kill point's story is enough to read
  }
  std::string counts;
  for (const auto& [what, n] : found) counts += " " + what + " " + std::to_string(n);
  std::cout << row.name << ": " << points.size() << " kill points; at the name after the kill:" << counts << "\n";
}

INSTANTIATE_TEST_SUITE_P(Wav, KillSweep, testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<SweepRow>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace corvane::test
