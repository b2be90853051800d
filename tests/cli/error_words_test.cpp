// The command line's words for every failure and warning, to the last one.
#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>

#include "cli/error_words.h"

namespace corvane::cli {
namespace {

using wav::Reason;
using wav::WarningWhy;

// Words the switch falls back on when a value has none of its own.
bool IsFallback(const std::string& words) {
  return words.rfind("failed (reason ", 0) == 0 || words.rfind("something was left out (warning ", 0) == 0;
}

TEST(ErrorWords, EveryReasonHasItsOwn) {
  wav::ErrorDetail d{.sys_errno = EIO, .file_bytes = 7};
  d.cause = std::make_shared<const wav::Failure>(wav::MakeError(Reason::kWriteFailed, "/x/o.wav", {.sys_errno = ENOSPC}));
  for (int why = 0; why < int(Reason::kEnd); ++why) {
    const std::string words = ReasonWords(wav::MakeError(Reason(why), "/x/a.wav", d));
    EXPECT_FALSE(words.empty() || IsFallback(words)) << why << ": " << words;
  }
  EXPECT_TRUE(IsFallback(ReasonWords(wav::MakeError(Reason::kEnd, "/x/a.wav"))));
}

TEST(ErrorWords, EveryWarningHasItsOwn) {
  for (int why = 0; why < int(WarningWhy::kEnd); ++why) {
    const std::string words = WarningReasonWords({.file = "/x/a.wav", .why = WarningWhy(why), .count = 2});
    EXPECT_FALSE(words.empty() || IsFallback(words)) << why << ": " << words;
  }
}

// A file of another format is named for what it looks like; one of no known format by its first bytes alone.
TEST(ErrorWords, AnotherFormatIsNamed) {
  EXPECT_EQ(ReasonWords(wav::MakeError(Reason::kNotRiff, "/x/a.wav", {.id = "ID3\\x03", .looks_like = wav::LooksLike::kMp3})),
            "is not a WAV file: it starts with \"ID3\\x03\", not \"RIFF\"; it looks like an MP3 file");
  EXPECT_EQ(ReasonWords(wav::MakeError(Reason::kNotRiff, "/x/a.wav", {.id = "abcd"})),
            "is not a WAV file: it starts with \"abcd\", not \"RIFF\"");
  EXPECT_EQ(ReasonWords(wav::MakeError(Reason::kNotWave, "/x/a.wav", {.id = "WAV ", .container = "RF64"})),
            "is an RF64 file of form \"WAV \", not \"WAVE\"");
  EXPECT_EQ(ReasonWords(wav::MakeError(Reason::kNotWave, "/x/a.wav", {.id = "AVI ", .container = "RIFF"})),
            "is a RIFF file of form \"AVI \", not \"WAVE\"");
}

// A failure that wraps another says both, the outer first.
TEST(ErrorWords, AWrappedFailureSaysWhatItWraps) {
  const auto write = wav::MakeError(Reason::kWriteFailed, "/x/o.wav", {.sys_errno = ENOSPC});
  const auto full = wav::Wrap(Reason::kDiskMayBeFull, "/x/o.wav", write, {.needed = 1500000, .old_bytes = 2000});
  EXPECT_EQ(CodeOf(full.why), wav::WavErrc::kWriteFailed);
  EXPECT_EQ(ErrorWords(full), "/x/o.wav: write failed: " + SystemWords(ENOSPC) +
                                  "; the disk may be full: the output needs 1500000 bytes (1.5 MB), and the old "
                                  "file (2.0 kB) stays until the new one is complete, so both must fit");
}

// Windows' own code is said only where the errno alone would not tell it.
TEST(ErrorWords, SystemWordsNameWindowsCodesBehindEio) {
  EXPECT_EQ(SystemWords(EIO, 1117), SystemWords(EIO) + " (Windows error 1117)");
  EXPECT_EQ(SystemWords(ENOENT, 2), SystemWords(ENOENT));
}

}  // namespace
}  // namespace corvane::cli
