// An input rewritten in place between the plan and the copy, at the same size
// and with its time stamps as they were: what a rewrite within one second
// looks like on FAT, whose stamps are whole seconds. The copy reads its header
// again, so the rewrite is caught and never joined as samples.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "cli/error_words.h"
#include "merge/writer.h"
#include "tests/support/wav_builder.h"
#include "tests/wav/checks.h"
#include "tests/wav/mounted_fs.h"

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

}  // namespace
}  // namespace corvane::merge
