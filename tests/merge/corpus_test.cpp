// Every file of the shared corpus, read in place: valid files give the facts
// in its index and merge with themselves to twice their frames; the rest gives
// facts or a reason, never a crash.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cli/error_words.h"
#include "merge/facts.h"
#include "merge/writer.h"
#include "merge/writer.h"
#include "tests/support/wav_builder.h"
#include "tests/support/checks.h"

namespace corvane::merge {
namespace {

using namespace wav;
using corvane::cli::ErrorWords;
using corvane::cli::ReasonWords;

const std::string kCorpus = CORVANE_CORPUS_DIR;

struct Entry {
  std::map<std::string, std::string> col;
  const std::string& operator[](const std::string& k) const { return col.at(k); }
  bool valid() const { return col.at("group") == "valid-common" || col.at("group") == "valid-unusual"; }
  bool readable_container() const {
    const std::string& m = col.at("magic");
    return (m == "RIFF" || m == "RF64" || m == "BW64") && col.at("form") == "WAVE";
  }
};

std::vector<Entry> LoadIndex() {
  std::vector<Entry> rows;
  std::ifstream in(kCorpus + "/INDEX.tsv");
  std::string line;
  std::vector<std::string> header;
  auto split = [](const std::string& s) {
    std::vector<std::string> out;
    std::stringstream ss(s);
    std::string cell;
    while (std::getline(ss, cell, '\t')) out.push_back(cell);
    if (!s.empty() && s.back() == '\t') out.emplace_back();
    return out;
  };
  if (!std::getline(in, line)) return rows;
  header = split(line);
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    auto cells = split(line);
    Entry e;
    for (std::size_t i = 0; i < header.size(); ++i) e.col[header[i]] = i < cells.size() ? cells[i] : "";
    rows.push_back(std::move(e));
  }
  return rows;
}

const std::vector<Entry>& Index() {
  static const std::vector<Entry> rows = LoadIndex();
  return rows;
}

// "0x0001(PCM)" → 1.
unsigned long Tag(const std::string& s) { return std::stoul(s.substr(0, s.find('(')), nullptr, 16); }

bool IsNumber(const std::string& s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

// Files where libsndfile's own count follows another rule than "twice the
// original"; each is checked against the rule that does hold.
// It divides by channels × bytes per sample (6), not by the block align (8).
const std::string kSndfileIgnoresBlockAlign = "hound_pcmwaveformat-24bit-4byte-48kHz-stereo.wav";
// It reads 1280 frames in the original where its fact chunk, sox and ffprobe
// say 960 (3 blocks of 320); in the output it counts 6 blocks right.
const std::string kSndfileMiscountsGsm = "mm_gsm610.wav";
// It decodes the MPEG stream; the first copy ends inside an MPEG frame, so
// the decoder loses some frames finding the sync in the second copy.
const std::string kSndfileDecodesMpeg = "mm_mpeglayer3.wav";

std::string Path(const Entry& e) { return kCorpus + "/" + e["file"]; }

class CorpusFile : public testing::TestWithParam<std::size_t> {
 protected:
  void SetUp() override {
    if (Index().empty()) GTEST_SKIP() << "no corpus at " << kCorpus;
  }
};

TEST_P(CorpusFile, FactsMergeOrReason) {
  const Entry& e = Index()[GetParam()];
  const std::string path = Path(e);
  SCOPED_TRACE(e["file"] + " (" + e["group"] + ": " + e["why"] + ")");
  auto info = ReadWavInfo(path);

  if (!e.readable_container()) {
    ASSERT_FALSE(info.ok());
    EXPECT_EQ(info.error().code(), WavErrc::kNotRiffWave);
    const std::string& named = e["magic"] == "RIFF" ? e["form"] : e["magic"];
    EXPECT_NE(ReasonWords(info.error()).find(named), std::string::npos) << ReasonWords(info.error());
    return;
  }
  if (!info.ok()) {
    EXPECT_FALSE(e.valid()) << ErrorWords(info.error());
    EXPECT_FALSE(ReasonWords(info.error()).empty());
    EXPECT_EQ(info.error().file, path);
    return;
  }
  if (e.valid()) {
    const WavFormat& f = info->format;
    EXPECT_EQ(f.format_tag, Tag(e["fmt_tag"]));
    EXPECT_EQ(std::to_string(f.channels), e["channels"]);
    EXPECT_EQ(std::to_string(f.sample_rate), e["rate"]);
    EXPECT_EQ(std::to_string(f.bits_per_sample), e["bits"]);
    EXPECT_EQ(std::to_string(f.block_align), e["block_align"]);
    // The index gives the 32-bit field; a 64-bit container's size is in ds64.
    if (e["magic"] == "RIFF") {
      EXPECT_EQ(std::to_string(info->data_declared), e["data_size"]);
    }
    EXPECT_EQ(info->data_declared, info->layout.data_present());
  }

  // Merging the file with itself; the corpus is only read, the output goes to a temp folder.
  test::TempDir dir;
  const std::string out = dir / "twice.wav";
  auto merged = MergeWavFiles({{path, path}, out, false});
  ASSERT_TRUE(merged.ok()) << ErrorWords(merged.error());
  EXPECT_EQ(merged->data_bytes, 2 * info->data_bytes);
  EXPECT_TRUE(test::WalksCleanly(out));
  auto again = ReadWavInfo(out);
  ASSERT_TRUE(again.ok()) << ErrorWords(again.error());
  EXPECT_TRUE(CompareFormats(info->format, again->format).empty());

  if (!info->format.is_frame_coded() && info->layout.fact_samples) {
    EXPECT_EQ(again->layout.fact_samples, 2 * *info->layout.fact_samples);
  }

  // libsndfile on the output: twice what it reads in the original, and, for
  // frame-coded files, what our rule says.
  auto original = test::ReadWithSndfile(path, false);
  auto twice = test::ReadWithSndfile(out, false);
  if (info->format.is_frame_coded()) {
    ASSERT_EQ(twice.error, "");
    if (e["file"] != kSndfileIgnoresBlockAlign) {
      EXPECT_EQ(static_cast<std::uint64_t>(twice.frames), merged->frames);
    }
  }
  if (!e.valid() || !IsNumber(e["frames_sndfile"])) return;
  ASSERT_EQ(twice.error, "");
  EXPECT_EQ(original.frames, std::stoll(e["frames_sndfile"]));
  if (e["file"] == kSndfileIgnoresBlockAlign) {
    const auto bytes_per_frame = info->format.channels * ((info->format.bits_per_sample + 7) / 8);
    EXPECT_EQ(static_cast<std::uint64_t>(twice.frames), merged->data_bytes / bytes_per_frame);
  } else if (e["file"] == kSndfileMiscountsGsm) {
    EXPECT_EQ(twice.frames, 2 * std::stoll(e["frames_soxi"]));
  } else if (e["file"] == kSndfileDecodesMpeg) {
    EXPECT_GT(twice.frames, original.frames);
  } else {
    EXPECT_EQ(twice.frames, 2 * original.frames)
        << "our rule: " << info->data_bytes << " bytes / block align " << info->format.block_align;
  }
}

// libsndfile's RF64 reader is stricter than its RIFF reader (it skips no pad
// byte before the data): every file joined with itself as RF64 reads there as
// the plain join does, in the codings that reader knows.
TEST_P(CorpusFile, Rf64JoinReadsAsThePlainJoin) {
  const Entry& e = Index()[GetParam()];
  const std::string path = Path(e);
  auto info = ReadWavInfo(path);
  if (!info.ok()) return;
  const std::uint16_t coding = info->format.coding_tag();
  if (coding != kTagPcm && coding != kTagIeeeFloat && coding != kTagAlaw && coding != kTagMulaw) return;
  test::TempDir dir;
  const std::string plain = dir / "plain.wav", wide = dir / "wide.wav";
  ASSERT_TRUE(MergeWavFiles({{path, path}, plain, false}).ok());
  auto merged = MergeWavFiles({{path, path}, wide, false, Rf64Mode::kAlways});
  ASSERT_TRUE(merged.ok()) << ErrorWords(merged.error());
  const auto as_plain = test::ReadWithSndfile(plain, false);
  if (!as_plain.error.empty()) return;
  const auto as_wide = test::ReadWithSndfile(wide, false);
  EXPECT_EQ(as_wide.error, "");
  EXPECT_EQ(as_wide.frames, as_plain.frames);
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusFile, testing::Range<std::size_t>(0, Index().size()),
                         [](const testing::TestParamInfo<std::size_t>& p) {
                           std::string name = Index()[p.param]["file"];
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(CorpusFile);

// One line for the record: how many files were read, merged with themselves, refused.
TEST(Corpus, Summary) {
  if (Index().empty()) GTEST_SKIP() << "no corpus at " << kCorpus;
  test::TempDir dir;
  int read = 0, merged = 0, refused = 0;
  std::string reasons, differ;
  for (const Entry& e : Index()) {
    auto info = ReadWavInfo(Path(e));
    if (!info.ok()) {
      ++refused;
      reasons += "  " + e["file"] + ": " + ReasonWords(info.error()) + "\n";
      continue;
    }
    ++read;
    const std::string& sndfile = e["frames_sndfile"];
    if (info->format.is_frame_coded() && IsNumber(sndfile) &&
        info->data_bytes / info->format.block_align != std::stoull(sndfile)) {
      differ += "  " + e["file"] + " (" + e["group"] + "): ours " +
                std::to_string(info->data_bytes / info->format.block_align) + " frames, libsndfile " +
                sndfile + ", sox " + e["frames_soxi"] + ", ffprobe " + e["frames_ffprobe"] + "\n";
    }
    const std::string out = dir / "out.wav";
    if (MergeWavFiles({{Path(e), Path(e)}, out, true}).ok()) ++merged;
  }
  EXPECT_EQ(read + refused, static_cast<int>(Index().size()));
  std::printf("corpus: %zu files, %d read, %d merged with themselves, %d refused\n%s", Index().size(), read,
              merged, refused, reasons.c_str());
  std::printf("frame counts where libsndfile differs from our rule:\n%s", differ.c_str());
  RecordProperty("read", read);
  RecordProperty("merged", merged);
  RecordProperty("refused", refused);
}

}  // namespace
}  // namespace corvane::merge
