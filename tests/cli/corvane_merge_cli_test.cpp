// corvane-merge as a user runs it: a real process, its exit status, stdout and
// stderr. Independent readers (sox, ffprobe, libsndfile) judge what it wrote.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "corvane_version.h"
#include "tests/support/wav_builder.h"
#include "tests/support/mounted_fs.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Outcome {
  int status = -1;  // exit status; -1 when the process did not exit normally
  std::string out;
  std::string err;
};

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Where the child's standard output goes: a file (read back), /dev/full, a
// closed descriptor, or a pipe (read back).
enum class Stdout { kFile, kFull, kClosed, kPipe };

// stdout and stderr go to files, not pipes: stderr must not be a terminal, and
// files cannot deadlock on a full pipe. The child runs in `scratch`.
Outcome Spawn(const std::vector<std::string>& args, const std::string& scratch, Stdout to = Stdout::kFile) {
  const std::string out_path = scratch + "/.stdout";
  const std::string err_path = scratch + "/.stderr";
  int pipe_fds[2] = {-1, -1};
  if (to == Stdout::kPipe && ::pipe(pipe_fds) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return {};
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, scratch.c_str());
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  switch (to) {
    case Stdout::kFile:
      posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_path.c_str(),
                                       O_WRONLY | O_CREAT | O_TRUNC, 0600);
      break;
    case Stdout::kFull:
      posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/full", O_WRONLY, 0);
      break;
    case Stdout::kClosed: posix_spawn_file_actions_addclose(&actions, STDOUT_FILENO); break;
    case Stdout::kPipe:
      posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
      posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
      break;
  }
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_path.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  Outcome run;
  if (to == Stdout::kPipe) ::close(pipe_fds[1]);
  if (rc != 0) {
    ADD_FAILURE() << "cannot start " << args[0] << ": " << std::strerror(rc);
    if (to == Stdout::kPipe) ::close(pipe_fds[0]);
    return run;
  }
  if (to == Stdout::kPipe) {
    char buf[4096];
    for (ssize_t n; (n = ::read(pipe_fds[0], buf, sizeof buf)) != 0;) {
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) break;
      run.out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(pipe_fds[0]);
  }
  int wstatus = 0;
  while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(wstatus)) run.status = WEXITSTATUS(wstatus);
  if (to == Stdout::kFile) run.out = ReadAll(out_path);
  run.err = ReadAll(err_path);
  fs::remove(out_path);
  fs::remove(err_path);
  return run;
}

struct WavShape {
  std::uint16_t channels = 2;
  std::uint32_t rate = 44100;
  std::uint16_t bits = 16;
  bool extensible = false;
};

// A canonical PCM file; the samples are a pattern that differs per seed, so a
// merge that drops, repeats or reorders bytes shows.
std::string MakeWav(const WavShape& shape, std::uint32_t frames, unsigned seed) {
  const corvane::test::Format f{1, shape.channels, shape.rate, shape.bits};
  corvane::test::Bytes data(std::size_t{frames} * f.BlockAlign());
  for (std::size_t i = 0; i < data.size(); ++i) {
    data[i] = static_cast<unsigned char>((i * 31 + seed * 97 + (i >> 8)) & 0xFF);
  }
  corvane::test::WavBuilder b;
  if (shape.extensible) {
    b.Extensible(f, shape.bits, shape.channels == 2 ? 3 : 4);
  } else {
    b.Fmt(f);
  }
  const corvane::test::Bytes bytes = b.Data(data, std::nullopt, false).Build();
  return std::string(bytes.begin(), bytes.end());
}

// The sample bytes of a canonical file made by MakeWav.
std::string SamplesOf(const std::string& wav, bool extensible = false) {
  return wav.substr(extensible ? 68 : 44);
}

struct SndfileView {
  bool opened = false;
  sf_count_t frames = 0;
  std::string raw;  // the data chunk's bytes as libsndfile delivers them
};

SndfileView ReadWithSndfile(const std::string& path) {
  SndfileView view;
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  if (f == nullptr) return view;
  view.opened = true;
  view.frames = info.frames;
  char buf[65536];
  for (sf_count_t n; (n = sf_read_raw(f, buf, sizeof buf)) > 0;)
    view.raw.append(buf, static_cast<std::size_t>(n));
  sf_close(f);
  return view;
}

std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> parts;
  std::string cur;
  for (char c : s) {
    if (c == sep) {
      parts.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  parts.push_back(cur);
  return parts;
}

// --info output as rows of column name -> value.
std::vector<std::map<std::string, std::string>> ParseInfo(const std::string& text) {
  std::vector<std::string> lines = Split(text, '\n');
  if (!lines.empty() && lines.back().empty()) lines.pop_back();
  std::vector<std::map<std::string, std::string>> rows;
  if (lines.empty()) return rows;
  const auto header = Split(lines[0], '\t');
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const auto cells = Split(lines[i], '\t');
    EXPECT_EQ(cells.size(), header.size()) << "row " << i << ": " << lines[i];
    std::map<std::string, std::string> row;
    for (std::size_t c = 0; c < header.size() && c < cells.size(); ++c) row[header[c]] = cells[c];
    rows.push_back(row);
  }
  return rows;
}

std::string Trim(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  return s;
}

class CorvaneMergeCli : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* base = std::getenv("TMPDIR");
    std::string templ = std::string(base && *base ? base : "/tmp") + "/corvane-cli-XXXXXX";
    ASSERT_NE(mkdtemp(templ.data()), nullptr) << std::strerror(errno);
    dir_ = templ;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  std::string Put(const std::string& name, const std::string& bytes) {
    WriteAll(Path(name), bytes);
    return Path(name);
  }

  Outcome Merge(std::vector<std::string> args) {
    args.insert(args.begin(), CORVANE_MERGE_BIN);
    return Spawn(args, dir_);
  }
  Outcome Tool(const std::vector<std::string>& args) { return Spawn(args, dir_); }

  // Every independent reader must count `frames` in `path`.
  void ExpectFramesEverywhere(const std::string& path, std::uint64_t frames) {
    const std::string want = std::to_string(frames);
    EXPECT_EQ(Trim(Tool({"soxi", "-s", path}).out), want) << "soxi";
    EXPECT_EQ(Trim(Tool({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                         "stream=duration_ts", "-of", "default=nw=1:nk=1", path})
                       .out),
              want)
        << "ffprobe";
    const SndfileView view = ReadWithSndfile(path);
    ASSERT_TRUE(view.opened) << "libsndfile: " << sf_strerror(nullptr);
    EXPECT_EQ(static_cast<std::uint64_t>(view.frames), frames) << "libsndfile";
  }

  std::string dir_;
};

struct UsageCase {
  const char* name;
  std::vector<std::string> args;  // "OUT" and "IN" stand for paths in the temp folder
};

TEST_F(CorvaneMergeCli, WrongUsageExitsTwoAndWritesNothing) {
  const std::string in = Put("in.wav", MakeWav({}, 10, 1));
  const std::vector<UsageCase> cases = {
      {"no arguments", {}},
      {"-o without inputs", {"-o", "OUT"}},
      {"unknown option", {"--bogus", "-o", "OUT", "IN"}},
      {"--info with -o", {"--info", "-o", "OUT", "IN"}},
      {"--info with --force", {"--info", "--force", "IN"}},
      {"inputs without -o", {"IN"}},
      {"--dry-run without --sets", {"--dry-run", "-o", "OUT", "IN"}},
      {"--sets with --info", {"--sets", "--info", "IN"}},
      {"--sets without -o", {"--sets", "IN"}},
      {"--order of no such kind", {"--order=size", "-o", "OUT", "IN"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args;
    for (const auto& a : c.args) args.push_back(a == "OUT" ? Path("out.wav") : a == "IN" ? in : a);
    const Outcome run = Merge(args);
    EXPECT_EQ(run.status, 2);
    EXPECT_FALSE(run.err.empty());
    EXPECT_FALSE(fs::exists(Path("out.wav")));
  }
}

// What a script meets: names that hold anything, a stdout that fails, a file
// size limit, empty variables, names that look like options. In the
// arguments, OUT is the output path; the other names are files in the folder,
// which is also the working directory.
struct ScriptCase {
  const char* name;
  std::vector<std::string> args;
  int status;
  std::string err_has;  // on stderr, as one line
  Stdout to = Stdout::kFile;
  int fsize_blocks = 0;  // ulimit -f, in 512-byte blocks
  std::uint64_t frames = 0;  // > 0: OUT is written with this many frames
};

const std::string kOddName = "take\n1\x1b[31m.wav";  // a newline and a colour escape

TEST_F(CorvaneMergeCli, SafeInScripts) {
  Put("a.wav", MakeWav({}, 100, 1));
  Put("b.wav", MakeWav({}, 50, 2));
  Put("big.wav", MakeWav({}, 20000, 3));
  Put("mono.wav", MakeWav({1, 44100, 16, false}, 50, 4));
  Put(kOddName, MakeWav({}, 100, 5));
  Put("-h.wav", MakeWav({}, 30, 6));
  Put("-f", MakeWav({}, 20, 7));
  {
    // Samples, then more chunks than the walk reads.
    corvane::test::WavBuilder many;
    many.Fmt(corvane::test::Format{}).Data(corvane::test::Pattern(400));
    for (int i = 0; i < 5000; ++i) many.Chunk("junk", {});
    many.WriteTo(Path("many.wav"));
  }
  const std::vector<ScriptCase> cases = {
      // The odd name is in the reason about the other file.
      {"name_with_newline_and_escape_is_quoted", {"-o", "OUT", kOddName, "mono.wav"}, 1,
       "first file ($'" + dir_ + "/take\\n1\\033[31m.wav')"},
      {"missing_odd_name_is_quoted", {"-o", "OUT", "a.wav", "x\x1b]0;t\x07.wav"}, 1,
       "corvane-merge: $'" + dir_ + "/x\\033]0;t\\007.wav': cannot be opened"},
      {"odd_name_merges", {"-o", "OUT", kOddName, "b.wav"}, 0, "", Stdout::kFile, 0, 150},
      {"info_to_a_full_disk", {"--info", "a.wav"}, 1, "cannot write to standard output: No space", Stdout::kFull},
      {"info_with_stdout_closed", {"--info", "a.wav"}, 1, "cannot write to standard output: Bad file", Stdout::kClosed},
      {"help_to_a_full_disk", {"--help"}, 1, "cannot write to standard output", Stdout::kFull},
      {"version_to_a_full_disk", {"--version"}, 1, "cannot write to standard output", Stdout::kFull},
      {"file_size_limit_fails_cleanly", {"-o", "OUT", "big.wav", "big.wav"}, 1, "File too large", Stdout::kFile, 20},
      {"empty_input_name", {"-o", "OUT", "a.wav", ""}, 2, "the name of file 2 is empty"},
      {"empty_output_name", {"-o", "", "a.wav", "b.wav"}, 2, "the output name (-o) is empty"},
      {"empty_info_name", {"--info", ""}, 2, "the name of file 1 is empty"},
      {"stdout_pipe_as_output", {"-o", "/dev/stdout", "a.wav", "b.wav"}, 1, "/dev/stdout: is a pipe", Stdout::kPipe},
      {"double_dash_ends_options", {"-o", "OUT", "--", "-h.wav", "-f"}, 0, "", Stdout::kFile, 0, 50},
      {"help_among_inputs_and_output", {"-o", "OUT", "-h.wav", "a.wav"}, 2, "take no other arguments"},
      {"version_among_inputs", {"--version", "a.wav", "b.wav"}, 2, "take no other arguments"},
      {"dropped_trailing_chunks_are_warned_about", {"-o", "OUT", "many.wav", "b.wav"}, 0,
       "warning: " + Path("many.wav") + ": has more than 4096 chunks", Stdout::kFile, 0, 150},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = Path("out.wav");
    std::vector<std::string> args;
    if (c.fsize_blocks > 0) {
      args = {"sh", "-c", "ulimit -f " + std::to_string(c.fsize_blocks) + " && exec \"$0\" \"$@\""};
    }
    args.push_back(CORVANE_MERGE_BIN);
    for (const auto& a : c.args) {
      if (a == "OUT") args.push_back(out);
      else if (a.size() > 4 && a.substr(a.size() - 4) == ".wav" && a != "-h.wav" && a.find('/') == std::string::npos)
        args.push_back(Path(a));
      else args.push_back(a);
    }
    const Outcome run = Spawn(args, dir_, c.to);
    EXPECT_EQ(run.status, c.status) << run.err;
    if (c.err_has.empty()) {
      EXPECT_EQ(run.err, "");
    } else {
      EXPECT_NE(run.err.find(c.err_has), std::string::npos) << run.err;
    }
    // Every message is whole lines, and no escape byte reaches a terminal.
    EXPECT_EQ(run.err.find('\x1b'), std::string::npos) << run.err;
    if (!run.err.empty()) {
      EXPECT_EQ(run.err.back(), '\n');
    }
    if (c.frames > 0) {
      EXPECT_EQ(ReadWithSndfile(out).frames, static_cast<sf_count_t>(c.frames));
    } else {
      EXPECT_FALSE(fs::exists(out));
    }
    fs::remove(out);
  }
}

TEST_F(CorvaneMergeCli, HelpAndVersionExitZero) {
  const Outcome help = Merge({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--force"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("--info"), std::string::npos) << help.out;

  const Outcome version = Merge({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_NE(version.out.find("corvane-merge " CORVANE_VERSION), std::string::npos) << version.out;
}

TEST_F(CorvaneMergeCli, InfoPrintsOneRowPerFileAndFailsOnAnUnreadableOne) {
  const std::string good = Put("good.wav", MakeWav({}, 100, 1));
  const std::string ext = Put("ext.wav", MakeWav({2, 48000, 24, true}, 50, 2));
  // A streaming writer's placeholder size and a trailing partial frame: a merge
  // would take only the 10 whole frames present.
  std::string streamed = MakeWav({}, 10, 3) + "x";
  streamed.replace(40, 4, "\xff\xff\xff\xff");
  const std::string placeholder = Put("streamed.wav", streamed);
  const std::string missing = Path("missing.wav");
  const std::string rifx = Put("rifx.wav", "RIFX" + MakeWav({}, 10, 4).substr(4));

  const Outcome run = Merge({"--info", good, ext, placeholder, missing, rifx});
  EXPECT_EQ(run.status, 1);
  const auto header = Split(run.out.substr(0, run.out.find('\n')), '\t');
  for (const char* column :
       {"file", "format", "channels", "rate", "bits", "block_align", "data_bytes", "error"})
    EXPECT_NE(std::find(header.begin(), header.end(), column), header.end()) << column;

  const auto rows = ParseInfo(run.out);
  ASSERT_EQ(rows.size(), 5u) << run.out;
  struct Want {
    std::string file, format, channels, rate, bits, block_align, data_bytes;
  };
  const std::vector<Want> readable = {
      {good, "1", "2", "44100", "16", "4", "400"},
      {ext, "65534", "2", "48000", "24", "6", "300"},
      {placeholder, "1", "2", "44100", "16", "4", "40"},
  };
  for (std::size_t i = 0; i < readable.size(); ++i) {
    const auto& w = readable[i];
    auto row = rows[i];
    SCOPED_TRACE(w.file);
    EXPECT_EQ(row["file"], w.file);
    EXPECT_EQ(row["format"], w.format);
    EXPECT_EQ(row["channels"], w.channels);
    EXPECT_EQ(row["rate"], w.rate);
    EXPECT_EQ(row["bits"], w.bits);
    EXPECT_EQ(row["block_align"], w.block_align);
    EXPECT_EQ(row["data_bytes"], w.data_bytes);
    EXPECT_EQ(row["error"], "");
  }
  for (std::size_t i = readable.size(); i < rows.size(); ++i) {
    auto row = rows[i];
    EXPECT_EQ(row["file"], i == 3 ? missing : rifx);
    EXPECT_FALSE(row["error"].empty()) << row["file"];
  }
  EXPECT_NE(rows[4].at("error").find("RIFX"), std::string::npos) << rows[4].at("error");
}

// A recorder that died before closing its file (libsndfile's header: RIFF
// size 8, data 0) is joined with the audio it holds, as libsndfile reads it;
// a file cut short and one with no audio are joined for what they hold, and
// said on stderr and in --info with the header's figure and the file's.
TEST_F(CorvaneMergeCli, ShortAndUnclosedInputsAreJoinedForWhatTheyHoldAndSaid) {
  const std::string whole = MakeWav({}, 100, 1);
  std::string unclosed_bytes = MakeWav({}, 50, 2);
  unclosed_bytes.replace(4, 4, std::string("\x08\0\0\0", 4));
  unclosed_bytes.replace(40, 4, std::string(4, '\0'));
  const std::string unclosed = Put("unclosed.wav", unclosed_bytes);
  const std::string cut = Put("cut.wav", whole.substr(0, 100));  // 56 of its 400 bytes of samples
  const std::string empty = Put("empty.wav", MakeWav({}, 0, 3));
  const std::string mid_frame = Put("mid_frame.wav", whole.substr(0, 102));  // 14 frames and half of one
  ASSERT_EQ(ReadWithSndfile(unclosed).frames, 50) << "not the shape libsndfile recovers";

  const auto rows = ParseInfo(Merge({"--info", unclosed, cut, empty, mid_frame}).out);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[3].at("warning"),
            "is cut short: its header claims 400 bytes of audio, the file holds 58; the merge takes the 56 bytes of its whole frames");
  EXPECT_EQ(rows[0].at("frames"), "50");
  EXPECT_EQ(rows[0].at("warning"), "");
  EXPECT_EQ(rows[1].at("frames"), "14");
  EXPECT_EQ(rows[1].at("warning"), "is cut short: its header claims 400 bytes of audio, the file holds 56; the merge takes those");
  EXPECT_EQ(rows[2].at("warning"), "gives no audio: its header claims 0 bytes, the file holds 0");

  const std::string out = Path("out.wav");
  const Outcome run = Merge({"-o", out, unclosed, cut, empty});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "corvane-merge: warning: " + cut + ": is cut short: its header claims 400 bytes of audio, the file holds 56; the merge takes those\n"
                     "corvane-merge: warning: " + empty + ": gives no audio: its header claims 0 bytes, the file holds 0\n");
  ExpectFramesEverywhere(out, 64);
  EXPECT_EQ(ReadWithSndfile(out).raw, SamplesOf(unclosed_bytes) + SamplesOf(whole).substr(0, 56));
}

// The duration column, in seconds to the millisecond, says what `soxi -D`
// says, on every corpus file both read. Where sox counts other samples than a
// merge takes, our figure is the merge's, and the file is named here with why.
TEST_F(CorvaneMergeCli, InfoDurationAgreesWithSoxiOnTheCorpus) {
  const std::string corpus = CORVANE_CORPUS_DIR;
  if (!fs::is_directory(corpus)) GTEST_SKIP() << "no corpus at " << corpus;
  const std::map<std::string, std::string> sox_counts_otherwise = {
      // sox takes the data size field, which runs far past the end of the file.
      {"mm_ffmpeg-missing-chunksize.wav", "0.627"},
      {"mm_issue-819.wav", "0.155"},
      {"mm_odd-list-type.wav", "0.000"},
      // libsndfile's header of a recording never closed (RIFF size 8, data 0): sox
      // reads 0 samples, libsndfile and ffprobe the 245 frames there, as we do.
      {"taglib_zero-size-chunk.wav", "0.006"},
      // sox counts whole IMA blocks (5085 samples); the fact chunk, ffprobe and we say 4410.
      {"mm_dvi_adpcm.wav", "0.100"},
  };
  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(corpus)) {
    if (e.path().extension() == ".wav") files.push_back(e.path().string());
  }
  std::sort(files.begin(), files.end());
  std::vector<std::string> args = {"--info"};
  args.insert(args.end(), files.begin(), files.end());
  const auto rows = ParseInfo(Merge(args).out);
  ASSERT_EQ(rows.size(), files.size());
  int compared = 0;
  for (auto row : rows) {
    SCOPED_TRACE(row["file"]);
    const std::string name = fs::path(row["file"]).filename().string();
    const Outcome soxi = Tool({"soxi", "-D", row["file"]});
    if (row["error"] != "" || soxi.status != 0) continue;
    char rounded[32];
    std::snprintf(rounded, sizeof rounded, "%.3f", std::stod(soxi.out));
    if (const auto it = sox_counts_otherwise.find(name); it != sox_counts_otherwise.end()) {
      EXPECT_EQ(row["duration"], it->second);
      EXPECT_NE(row["duration"], rounded) << "sox agrees now: take the file off the list";
      continue;
    }
    EXPECT_EQ(row["duration"], rounded) << "soxi -D: " << Trim(soxi.out) << ", frames " << row["frames"];
    ++compared;
  }
  EXPECT_GT(compared, 40);
  std::printf("--info duration equal to soxi -D on %d corpus files\n", compared);
}

// A 24-bit file written as WAVE_FORMAT_EXTENSIBLE (as sox writes it) and a plain
// 24-bit PCM file hold their samples alike: joined in either order, the first
// file's fmt chunk heads the output, and every reader plays all of it.
TEST_F(CorvaneMergeCli, ExtensiblePcmJoinsPlainPcm) {
  const std::string ext = MakeWav({2, 48000, 24, true}, 300, 1);
  const std::string plain = MakeWav({2, 48000, 24, false}, 200, 2);
  const std::string pe = Put("ext.wav", ext), pp = Put("plain.wav", plain);
  for (bool ext_first : {true, false}) {
    SCOPED_TRACE(ext_first ? "extensible first" : "plain first");
    const std::string out = Path(ext_first ? "ext-first.wav" : "plain-first.wav");
    const Outcome run = Merge({"-o", out, ext_first ? pe : pp, ext_first ? pp : pe});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string written = ReadAll(out);
    const std::string& first = ext_first ? ext : plain;
    const std::size_t fmt_end = ext_first ? 60 : 36;  // RIFF header, fmt chunk of 40 or 16 bytes
    EXPECT_EQ(written.substr(12, fmt_end - 12), first.substr(12, fmt_end - 12)) << "the first file's fmt chunk";
    ExpectFramesEverywhere(out, 500);
    // The data chunk follows the fmt chunk (neither input has other chunks); libsndfile gives no raw bytes here.
    EXPECT_EQ(written.substr(fmt_end + 8), ext_first ? SamplesOf(ext, true) + SamplesOf(plain)
                                                     : SamplesOf(plain) + SamplesOf(ext, true));
  }
  // Bit depths that differ are named as such.
  const std::string p16 = Put("p16.wav", MakeWav({2, 48000, 16, false}, 10, 3));
  const Outcome refused = Merge({"-o", Path("no.wav"), p16, pe});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("in bits per sample: 24 here, 16 there"), std::string::npos) << refused.err;
}

// A card that fills during the merge, where fusefat gives no size: the message
// says the disk may be full and how much the output needs; on a replace, that
// the old file stays until the new one is complete.
TEST_F(CorvaneMergeCli, FullCardSaysTheDiskMayBeFull) {
  corvane::test::MountedFs card(corvane::test::FsKind::kFullCard, 34);
  if (!card.unavailable().empty()) GTEST_SKIP() << "full FAT32 card: " << card.unavailable();
  // A second card for the replace: fusefat does not give back every cluster of a removed file.
  corvane::test::MountedFs card2(corvane::test::FsKind::kFullCard, 34);
  ASSERT_EQ(card2.unavailable(), "");
  std::string out = card.root() + "/joined.wav";
  // 2 x 1 MiB: more than the 1.3 MB the card holds.
  const std::string a = Put("a.wav", MakeWav({}, 1 << 18, 1)), b = Put("b.wav", MakeWav({}, 1 << 18, 2));
  const Outcome fresh = Merge({"-o", out, a, b});
  EXPECT_EQ(fresh.status, 1);
  EXPECT_NE(fresh.err.find("Operation not permitted; the disk may be full: the output needs 2097196 bytes (2.1 MB)"),
            std::string::npos) << fresh.err;
  EXPECT_EQ(fresh.err.find("old file"), std::string::npos) << fresh.err;
  EXPECT_FALSE(fs::exists(out));
  // An old file of 800 kB: the new one of 819 kB would fit alone, not beside it.
  out = card2.root() + "/joined.wav";
  WriteAll(out, std::string(800000, 'x'));
  // As the card gives it back (fusefat loses some bytes of a file written in small pieces to this card).
  const std::string old_bytes = ReadAll(out);
  const std::string c = Put("c.wav", MakeWav({}, 102400, 3)), d = Put("d.wav", MakeWav({}, 102400, 4));
  const Outcome replace = Merge({"--force", "-o", out, c, d});
  EXPECT_EQ(replace.status, 1);
  EXPECT_NE(replace.err.find("the output needs 819244 bytes (819.2 kB), and the old file (800.0 kB) stays until "
                             "the new one is complete, so both must fit"),
            std::string::npos) << replace.err;
  EXPECT_TRUE(ReadAll(out) == old_bytes) << "the old file changed";
}

TEST_F(CorvaneMergeCli, MergeIsReadRightByEveryIndependentReader) {
  const std::string a = MakeWav({}, 1000, 1);
  const std::string b = MakeWav({}, 777, 2);
  const std::string out = Path("out.wav");
  const Outcome run = Merge({"-o", out, Put("a.wav", a), Put("b.wav", b)});
  ASSERT_EQ(run.status, 0) << run.err;
  // Not a terminal: no progress, and nothing else to say on success.
  EXPECT_EQ(run.err, "");
  ExpectFramesEverywhere(out, 1777);
  EXPECT_EQ(ReadWithSndfile(out).raw, SamplesOf(a) + SamplesOf(b));
}

// --rf64=always writes the 64-bit container even for small output, and every
// reader still counts the frames; --info names the container.
TEST_F(CorvaneMergeCli, Rf64OutputOnRequest) {
  const std::string a = Put("a.wav", MakeWav({}, 300, 1));
  const std::string out = Path("out.wav");
  const Outcome run = Merge({"--rf64=always", "-o", out, a, a});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadAll(out).substr(0, 4), "RF64");
  ExpectFramesEverywhere(out, 600);
  const Outcome info = Merge({"--info", out});
  EXPECT_NE(info.out.find("\tRF64\t"), std::string::npos) << info.out;
  EXPECT_EQ(Merge({"--rf64=sometimes", "-o", Path("x.wav"), a, a}).status, 2);
}

TEST_F(CorvaneMergeCli, ExistingOutputNeedsForce) {
  const std::string a = Put("a.wav", MakeWav({}, 100, 1));
  const std::string b = Put("b.wav", MakeWav({}, 50, 2));
  const std::string out = Put("out.wav", "an older file the user cares about");

  const Outcome refused = Merge({"-o", out, a, b});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("--force"), std::string::npos) << refused.err;
  EXPECT_EQ(ReadAll(out), "an older file the user cares about");

  const Outcome forced = Merge({"--force", "-o", out, a, b});
  ASSERT_EQ(forced.status, 0) << forced.err;
  EXPECT_EQ(ReadWithSndfile(out).frames, 150);
  // Nothing but the inputs and the output remains in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 3);
}

TEST_F(CorvaneMergeCli, OutputThatIsAnInputIsRefusedEvenWithForce) {
  const std::string original = MakeWav({}, 100, 1);
  const std::string a = Put("a.wav", original);
  const std::string b = Put("b.wav", MakeWav({}, 50, 2));
  const Outcome run = Merge({"-f", "-o", dir_ + "/./a.wav", a, b});
  EXPECT_EQ(run.status, 1);
  EXPECT_FALSE(run.err.empty());
  EXPECT_EQ(ReadAll(a), original);
}

TEST_F(CorvaneMergeCli, MismatchNamesTheSecondFileAndTheField) {
  struct Case {
    WavShape second;
    const char* field;
  };
  const std::vector<Case> cases = {
      {{1, 44100, 16, false}, "channels"},
      {{2, 48000, 16, false}, "sample rate"},
      {{2, 44100, 24, false}, "bits"},
      // An extensible file beside a plain one is told by its bit depth, not its format code.
      {{2, 44100, 24, true}, "bits per sample: 24 here, 16 there"},
  };
  const std::string first = Put("first.wav", MakeWav({}, 100, 1));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    const std::string second = Put("second.wav", MakeWav(c.second, 100, 2));
    const Outcome run = Merge({"-o", Path("out.wav"), first, second});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(second), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(c.field), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(Path("out.wav")));
  }
}

TEST_F(CorvaneMergeCli, UnreadableInputFailsNamingIt) {
  const std::string a = Put("a.wav", MakeWav({}, 100, 1));
  const std::string junk = Put("junk.wav", "not a wave file at all, only text");
  const Outcome run = Merge({"-o", Path("out.wav"), a, junk});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find(junk), std::string::npos) << run.err;
  EXPECT_FALSE(fs::exists(Path("out.wav")));
}

TEST_F(CorvaneMergeCli, FileNamesThatAreNotUtf8Work) {
  const std::string a = MakeWav({}, 300, 1);
  const std::string b = MakeWav({}, 200, 2);
  const std::string in_a = Put("\xff\xfe-a.wav", a);
  const std::string in_b = Put("b-\xe9t\xe9.wav", b);  // Latin-1, as an old archive may hold
  const std::string out = Path("out-\xc3\x28.wav");    // a broken two-byte sequence

  const Outcome merge = Merge({"-o", out, in_a, in_b});
  ASSERT_EQ(merge.status, 0) << merge.err;
  const SndfileView view = ReadWithSndfile(out);
  ASSERT_TRUE(view.opened);
  EXPECT_EQ(view.frames, 500);
  EXPECT_EQ(view.raw, SamplesOf(a) + SamplesOf(b));

  const Outcome info = Merge({"--info", in_a});
  EXPECT_EQ(info.status, 0) << info.err;
  const auto rows = ParseInfo(info.out);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].at("file"), in_a);  // the bytes as given, not mangled
  EXPECT_EQ(rows[0].at("data_bytes"), "1200");
}

}  // namespace

namespace {

// A long merge killed at several moments: SIGKILL gives the program no say,
// SIGTERM asks it to stop. Either way the old output is as it was and the
// folder holds nothing new (the output is built in an anonymous file).
class KilledMerge : public CorvaneMergeCli, public ::testing::WithParamInterface<std::pair<int, int>> {};

std::string SparseWav(const std::string& path, std::uint32_t bytes) {
  corvane::test::WavBuilder b;
  b.Fmt(corvane::test::Format{}).Data({}, bytes).WriteTo(path);
  fs::resize_file(path, b.size() + bytes);
  return path;
}

TEST_P(KilledMerge, LeavesTheOldOutputAndNoStrayFile) {
  const auto [signal_number, delay_ms] = GetParam();
  const std::string a = SparseWav(Path("a.wav"), 1u << 30);
  const std::string b = SparseWav(Path("b.wav"), 1u << 30);
  const std::string out = Put("out.wav", "the take that must survive");
  std::vector<std::string> args = {CORVANE_MERGE_BIN, "--force", "-o", out, a, b};
  std::vector<char*> argv;
  for (auto& s : args) argv.push_back(s.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  usleep(static_cast<useconds_t>(delay_ms) * 1000);
  ::kill(pid, signal_number);
  int wstatus = 0;
  while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0) {
    GTEST_SKIP() << "the merge finished before the signal";
  }
  if (signal_number == SIGTERM) {
    // Exit status 1 once the handler is in place; a signal that comes while
    // the process is still starting ends it before it has written anything.
    const bool stopped = WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 1;
    const bool not_started = WIFSIGNALED(wstatus) && WTERMSIG(wstatus) == SIGTERM;
    EXPECT_TRUE(stopped || not_started) << "a stopped merge is a failure";
  }
  EXPECT_EQ(ReadAll(out), "the take that must survive");
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a.wav", "b.wav", "out.wav"}));
}

INSTANTIATE_TEST_SUITE_P(Cli, KilledMerge,
                         ::testing::Values(std::pair{SIGKILL, 0}, std::pair{SIGKILL, 40},
                                           std::pair{SIGKILL, 300}, std::pair{SIGTERM, 40},
                                           std::pair{SIGTERM, 300}),
                         [](const auto& i) {
                           return std::string(i.param.first == SIGKILL ? "kill" : "term") + "_after_" +
                                  std::to_string(i.param.second) + "ms";
                         });

}  // namespace
