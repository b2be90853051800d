// corvane-merge's markers and read-back check as a user meets them: --cues,
// --join-markers, the warnings on stderr, --verify. libsndfile reads the
// markers independently.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/wav_builder.h"

// Small WAV files are built in a temporary folder, the merge program runs on them as a child
// process, and its exit status, output text and written file are compared with fixed expectations.
// Marked assembles the input bytes, the fixture's Put writes them to disk, and its Cli passes the
// arguments to Spawn, which waits for the child and returns an Outcome. A merged file is then read
// by SndfileCues or by a second run with --cues, so the check does not rest on the merge's own
// report.
extern char** environ;

namespace {

using corvane::test::Bytes;
using corvane::test::WavBuilder;

// The status stays -1 unless the child exited by itself, so a failed start or a death by signal
// cannot pass for an exit code that a test expects.
struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// stdout and stderr to files: stderr is then no terminal, and nothing can block.
Outcome Spawn(std::vector<std::string> args, const std::string& scratch) {
  args.insert(args.begin(), CORVANE_MERGE_BIN);
  const std::string out_path = scratch + "/.stdout", err_path = scratch + "/.stderr";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // A read from stdin meets end of file at once instead of waiting on the terminal of whoever runs
  // the tests.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // The pointers refer to the strings inside args, so args must not change between here and the
  // spawn. A null pointer has to end the list.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  Outcome o;
  // posix_spawn returns its error number and does not report through errno. ADD_FAILURE is used
  // because the ASSERT_ macros only work in functions that return void.
  if (rc != 0) {
    ADD_FAILURE() << "cannot start corvane-merge: " << std::strerror(rc);
    return o;
  }
  int ws = 0;
  // A signal can interrupt the wait before the child has ended. Waiting again keeps the output
  // files from being read half written.
  while (waitpid(pid, &ws, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(ws)) o.status = WEXITSTATUS(ws);
  o.out = Slurp(out_path);
  o.err = Slurp(err_path);
  return o;
}

// Low byte first whatever the host's byte order: 0x01020304 is appended as 04 03 02 01.
void Put32(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

// A stereo 16-bit file of `frames` frames with cue points (id, frame) and their labels.
WavBuilder Marked(std::uint32_t frames, unsigned seed,
                  const std::vector<std::tuple<std::uint32_t, std::uint32_t, std::string>>& marks,
                  std::optional<std::uint32_t> claimed = std::nullopt) {
  Bytes cue, adtl = {'a', 'd', 't', 'l'};
  // A claimed count replaces the true one but adds no points, which is how a test gets a header
  // that disagrees with its chunk.
  Put32(cue, claimed.value_or(static_cast<std::uint32_t>(marks.size())));
  for (const auto& [id, frame, label] : marks) {
    Put32(cue, id);
    Put32(cue, frame);
    // Each cue record is 24 bytes: id, position, the chunk name "data", two zero fields and the
    // sample offset. The frame therefore goes in twice, as position and as offset.
    cue.insert(cue.end(), {'d', 'a', 't', 'a', 0, 0, 0, 0, 0, 0, 0, 0});
    Put32(cue, frame);
    Bytes body;
    Put32(body, id);
    body.insert(body.end(), label.begin(), label.end());
    body.push_back(0);
    adtl.insert(adtl.end(), {'l', 'a', 'b', 'l'});
    // The size covers the id, the text and its closing zero but not the pad byte. "b one" gives 4
    // + 5 + 1 = 10 and needs no pad; "tab\there" gives 4 + 8 + 1 = 13 and gets one.
    Put32(adtl, static_cast<std::uint32_t>(body.size()));
    adtl.insert(adtl.end(), body.begin(), body.end());
    if (body.size() & 1) adtl.push_back(0);
  }
  WavBuilder b;
  b.Fmt({}).Data(corvane::test::Pattern(frames * 4u, seed));
  if (!marks.empty() || claimed) b.Chunk("cue ", cue).Chunk("LIST", adtl);
  return b;
}

// (id, frame, name) as libsndfile reads them.
std::vector<std::tuple<std::uint32_t, std::uint32_t, std::string>> SndfileCues(const std::string& path) {
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  std::vector<std::tuple<std::uint32_t, std::uint32_t, std::string>> cues;
  if (f == nullptr) {
    ADD_FAILURE() << "libsndfile refuses " << path;
    return cues;
  }
  std::uint32_t count = 0;
  sf_command(f, SFC_GET_CUE_COUNT, &count, sizeof count);
  // The buffer is a 32-bit count followed directly by the points. It is sized from the count
  // because the library's ready-made SF_CUES type has a fixed number of places.
  std::vector<unsigned char> buf(sizeof(std::uint32_t) + count * sizeof(SF_CUE_POINT));
  if (count > 0 && sf_command(f, SFC_GET_CUE, buf.data(), static_cast<int>(buf.size())) == SF_TRUE) {
    const auto* p = reinterpret_cast<const SF_CUE_POINT*>(buf.data() + sizeof(std::uint32_t));
    for (std::uint32_t i = 0; i < count; ++i) {
      cues.emplace_back(static_cast<std::uint32_t>(p[i].indx), p[i].sample_offset, p[i].name);
    }
  }
  sf_close(f);
  return cues;
}

// GoogleTest makes a new fixture for each test, so each has its own folder and names such as
// out.wav do not collide.
class MarkersCli : public testing::Test {
 protected:
  std::string Put(const std::string& name, const WavBuilder& b) {
    b.WriteTo(dir_ / name);
    return dir_ / name;
  }
  Outcome Cli(const std::vector<std::string>& args) { return Spawn(args, dir_.path()); }
  corvane::test::TempDir dir_;
};

TEST_F(MarkersCli, JoinMarkersAndCuesShowEveryInputsMarkers) {
  const auto a = Put("a.wav", Marked(100, 1, {{1, 20, "tab\there"}}));
  const auto b = Put("b.wav", Marked(50, 2, {{1, 0, "b one"}, {2, 50, "b end"}}));
  const auto c = Put("c\\d.wav", Marked(10, 3, {}));
  const std::string out = dir_ / "out.wav";
  auto merged = Cli({"--join-markers", "-o", out, a, b, c});
  ASSERT_EQ(merged.status, 0) << merged.err;
  EXPECT_EQ(merged.err, "");

  // Input ids repeat, so they are renumbered from 1, with the join markers after the copied ones.
  // Frames shift by the lengths before them: b starts at 100 and c at 100 + 50 = 150, which is
  // also where b's marker at its very end lands.
  const std::vector<std::tuple<std::uint32_t, std::uint32_t, std::string>> want = {
      {1, 20, "tab\there"}, {2, 100, "b one"}, {3, 150, "b end"},
      {4, 0, "a.wav"},      {5, 100, "b.wav"}, {6, 150, "c\\d.wav"}};
  EXPECT_EQ(SndfileCues(out), want);

  auto cues = Cli({"--cues", out, b});
  ASSERT_EQ(cues.status, 0) << cues.err;
  EXPECT_EQ(cues.out,
            "file\tid\tframe\tlabel\n" +
                out + "\t1\t20\ttab\\there\n" + out + "\t2\t100\tb one\n" + out + "\t3\t150\tb end\n" + out +
                "\t4\t0\ta.wav\n" + out + "\t5\t100\tb.wav\n" + out + "\t6\t150\tc\\\\d.wav\n" +
                b + "\t1\t0\tb one\n" + b + "\t2\t50\tb end\n");
}

// A later input's broken cue chunk: a warning naming it, and the merge succeeds.
TEST_F(MarkersCli, MalformedCueWarnsOnStderr) {
  const auto a = Put("a.wav", Marked(10, 1, {{1, 2, "a"}}));
  // The count claims 4294967295 points while only one record follows.
  const auto b = Put("b.wav", Marked(10, 2, {{1, 3, "b"}}, 0xFFFFFFFFu));
  const std::string out = dir_ / "out.wav";
  auto merged = Cli({"-o", out, a, b});
  ASSERT_EQ(merged.status, 0) << merged.err;
  EXPECT_EQ(merged.err, "corvane-merge: warning: " + b +
                            ": cue chunk claims 4294967295 points but holds 1; its markers are left out\n");
  EXPECT_EQ(SndfileCues(out), (std::vector<std::tuple<std::uint32_t, std::uint32_t, std::string>>{{1, 2, "a"}}));

  auto cues = Cli({"--cues", b});
  EXPECT_EQ(cues.status, 0);
  EXPECT_EQ(cues.out, "file\tid\tframe\tlabel\n");
  EXPECT_NE(cues.err.find("warning: " + b + ": cue chunk claims"), std::string::npos) << cues.err;
}

// 2,000 takes of 40 markers and their join markers: 82,000, more than a cue
// chunk may hold. The merge says how many it left out, and --cues reads every
// one it wrote.
TEST_F(MarkersCli, WhatTheMergeWritesCuesReadsBack) {
  std::vector<std::tuple<std::uint32_t, std::uint32_t, std::string>> marks;
  for (std::uint32_t i = 0; i < 40; ++i) marks.emplace_back(i + 1, i, "m");
  const auto take = Put("take.wav", Marked(40, 1, marks));
  const std::string out = dir_ / "out.wav";
  std::vector<std::string> args = {"--join-markers", "-o", out};
  args.insert(args.end(), 2000, take);
  auto merged = Cli(args);
  ASSERT_EQ(merged.status, 0) << merged.err;
  // 2000 * 40 + 2000 = 82000 markers, less the 65536 that fit, leaves 16464.
  EXPECT_EQ(merged.err, "corvane-merge: warning: 16464 markers are left out: a cue chunk holds at most 65536\n");
  auto cues = Cli({"--cues", out});
  ASSERT_EQ(cues.status, 0) << cues.err;
  EXPECT_EQ(cues.err, "");
  // libsndfile is no witness here: it skips a cue chunk of more than 2500 points.
  EXPECT_EQ(std::count(cues.out.begin(), cues.out.end(), '\n'), 1 + 65536);
}

TEST_F(MarkersCli, VerifyReadsTheSamplesBack) {
  const auto a = Put("a.wav", Marked(1000, 1, {}));
  const auto b = Put("b.wav", Marked(333, 2, {}));
  const std::string out = dir_ / "out.wav";
  // The byte count expected below is the sample data alone: (1000 + 333) frames * 4 bytes = 5332.
  auto merged = Cli({"--verify", "-o", out, a, b});
  ASSERT_EQ(merged.status, 0) << merged.err;
  // From the build disk's device, or where that is out of reach (an overlay,
  // a network share), from the cache, and then saying so.
  EXPECT_TRUE(std::regex_match(merged.out, std::regex("verified: 5332 bytes read back from /.*\n|"
                                                     "verified against the system's cache: .* \\(5332 bytes\\)\n")))
      << merged.out;
}

// The err field is a fragment looked for in stderr, not the whole message.
struct UsageRow {
  const char* name;
  std::vector<std::string> args;
  int status;
  const char* err;
};

class MarkersCliUsage : public MarkersCli, public testing::WithParamInterface<UsageRow> {};

TEST_P(MarkersCliUsage, IsRefused) {
  std::vector<std::string> args = GetParam().args;
  // The folder does not exist yet when the parameter table is built, so "IN" stands in the table
  // and becomes a real path here, in a copy of the arguments.
  for (auto& a : args) {
    if (a == "IN") a = Put("in.wav", Marked(4, 1, {}));
  }
  auto r = Cli(args);
  EXPECT_EQ(r.status, GetParam().status);
  EXPECT_NE(r.err.find(GetParam().err), std::string::npos) << r.err;
}

// Wrong option combinations end with 2, a file that cannot be opened with 1. Row names become test
// names, so they must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cli, MarkersCliUsage,
    testing::Values(UsageRow{"cues_with_output", {"--cues", "-o", "x.wav", "IN"}, 2, "--cues takes no"},
                    UsageRow{"cues_with_verify", {"--cues", "--verify", "IN"}, 2, "--cues takes no"},
                    UsageRow{"cues_of_a_missing_file", {"--cues", "IN", "/nonexistent/x.wav"}, 1,
                             "/nonexistent/x.wav: cannot be opened"}),
    [](const testing::TestParamInfo<UsageRow>& i) { return std::string(i.param.name); });

}  // namespace
