// The output's promises, kept alike by the POSIX and the Windows file layer:
// a failure of any kind leaves the old output byte for byte and nothing new in
// its folder; what a killed merge left is cleaned up; names are UTF-8.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "merge/writer.h"
#include "tests/support/wav_builder.h"
#include "tests/wav/checks.h"
#include "wav/file_layer.h"

namespace corvane::merge {
namespace {

using namespace wav;

using test::Bytes;
using test::Pattern;
using test::WavBuilder;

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
    EXPECT_EQ(r.error().code, WavErrc::kCancelled);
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
  ASSERT_TRUE(plan.ok()) << plan.error().Message();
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
  EXPECT_EQ(r.error().code, GetParam().code);
  EXPECT_NE(r.error().reason.find(GetParam().reason), std::string::npos) << r.error().Message();
  EXPECT_FALSE(r.error().file.empty());
  EXPECT_EQ(dir_.List(), before);
  EXPECT_EQ(test::HashFile(out), old_hash);
  EXPECT_EQ(test::HashFile(pa), a_hash);
  EXPECT_EQ(test::HashFile(pb), b_hash);
}

INSTANTIATE_TEST_SUITE_P(
    Wav, SeamFault,
    testing::Values(SeamRow{"copy_eio", {EIO, 0, 0, false, {}}, WavErrc::kReadFailed, "Input/output error"},
                    SeamRow{"copy_enospc", {ENOSPC, 0, 0, false, {}}, WavErrc::kWriteFailed, "No space"},
                    SeamRow{"write_eio", {0, EIO, 0, false, {}}, WavErrc::kWriteFailed, "write failed"},
                    SeamRow{"flush_eio", {0, 0, EIO, false, {}}, WavErrc::kWriteFailed, "flush to disk failed"},
                    SeamRow{"short_copy", {0, 0, 0, true, {}}, WavErrc::kInputChanged, "ended early: 0 bytes present"}),
    [](const testing::TestParamInfo<SeamRow>& i) { return std::string(i.param.name); });

// A merge that was killed leaves its hidden file; the next merge into that
// folder removes it once it has been quiet for a while, and only files of
// exactly that shape: not one just written (a live merge of the other
// platform's build, which neither our lock nor our sharing mode shows), not
// one so old that its owner may keep it on purpose.
TEST_F(Output, HiddenFileOfAKilledMergeIsRemovedByTheNext) {
  using namespace std::chrono_literals;
  const auto pa = Put("a.wav", WavBuilder().Fmt(kS16).Data(Pattern(16, 1)));
  const auto age = [&](const char* name, std::chrono::hours hours) {
    std::filesystem::last_write_time(test::FsPath(dir_ / name),
                                     std::filesystem::file_time_type::clock::now() - hours);
  };
  test::WriteFile(dir_ / ".out.wav.corvane-abcd1234", Pattern(10));
  test::WriteFile(dir_ / ".live.wav.corvane-abcd1234", Pattern(10));
  test::WriteFile(dir_ / ".kept.wav.corvane-abcd1234", Pattern(10));
  test::WriteFile(dir_ / ".notes.wav.corvane-Backup12", Pattern(10));
  age(".out.wav.corvane-abcd1234", 1h);
  age(".kept.wav.corvane-abcd1234", 24h * 30);
  age(".notes.wav.corvane-Backup12", 1h);
  auto r = Run({pa, pa}, dir_ / "out.wav");
  ASSERT_TRUE(r.ok()) << r.error().Message();
  EXPECT_EQ(dir_.List(), (std::vector<std::string>{".kept.wav.corvane-abcd1234", ".live.wav.corvane-abcd1234",
                                                  ".notes.wav.corvane-Backup12", "a.wav", "out.wav"}));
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
  ASSERT_TRUE(r.ok()) << r.error().Message();
  EXPECT_EQ(test::DataChunkBytes(test::ReadAll(out)), Concat({Pattern(8, 1), Pattern(8, 1)}));
  auto again = Run({in}, out);
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().code, WavErrc::kOutputExists);
  EXPECT_EQ(again.error().file, out);
}

}  // namespace
}  // namespace corvane::merge
