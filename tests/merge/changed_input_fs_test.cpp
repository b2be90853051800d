// An input rewritten in place between the plan and the copy, at the same size
// and with its time stamps as they were: what a rewrite within one second
// looks like on FAT, whose stamps are whole seconds. The copy reads its header
// again, so the rewrite is caught and never joined as samples.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/error_words.h"
#include "merge/writer.h"
#include "tests/support/wav_builder.h"
#include "tests/support/checks.h"
#include "tests/support/mounted_fs.h"

namespace corvane::merge {
namespace {

using namespace wav;

using test::Bytes;
using test::FsKind;
using test::Pattern;
using test::WavBuilder;
using cli::ErrorWords;

struct FsRow {
  const char* name;
  FsKind kind;
  unsigned image_mib;
  bool stamps_hide_a_rewrite;  // size and times as they were: only the bytes tell
};

const FsRow kRows[] = {
    {"Fat16", FsKind::kFat16, 16, true},
    {"Fat32", FsKind::kFat32, 70, true},
    {"Exfat", FsKind::kExfat, 16, true},
    {"Ntfs", FsKind::kNtfs, 16, false},
};

const test::Format kS16{};
constexpr std::size_t kSamples = 40000;

// What the second input is at the plan, and what it is rewritten to.
struct Case {
  const char* name;
  Bytes planned;
  Bytes rewritten;
  bool refused;     // else joined, with the rewritten file's samples
  Bytes samples;    // of the rewritten file, when joined
};

std::vector<Case> Cases() {
  const Bytes planned = WavBuilder().Fmt(kS16).Data(Pattern(kSamples, 2)).Build();
  std::vector<Case> cases;
  // Another format in the same bytes: 8-bit mono, its data chunk as long.
  cases.push_back({"AnotherFormat", planned,
                   WavBuilder().Fmt(test::Format(1, 1, 44100, 8)).Data(Pattern(kSamples, 3)).Build(), true, {}});
  // The same format, the samples further on behind a LIST chunk.
  const Bytes list(100, 'x');
  const Bytes moved = Pattern(kSamples - 108, 4);
  cases.push_back({"SamplesMoved", planned, WavBuilder().Fmt(kS16).Chunk("LIST", list).Data(moved).Build(), false, moved});
  // A header longer than the plan keeps a hash of: walked again, whatever.
  const Bytes junk(6000, 0);
  cases.push_back({"LongHeaderAnotherFormat", WavBuilder().Fmt(kS16).Chunk("JUNK", junk).Data(Pattern(kSamples, 5)).Build(),
                   WavBuilder().Fmt(test::Format(1, 1, 44100, 8)).Chunk("JUNK", junk).Data(Pattern(kSamples, 6)).Build(),
                   true, {}});
  for (const Case& c : cases) EXPECT_EQ(c.rewritten.size(), c.planned.size()) << c.name;
  return cases;
}

class ChangedInput : public testing::TestWithParam<FsRow> {};

TEST_P(ChangedInput, RewrittenWithinTheSameSecondIsCaught) {
  const FsRow& row = GetParam();
  test::MountedFs disk(row.kind, row.image_mib);
  if (!disk.unavailable().empty()) GTEST_SKIP() << row.name << ": " << disk.unavailable();
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    // A folder of its own for each case: fusefat fails to cut an existing file.
    const std::string dir = disk.root() + "/" + c.name;
    ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
    const std::string a = dir + "/a.wav", b = dir + "/b.wav", out = dir + "/out.wav";
    const Bytes a_samples = Pattern(kSamples, 1);
    WavBuilder().Fmt(kS16).Data(a_samples).WriteTo(a);
    test::WriteFile(b, c.planned);
    MergeRequest request{{a, b}, out};
    auto plan = PlanMerge(request);
    ASSERT_TRUE(plan.ok()) << ErrorWords(plan.error());

    // Between the plan and the copy: rewritten in place, its stamps put back.
    struct stat before {}, after {};
    ASSERT_EQ(::stat(b.c_str(), &before), 0);
    const int fd = ::open(b.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, c.rewritten.data(), c.rewritten.size(), 0), static_cast<ssize_t>(c.rewritten.size()));
    ::close(fd);
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, b.c_str(), times, 0), 0);
    ASSERT_EQ(::stat(b.c_str(), &after), 0);
    const bool hidden = after.st_size == before.st_size && after.st_mtim.tv_sec == before.st_mtim.tv_sec &&
                        after.st_mtim.tv_nsec == before.st_mtim.tv_nsec &&
                        after.st_ctim.tv_sec == before.st_ctim.tv_sec && after.st_ctim.tv_nsec == before.st_ctim.tv_nsec;
    if (row.stamps_hide_a_rewrite) {
      ASSERT_TRUE(hidden) << "the stamps show the rewrite here: the test would prove nothing";
    }

    auto merged = RunMerge(std::move(plan.value()));
    if (c.refused) {
      ASSERT_FALSE(merged.ok()) << "joined a file of another format as samples";
      EXPECT_EQ(merged.error().code(), WavErrc::kFormatMismatch) << ErrorWords(merged.error());
      EXPECT_EQ(merged.error().input, 1u);
      continue;
    }
    ASSERT_TRUE(merged.ok()) << ErrorWords(merged.error());
    Bytes joined = a_samples;
    joined.insert(joined.end(), c.samples.begin(), c.samples.end());
    const auto data = test::DataChunkBytes(test::ReadAll(out));
    ASSERT_TRUE(data.has_value());
    EXPECT_TRUE(*data == joined) << "the output holds other bytes than the rewritten input's samples";
  }
}

INSTANTIATE_TEST_SUITE_P(Wav, ChangedInput, testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<FsRow>& i) { return std::string(i.param.name); });

// An input written to while the copy is in the middle of it would leave a
// take spliced from two versions: its bytes up to where the copy had got, and
// the new ones after. Once its bytes are copied, the file must still be the
// one they came from, or the merge fails and the old output stays.
// (Samples rewritten at the same size with FAT's stamps put back and the
// header untouched leave no trace that one look at the file can see.)
const FsRow kDuringRows[] = {
    {"Ext4", FsKind::kExt4, 96, false},
    {"Tmpfs", FsKind::kTmpfs, 96, false},
    {"Fat32", FsKind::kFat32, 70, true},
};

enum class Rewrite { kInPlace, kRenamedOver, kAppended };
struct DuringCase {
  const char* name;
  std::size_t input;  // the one rewritten while the second input is copied
  Rewrite how;
};
const DuringCase kDuringCases[] = {
    {"SecondInPlace", 1, Rewrite::kInPlace},
    {"SecondRenamedOver", 1, Rewrite::kRenamedOver},
    {"SecondAppendedTo", 1, Rewrite::kAppended},
    // The first input's chunks are copied around every other input's samples.
    {"FirstInPlace", 0, Rewrite::kInPlace},
};

// A take with a label in its header: a rewrite with another label and other
// samples keeps the size and the layout.
Bytes Take(char label, std::size_t samples, unsigned seed) {
  return WavBuilder().Fmt(kS16).Chunk("LIST", Bytes(8, static_cast<unsigned char>(label))).Data(Pattern(samples, seed)).Build();
}

void Rewritten(const std::string& path, Rewrite how, bool put_stamps_back, std::size_t samples) {
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  const Bytes other = Take('b', samples, 9);
  if (how == Rewrite::kRenamedOver) {
    test::WriteFile(path + ".new", other);
    ASSERT_EQ(::rename((path + ".new").c_str(), path.c_str()), 0) << std::strerror(errno);
    return;
  }
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  if (how == Rewrite::kAppended) {
    ASSERT_EQ(::pwrite(fd, other.data(), 4, before.st_size), 4);
  } else {
    ASSERT_EQ(::pwrite(fd, other.data(), other.size(), 0), static_cast<ssize_t>(other.size()));
  }
  ::close(fd);
  if (put_stamps_back) {
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  }
}

class ChangedDuringCopy : public testing::TestWithParam<FsRow> {};

TEST_P(ChangedDuringCopy, FailsAndKeepsTheOldOutput) {
  const FsRow& row = GetParam();
  test::MountedFs disk(row.kind, row.image_mib);
  if (!disk.unavailable().empty()) GTEST_SKIP() << row.name << ": " << disk.unavailable();
  constexpr std::size_t kLong = 3u << 20;  // copied over several progress steps
  for (const DuringCase& c : kDuringCases) {
    SCOPED_TRACE(c.name);
    const std::string dir = disk.root() + "/" + c.name;
    ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
    const std::string a = dir + "/a.wav", b = dir + "/b.wav", out = dir + "/out.wav";
    test::WriteFile(a, Take('a', kLong, 1));
    test::WriteFile(b, Take('a', kLong, 2));
    const Bytes old_output = Pattern(100, 7);
    test::WriteFile(out, old_output);
    auto plan = PlanMerge({{a, b}, out, true});
    ASSERT_TRUE(plan.ok()) << ErrorWords(plan.error());

    const std::uint64_t first_bytes = plan->inputs[0].data_bytes;
    bool rewritten = false;
    auto merged = RunMerge(std::move(plan.value()), [&](std::uint64_t done, std::uint64_t total) {
      if (rewritten || done <= first_bytes || done >= total) return;
      rewritten = true;
      Rewritten(c.input == 0 ? a : b, c.how, row.stamps_hide_a_rewrite, kLong);
    });
    ASSERT_TRUE(rewritten) << "no progress step fell inside the second input's copy; "
                           << (merged ? "" : ErrorWords(merged.error()));
    ASSERT_FALSE(merged.ok()) << "joined an input that changed while it was copied";
    const Failure& e = merged.error();
    EXPECT_EQ(e.why, Reason::kChangedDuringMerge) << ErrorWords(e);
    EXPECT_EQ(e.input, c.input);
    EXPECT_EQ(e.file, c.input == 0 ? a : b);
    const InputChange change = c.how == Rewrite::kRenamedOver                       ? InputChange::kNotAtItsName
                               : row.stamps_hide_a_rewrite && c.how == Rewrite::kInPlace ? InputChange::kHeaderRewritten
                                                                                        : InputChange::kSizeOrTimes;
    EXPECT_EQ(e.detail().change, change) << ErrorWords(e);
    EXPECT_NE(ErrorWords(e).find("changed during the merge"), std::string::npos) << ErrorWords(e);
    EXPECT_TRUE(test::ReadAll(out) == old_output) << "the old output was replaced";
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.wav", "b.wav", "out.wav"})) << "something was left beside the output";
  }
}

INSTANTIATE_TEST_SUITE_P(Wav, ChangedDuringCopy, testing::ValuesIn(kDuringRows),
                         [](const testing::TestParamInfo<FsRow>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace corvane::merge
