// Real recorders' files (Sound Devices, Zoom F8, Metacorder, from the corpus)
// cut at frame boundaries into the pieces of a split take, each piece's bext
// giving its own first sample's time: corvane-merge finds their order and
// their seams to the sample, and sox, ffprobe, mediainfo, exiftool and the
// wavinfo library read the joined file back.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/wav_builder.h"

namespace {

namespace fs = std::filesystem;
using corvane::test::Bytes;
using corvane::test::Le32;
using corvane::test::ReadAll;
using corvane::test::TempDir;
using corvane::test::WriteFile;

constexpr std::uint64_t kDay = 48000ull * 86400;

struct Chunk {
  std::string id;
  Bytes body;
};

std::vector<Chunk> Chunks(const Bytes& file) {
  std::vector<Chunk> out;
  for (std::size_t at = 12; at + 8 <= file.size();) {
    const std::size_t size = Le32(file, at + 4);
    const std::size_t n = std::min(size, file.size() - at - 8);
    out.push_back({std::string(file.begin() + static_cast<std::ptrdiff_t>(at), file.begin() + static_cast<std::ptrdiff_t>(at + 4)),
                   Bytes(file.begin() + static_cast<std::ptrdiff_t>(at + 8), file.begin() + static_cast<std::ptrdiff_t>(at + 8 + n))});
    at += 8 + size + (size & 1);
  }
  return out;
}

Chunk* Find(std::vector<Chunk>& chunks, const std::string& id) {
  for (Chunk& c : chunks) {
    if (c.id == id) return &c;
  }
  return nullptr;
}

Bytes Assemble(const std::vector<Chunk>& chunks) {
  corvane::test::WavBuilder b;
  for (const Chunk& c : chunks) b.Chunk(c.id, c.body);
  return b.Build();
}

std::uint64_t Le64(const Bytes& b, std::size_t at) { return Le32(b, at) | (std::uint64_t{Le32(b, at + 4)} << 32); }
void PutLe64(Bytes& b, std::size_t at, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<unsigned char>(v >> (8 * i));
}

struct Outcome {
  int status = -1;
  std::string out, err;
};

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

Outcome Exec(const std::vector<std::string>& args, const std::string& dir) {
  std::string cmd = "cd " + Quote(dir) + " &&";
  for (const std::string& a : args) cmd += " " + Quote(a);
  cmd += " >.out 2>.err";
  const int rc = std::system(cmd.c_str());
  Outcome o;
  o.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  o.out = Slurp(dir + "/.out");
  o.err = Slurp(dir + "/.err");
  fs::remove(dir + "/.out");
  fs::remove(dir + "/.err");
  return o;
}

std::string Trim(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  return s;
}

// One recorder's file, cut into four pieces.
class SplitTakes : public testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    const std::string path = std::string(CORVANE_CORPUS_DIR) + "/" + GetParam();
    if (!fs::exists(path)) GTEST_SKIP() << "corpus file missing: " << path;
    chunks_ = Chunks(ReadAll(path));
    Chunk* fmt = Find(chunks_, "fmt ");
    Chunk* data = Find(chunks_, "data");
    Chunk* bext = Find(chunks_, "bext");
    ASSERT_TRUE(fmt && data && bext);
    block_ = fmt->body[12] | (fmt->body[13] << 8);
    rate_ = Le32(fmt->body, 4);
    ASSERT_EQ(rate_, 48000u);
    samples_ = data->body;
    frames_ = samples_.size() / block_;
    tr0_ = Le64(bext->body, 338);
    for (int k = 0; k <= 4; ++k) cuts_.push_back(frames_ * static_cast<std::size_t>(k) / 4);
  }

  // Piece k (0..3) named `name` in `dir`, its time reference `tr`, its date `date`.
  std::string Piece(const std::string& dir, const std::string& name, int k, std::uint64_t tr,
                    const std::string& date = "") {
    std::vector<Chunk> chunks = chunks_;
    Chunk* data = Find(chunks, "data");
    const auto from = static_cast<std::ptrdiff_t>(cuts_[static_cast<std::size_t>(k)] * block_);
    const auto to = static_cast<std::ptrdiff_t>(cuts_[static_cast<std::size_t>(k) + 1] * block_);
    data->body = Bytes(samples_.begin() + from, samples_.begin() + to);
    Chunk* bext = Find(chunks, "bext");
    PutLe64(bext->body, 338, tr);
    if (!date.empty()) std::copy(date.begin(), date.end(), bext->body.begin() + 320);
    fs::create_directories(dir);
    const std::string path = dir + "/" + name;
    WriteFile(path, Assemble(chunks));
    return path;
  }

  // Four pieces a_1..a_4 of one take in `dir`; `shift[k]` moves piece k's time reference.
  std::vector<std::string> Take(const std::string& dir, std::uint64_t tr0, std::array<std::int64_t, 4> shift = {}) {
    std::vector<std::string> paths;
    for (int k = 0; k < 4; ++k) {
      const std::uint64_t tr = (tr0 + cuts_[static_cast<std::size_t>(k)] + static_cast<std::uint64_t>(shift[static_cast<std::size_t>(k)])) % kDay;
      paths.push_back(Piece(dir, "a_" + std::to_string(k + 1) + ".wav", k, tr));
    }
    return paths;
  }

  Bytes DataOf(const std::string& path) {
    std::vector<Chunk> chunks = Chunks(ReadAll(path));
    Chunk* data = Find(chunks, "data");
    return data ? data->body : Bytes{};
  }

  std::string Bin() const { return CORVANE_MERGE_BIN; }

  std::vector<Chunk> chunks_;
  Bytes samples_;
  std::size_t block_ = 0, frames_ = 0;
  std::uint32_t rate_ = 0;
  std::uint64_t tr0_ = 0;
  std::vector<std::size_t> cuts_;
  TempDir dir_;
};

TEST_P(SplitTakes, OutOfOrderPiecesJoinWholeAndEveryReaderSeesTheFirstPiecesTime) {
  // The first piece carries an MD5 chunk, as BWF MetaEdit writes it: of its own samples only.
  chunks_.insert(chunks_.begin() + 1, Chunk{"MD5 ", Bytes(16, 0x5A)});
  const auto p = Take(dir_ / "take", tr0_);
  const std::string out = dir_ / "joined.wav";
  const Outcome run = Exec({Bin(), "--order=time", "--require-continuous", "-o", out, p[2], p[0], p[3], p[1]}, dir_.path());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(DataOf(out) == samples_) << "the pieces were not put back in their order";

  // The MD5 is the joined samples', as Python's hashlib computes it.
  const std::string samples = dir_ / "samples.raw";
  WriteFile(samples, samples_);
  const std::string md5 = Trim(Exec({"python3", "-c",
                                     "import hashlib,sys; print(hashlib.md5(open(sys.argv[1],'rb').read()).hexdigest())",
                                     samples},
                                    dir_.path())
                                   .out);
  std::vector<Chunk> joined = Chunks(ReadAll(out));
  ASSERT_TRUE(Find(joined, "MD5 "));
  std::string got;
  for (unsigned char c : Find(joined, "MD5 ")->body) {
    char h[3];
    std::snprintf(h, sizeof h, "%02x", c);
    got += h;
  }
  EXPECT_EQ(got, md5);
  // One line of coding history for the join, after the recorder's own.
  const std::string history = Exec({"ffprobe", "-v", "error", "-show_entries", "format_tags=coding_history", "-of",
                                    "default=nw=1:nk=1", out},
                                   dir_.path())
                                  .out;
  EXPECT_NE(history.find("T=Corvane 1.0: joined 4 files\r\n"), std::string::npos) << history;
  EXPECT_NE(Exec({"exiftool", "-s3", "-CodingHistory", out}, dir_.path()).out.find("T=Corvane 1.0: joined 4 files"),
            std::string::npos);

  const Outcome info = Exec({Bin(), "--info", p[1]}, dir_.path());
  EXPECT_NE(info.out.find("\t" + std::to_string(tr0_ + cuts_[1]) + "\t"), std::string::npos) << info.out;

  EXPECT_EQ(Trim(Exec({"soxi", "-s", out}, dir_.path()).out), std::to_string(frames_));
  EXPECT_EQ(Trim(Exec({"ffprobe", "-v", "error", "-show_entries", "format_tags=time_reference", "-of",
                      "default=nw=1:nk=1", out},
                     dir_.path())
                     .out),
            std::to_string(tr0_));
  EXPECT_EQ(Trim(Exec({"exiftool", "-s3", "-TimeReference", out}, dir_.path()).out), std::to_string(tr0_));
  // mediainfo gives the first sample's time of day in milliseconds, for the
  // Metacorder file rounded to whole ones (49050312 for 49050311.583).
  const std::string delay = Trim(Exec({"mediainfo", "--Inform=Audio;%Delay%", out}, dir_.path()).out);
  EXPECT_NEAR(std::stod(delay.empty() ? "-1" : delay), static_cast<double>(tr0_ % kDay) * 1000.0 / rate_, 1.0);

  const std::string wavinfo = CORVANE_WAVINFO_SRC;
  if (wavinfo.empty() || !fs::exists(wavinfo + "/wavinfo/__init__.py")) {
    std::printf("SKIPPED the wavinfo reader: CORVANE_WAVINFO_SRC names no wavinfo source (its src/ folder)\n");
    return;
  }
  const Outcome read = Exec({"env", "PYTHONPATH=" + wavinfo, "/usr/bin/python3", "-c",
                            "import sys, wavinfo\n"
                            "w = wavinfo.WavInfoReader(sys.argv[1])\n"
                            "print(w.bext.time_reference, w.data.frame_count, repr(w.bext.coding_history))",
                            out},
                           dir_.path());
  ASSERT_EQ(read.status, 0) << read.err;
  std::istringstream words(read.out);
  std::uint64_t tr = 0, frames = 0;
  words >> tr >> frames;
  EXPECT_EQ(tr, tr0_);
  EXPECT_EQ(frames, frames_);
  EXPECT_NE(read.out.find("T=Corvane 1.0: joined 4 files"), std::string::npos) << read.out;
}

TEST_P(SplitTakes, GapsAndOverlapsToTheSample) {
  struct Case {
    const char* name;
    std::array<std::int64_t, 4> shift;
    std::string said;  // {1}, {2}: the two pieces' paths
  };
  const std::vector<Case> cases = {
      {"a gap before the third piece", {0, 0, 60000, 60000}, "{3}: starts 60000 samples (1.250 s) after {2} ends"},
      {"an overlap before the fourth", {0, 0, 0, -24000}, "{4}: starts 24000 samples (0.500 s) before {3} ends"},
      {"one sample missing", {0, 1, 1, 1}, "{2}: starts 1 sample (0.000 s) after {1} ends"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = dir_ / ("case" + std::to_string(n++));
    const auto p = Take(dir, tr0_, c.shift);
    std::string said = c.said;
    for (int k = 0; k < 4; ++k) {
      const std::string key = "{" + std::to_string(k + 1) + "}";
      for (std::size_t at; (at = said.find(key)) != std::string::npos;) said.replace(at, key.size(), p[static_cast<std::size_t>(k)]);
    }
    const Outcome warned = Exec({Bin(), "-o", dir + "/out.wav", p[0], p[1], p[2], p[3]}, dir);
    EXPECT_EQ(warned.status, 0) << warned.err;
    EXPECT_EQ(warned.err, "corvane-merge: warning: " + said + "\n");
    const Outcome refused = Exec({Bin(), "--require-continuous", "-o", dir + "/refused.wav", p[0], p[1], p[2], p[3]}, dir);
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("the pieces are not continuous"), std::string::npos) << refused.err;
    EXPECT_FALSE(fs::exists(dir + "/refused.wav"));
  }
}

TEST_P(SplitTakes, ATakeOverMidnightSortsByItsDates) {
  // The third piece starts at midnight: its date is the next day's.
  const std::uint64_t start = kDay - cuts_[2];
  std::vector<std::string> p;
  for (int k = 0; k < 4; ++k) {
    p.push_back(Piece(dir_ / "night", "n_" + std::to_string(k + 1) + ".wav", k, (start + cuts_[static_cast<std::size_t>(k)]) % kDay,
                      k < 2 ? "2019-02-13" : "2019-02-14"));
  }
  const std::string out = dir_ / "night.wav";
  const Outcome run = Exec({Bin(), "--order=time", "--require-continuous", "-o", out, p[3], p[2], p[1], p[0]}, dir_.path());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(DataOf(out) == samples_);
}

TEST_P(SplitTakes, ACardOfTakesJoinsEachIntoTheFolder) {
  const std::string card = dir_ / "card";
  Take(card + "/ok", tr0_);
  Take(card + "/gap", tr0_, {0, 0, 4800, 4800});
  const std::string outs = dir_ / "outs";
  fs::create_directories(outs);
  const Outcome plan = Exec({Bin(), "--sets", "--dry-run", "-o", outs, card}, dir_.path());
  ASSERT_EQ(plan.status, 0) << plan.err;
  EXPECT_TRUE(fs::is_empty(outs));
  const Outcome run = Exec({Bin(), "--sets", "-o", outs, card}, dir_.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("/gap/a_3.wav: starts 4800 samples (0.100 s) after " + card + "/gap/a_2.wav ends"), std::string::npos)
      << run.err << run.out;
  std::map<std::string, std::string> rows;
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) rows[line.substr(0, line.find('\t'))] = line;
  // The card's two a_ takes share a name: each takes its first piece's.
  ASSERT_EQ(rows.size(), 4u) << run.out;  // the header, the whole take, the gap's two halves
  EXPECT_TRUE(DataOf(outs + "/a_1.wav") == samples_ || DataOf(outs + "/a_1-2.wav") == samples_) << run.out;
  const Outcome again = Exec({Bin(), "--sets", "-o", outs, card}, dir_.path());
  EXPECT_EQ(again.status, 1) << "an existing output is kept without --force";
  EXPECT_NE(again.out.find("use --force"), std::string::npos) << again.out;

  // The plan tells what the join would refuse: an output that exists, one that
  // is a piece (the gap's halves named after their first pieces, in their own folder).
  const Outcome replan = Exec({Bin(), "--sets", "--dry-run", "-o", outs, card}, dir_.path());
  EXPECT_EQ(replan.status, 1) << replan.out;
  EXPECT_NE(replan.out.find("\texists (use --force to replace it)\n"), std::string::npos) << replan.out;
  const Outcome forced = Exec({Bin(), "--sets", "--dry-run", "-f", "-o", outs, card}, dir_.path());
  EXPECT_EQ(forced.status, 0) << forced.out;
  const Outcome in_place = Exec({Bin(), "--sets", "--dry-run", "-f", "-o", card + "/gap", card + "/gap"}, dir_.path());
  EXPECT_EQ(in_place.status, 1) << in_place.out;
  EXPECT_NE(in_place.out.find("\tis one of its pieces\n"), std::string::npos) << in_place.out;
  EXPECT_EQ(fs::exists(card + "/gap/a_1.wav") && fs::file_size(card + "/gap/a_1.wav") > 0, true);
}

INSTANTIATE_TEST_SUITE_P(Recorders, SplitTakes,
                         testing::Values("wavinfo_sounddevices-A101_1_1.wav", "wavinfo_zoomF8-Scene_1_2AG-T001_Tr1.wav",
                                         "wavinfo_metacorder-Sr001-2C-01_01.wav"),
                         [](const testing::TestParamInfo<const char*>& param) {
                           std::string n = param.param;
                           for (char& c : n) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return n;
                         });

}  // namespace
