// The output's promises, kept alike by the POSIX and the Windows file layer:
// a failure of any kind leaves the old output byte for byte and nothing new in
// its folder; what a killed merge left is cleaned up; names are UTF-8.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/error_words.h"
#include "disk/fault_door.h"
#include "disk/output.h"
#include "merge/verify.h"
#include "merge/writer.h"
#include "tests/support/wav_builder.h"
#include "tests/support/checks.h"

namespace corvane::merge {
namespace {

using namespace wav;
using disk::Countdown;
using disk::CountedFaultSites;
using disk::InjectedFaults;
using disk::SetInjectedFaults;

using test::Bytes;
using test::Pattern;
using test::WavBuilder;
using cli::ErrorWords;
using cli::ReasonWords;

const test::Format kS16{};
constexpr std::size_t kInputBytes = 256 * 1024;

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

class Output : public testing::Test {
 protected:
  std::string Put(const std::string& name, const WavBuilder& b) {
    const std::string path = dir_ / name;
    b.WriteTo(path);
    return path;
  }
  Result<MergeSummary> Run(std::vector<std::string> inputs, const std::string& output, bool replace = false,
                           const MergeProgress& progress = {}, const std::atomic<bool>* cancel = nullptr) {
    return MergeWavFiles({std::move(inputs), output, replace}, progress, cancel);
  }

  test::TempDir dir_;
};

enum class Failure { kMissing, kFolder, kMalformed, kCancelFirst, kCancelSecond };

std::string FailureName(const testing::TestParamInfo<Failure>& p) {
  static const char* const kNames[] = {"missing_input", "folder_input", "malformed_input",
                                       "cancel_during_first", "cancel_during_second"};
  return kNames[static_cast<int>(p.param)];
}

class MergeFailure : public Output, public testing::WithParamInterface<Failure> {};

// On any failure the old output is byte for byte as it was and the folder
// holds nothing new.
TEST_P(MergeFailure, LeavesTheOldOutputIntact) {
  const auto pa = Put("a.wav", WavBuilder().Fmt(kS16).Data(Pattern(4000, 1)));
  std::string pb = dir_ / "b.wav";
  switch (GetParam()) {
    case Failure::kMissing: break;
    case Failure::kFolder: ASSERT_TRUE(std::filesystem::create_directory(pb)); break;
    case Failure::kMalformed: Put("b.wav", WavBuilder().Fmt(kS16).Chunk("LIST", Pattern(8))); break;
    default: Put("b.wav", WavBuilder().Fmt(kS16).Data(Pattern(4000, 2))); break;
  }
  const std::string out = dir_ / "out.wav";
  test::WriteFile(out, Pattern(300, 9));
  const auto old_hash = test::HashFile(out);
  const auto before = dir_.List();

  std::atomic<bool> cancel{false};
  const std::uint64_t cancel_at = GetParam() == Failure::kCancelFirst ? 0 : 4001;
  auto progress = [&](std::uint64_t done, std::uint64_t) {
    if (done >= cancel_at) cancel = true;
  };
  auto r = Run({pa, pb}, out, true, progress, &cancel);
  ASSERT_FALSE(r.ok());
  if (GetParam() >= Failure::kCancelFirst) {
    EXPECT_EQ(r.error().code(), WavErrc::kCancelled);
  } else {
    EXPECT_EQ(r.error().file, pb);
    EXPECT_EQ(r.error().input, 1u);
  }
  EXPECT_EQ(test::HashFile(out), old_hash);
  EXPECT_EQ(dir_.List(), before);
}

INSTANTIATE_TEST_SUITE_P(Wav, MergeFailure,
                         testing::Values(Failure::kMissing, Failure::kFolder, Failure::kMalformed,
                                         Failure::kCancelFirst, Failure::kCancelSecond),
                         FailureName);

// An input that changes between the check and the copy is caught by the
// second walk, and the old output survives. It changes once the first
// input's samples are in, before its own turn.
TEST_F(Output, InputChangedAfterThePlanFailsCleanly) {
  const auto pa = Put("a.wav", WavBuilder().Fmt(kS16).Data(Pattern(16, 1)));
  const auto pb = Put("b.wav", WavBuilder().Fmt(kS16).Data(Pattern(16, 2)));
  const std::string out = dir_ / "out.wav";
  test::WriteFile(out, Pattern(30, 9));
  const auto old_hash = test::HashFile(out);
  const auto before = dir_.List();

  auto plan = PlanMerge({{pa, pb}, out, true});
  ASSERT_TRUE(plan.ok()) << ErrorWords(plan.error());
  bool changed = false;
  auto merged = RunMerge(std::move(plan.value()), [&](std::uint64_t done, std::uint64_t) {
    if (done == 0 || changed) return;
    Put("b.wav", WavBuilder().Fmt({1, 1, 44100, 16}).Data(Pattern(16, 2)));
    changed = true;
  });
  ASSERT_TRUE(changed);
  ASSERT_FALSE(merged.ok());
  EXPECT_EQ(merged.error().file, pb);
  EXPECT_EQ(merged.error().input, 1u);
  EXPECT_EQ(test::HashFile(out), old_hash);
  EXPECT_EQ(dir_.List(), before);
}

// Through the file layer's fault door: what a real disk cannot be made to do
// on demand (fault_test.cpp has the faults a Linux machine can make for real).
InjectedFaults One(Countdown InjectedFaults::*site, Countdown fault) {
  InjectedFaults faults;
  faults.*site = fault;
  return faults;
}

struct SeamRow {
  const char* name;
  InjectedFaults faults;
  WavErrc code;
  const char* reason;
};

class SeamFault : public Output, public testing::WithParamInterface<SeamRow> {};

TEST_P(SeamFault, LeavesTheOldOutputAndNothingElse) {
  const auto pa = Put("a.wav", WavBuilder().Fmt(kS16).Data(Pattern(kInputBytes, 1)));
  const auto pb = Put("b.wav", WavBuilder().Fmt(kS16).Data(Pattern(kInputBytes, 2)));
  const auto a_hash = test::HashFile(pa), b_hash = test::HashFile(pb);
  const std::string out = dir_ / "out.wav";
  test::WriteFile(out, Pattern(500, 9));
  const auto old_hash = test::HashFile(out);
  const auto before = dir_.List();
  SetInjectedFaults(&GetParam().faults);
  auto r = Run({pa, pb}, out, true);
  SetInjectedFaults(nullptr);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code(), GetParam().code);
  EXPECT_NE(ReasonWords(r.error()).find(GetParam().reason), std::string::npos) << ErrorWords(r.error());
  EXPECT_FALSE(r.error().file.empty());
  EXPECT_EQ(dir_.List(), before);
  EXPECT_EQ(test::HashFile(out), old_hash);
  EXPECT_EQ(test::HashFile(pa), a_hash);
  EXPECT_EQ(test::HashFile(pb), b_hash);
}

INSTANTIATE_TEST_SUITE_P(
    Wav, SeamFault,
    testing::Values(SeamRow{"copy_eio", One(&InjectedFaults::copy_slice, {1, EIO}), WavErrc::kReadFailed, "Input/output error"},
                    SeamRow{"copy_enospc", One(&InjectedFaults::copy_slice, {1, ENOSPC}), WavErrc::kWriteFailed, "No space"},
                    SeamRow{"write_eio", One(&InjectedFaults::write, {1, EIO}), WavErrc::kWriteFailed, "write failed"},
                    // A disk that stays broken: whatever the merge does after the
                    // first failure, no write of its clean-up gets through either.
                    SeamRow{"every_write_from_the_third_on",
                            One(&InjectedFaults::write, {.nth = 3, .err = EIO, .from_then_on = true}),
                            WavErrc::kWriteFailed, "write failed"},
                    SeamRow{"flush_eio", One(&InjectedFaults::flush, {1, EIO}), WavErrc::kWriteFailed, "flush to disk failed"},
                    SeamRow{"short_copy", One(&InjectedFaults::short_copy, {1, 0}), WavErrc::kInputChanged, "ended early: 0 bytes present"}),
    [](const testing::TestParamInfo<SeamRow>& i) { return std::string(i.param.name); });

// Each write, flush and copy block of a merge fails in turn, the countdown at
// 1, 2, … until it passes the last one and the merge succeeds: every failure
// is refused with its reason, the old output stays byte for byte (or stays
// absent) and nothing else is left; and every place the countdown reached was
// one the merge really failed at.
struct CountdownRow {
  const char* name;
  Countdown InjectedFaults::*site;
  std::uint64_t disk::FaultCounts::*calls;
  int err;
  WavErrc code;
  const char* reason;
};

class EverySite : public Output, public testing::WithParamInterface<CountdownRow> {};

TEST_P(EverySite, FailsInTurnAndLeavesNothing) {
  const CountdownRow& row = GetParam();
  const auto pa = Put("a.wav", WavBuilder().Fmt(kS16).Data(Pattern(kInputBytes, 1)));
  const auto pb = Put("b.wav", WavBuilder().Fmt(kS16).Data(Pattern(kInputBytes, 2)));
  for (const bool old_exists : {true, false}) {
    SCOPED_TRACE(old_exists ? "replacing an output" : "no output before");
    const std::string out = dir_ / "out.wav";
    std::filesystem::remove(out);
    if (old_exists) test::WriteFile(out, Pattern(500, 9));
    const auto old_hash = old_exists ? test::HashFile(out) : 0;
    const auto before = dir_.List();
    std::uint64_t failed = 0;
    for (std::uint64_t n = 1;; ++n) {
      ASSERT_LT(n, 10000u) << "the merge never got past the countdown";
      InjectedFaults faults;
      faults.*row.site = {n, row.err};
      SetInjectedFaults(&faults);
      auto r = Run({pa, pb}, out, true);
      const std::uint64_t calls = CountedFaultSites().*row.calls;
      SetInjectedFaults(nullptr);
      // Judged run by run: how many blocks a copy takes depends on how fast
      // each block went (the blocks shrink on a slow disk), so a loaded
      // machine may give one run a block more than the next.
      if (r.ok()) {
        // Passed the last place of this run, never past one it reached.
        EXPECT_LT(calls, n);
        EXPECT_GT(failed, 0u);
        break;
      }
      EXPECT_GE(calls, n) << "failed before the countdown reached its place";
      ++failed;
      EXPECT_EQ(r.error().code(), row.code) << "at " << n << ": " << ErrorWords(r.error());
      EXPECT_NE(ReasonWords(r.error()).find(row.reason), std::string::npos) << "at " << n << ": " << ErrorWords(r.error());
      EXPECT_EQ(dir_.List(), before) << "at " << n;
      if (old_exists) {
        EXPECT_EQ(test::HashFile(out), old_hash) << "at " << n;
      }
    }
    EXPECT_EQ(test::DataChunkBytes(test::ReadAll(out)), Concat({Pattern(kInputBytes, 1), Pattern(kInputBytes, 2)}));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Wav, EverySite,
    testing::Values(
        CountdownRow{"write", &InjectedFaults::write, &disk::FaultCounts::writes, EIO, WavErrc::kWriteFailed,
                     "write failed"},
        CountdownRow{"flush", &InjectedFaults::flush, &disk::FaultCounts::flushes, EIO, WavErrc::kWriteFailed,
                     "flush to disk failed"},
        CountdownRow{"copy_read", &InjectedFaults::copy_slice, &disk::FaultCounts::copy_slices, EIO,
                     WavErrc::kReadFailed, "Input/output error"},
        CountdownRow{"copy_write", &InjectedFaults::copy_slice, &disk::FaultCounts::copy_slices, ENOSPC,
                     WavErrc::kWriteFailed, "No space"},
        CountdownRow{"short_copy", &InjectedFaults::short_copy, &disk::FaultCounts::copy_slices, 0,
                     WavErrc::kInputChanged, "ended early"}),
    [](const testing::TestParamInfo<CountdownRow>& i) { return std::string(i.param.name); });

// A merge that was killed leaves its hidden file; the next merge into that
// folder removes it at once, whatever its age, and only files of exactly that
// shape; a live writer's hidden file stays (where the folder takes anonymous
// files a live writer has none: the file systems' own tests hold one there).
// A read-back finds the file its merge wrote: another merge onto the same
// name since is said as such, never as a disk that lost bytes, and the later
// merge's own read-back passes. Windows replaces no file that is open: there
// the other merge is refused while the first holds its output for the
// read-back, and its file stays. (Under wine the held handle of the renamed
// file no longer knows its volume; its file number still tells.)
TEST_F(Output, ReadBackAfterAnotherMergeOntoTheNameBlamesNoDisk) {
  const auto a = Put("a.wav", WavBuilder().Fmt(kS16).Data(Pattern(4096, 1)));
  const auto b = Put("b.wav", WavBuilder().Fmt(kS16).Data(Pattern(4096, 2)));
  const std::string out = dir_ / "out.wav";
  MergeRequest request{{a, b}, out};
  request.hold_output = true;
  auto first = MergeWavFiles(request);
  ASSERT_TRUE(first.ok()) << ErrorWords(first.error());
  auto alone = VerifyOutput(out, first.value());
  EXPECT_TRUE(alone.ok()) << ErrorWords(alone.error());

  request.inputs = {b, a};
  request.replace_existing = true;
  auto second = MergeWavFiles(request);
#ifdef _WIN32
  ASSERT_FALSE(second.ok()) << "replaced an output held open";
  EXPECT_EQ(second.error().code(), WavErrc::kWriteFailed) << ErrorWords(second.error());
  auto kept = VerifyOutput(out, first.value());
  EXPECT_TRUE(kept.ok()) << ErrorWords(kept.error());
  return;
#endif
  ASSERT_TRUE(second.ok()) << ErrorWords(second.error());
  auto late = VerifyOutput(out, first.value());
  ASSERT_FALSE(late.ok()) << "verified a file this merge did not write";
  EXPECT_EQ(late.error().why, Reason::kOutputReplaced) << ErrorWords(late.error());
  auto own = VerifyOutput(out, second.value());
  EXPECT_TRUE(own.ok()) << ErrorWords(own.error());
}

TEST_F(Output, HiddenFileOfAKilledMergeIsRemovedByTheNext) {
  using namespace std::chrono_literals;
  const auto pa = Put("a.wav", WavBuilder().Fmt(kS16).Data(Pattern(16, 1)));
  test::WriteFile(dir_ / ".out.wav.corvane-abcd1234", Pattern(10));
  test::WriteFile(dir_ / ".kept.wav.corvane-abcd1234", Pattern(10));
  test::WriteFile(dir_ / ".notes.wav.corvane-Backup12", Pattern(10));
  std::filesystem::last_write_time(test::FsPath(dir_ / ".kept.wav.corvane-abcd1234"),
                                   std::filesystem::file_time_type::clock::now() - 24h * 30);
  auto live = disk::PendingOutput::Create(dir_ / "live.wav", false);
  ASSERT_TRUE(live.ok()) << ErrorWords(live.error());
  std::vector<std::string> expected{".notes.wav.corvane-Backup12", "a.wav", "out.wav"};
  for (const std::string& name : dir_.List()) {
    if (name.rfind(".live.wav.corvane-", 0) == 0) expected.push_back(name);
  }
  auto r = Run({pa, pa}, dir_ / "out.wav");
  ASSERT_TRUE(r.ok()) << ErrorWords(r.error());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(dir_.List(), expected);
}

// UTF-8 names reach the file system whole (on Windows through UTF-16), also
// past the 260 characters where Windows wants its long form of a path.
TEST_F(Output, NamesBeyondAsciiAndPathsPastMaxPath) {
  std::string folder = dir_.path();
  while (folder.size() < 300) folder += "/片段-" + std::string(40, 'x');
  ASSERT_TRUE(std::filesystem::create_directories(test::FsPath(folder)));
  const std::string in = folder + "/première prise.wav";
  WavBuilder().Fmt(kS16).Data(Pattern(8, 1)).WriteTo(in);
  const std::string out = folder + "/合并 ü.wav";
  auto r = Run({in, in}, out);
  ASSERT_TRUE(r.ok()) << ErrorWords(r.error());
  EXPECT_EQ(test::DataChunkBytes(test::ReadAll(out)), Concat({Pattern(8, 1), Pattern(8, 1)}));
  auto again = Run({in}, out);
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().code(), WavErrc::kOutputExists);
  EXPECT_EQ(again.error().file, out);
}

}  // namespace
}  // namespace corvane::merge
