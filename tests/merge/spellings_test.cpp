// One table: names that one file system takes for one entry and another for
// two, on exFAT, FAT, NTFS as Windows sees it (ignore_case) and case-sensitive
// NTFS, each mounted for real. For every row the file system itself is asked
// first (the input's spelling made, the output's looked up); then the output
// check and a replacing merge, with the input first and later in the list,
// must refuse exactly when the file system said "one entry", and the input's
// bytes must survive either way.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <iomanip>
#include <iostream>
#include <sstream>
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

using test::FsKind;
using test::Pattern;
using test::WavBuilder;
using cli::ErrorWords;

struct Spelling {
  const char* what;
  const char* input;   // the input's name as made
  const char* output;  // the output's name as typed
};

const Spelling kSpellings[] = {
    {"sigma, final form", "ΛΟΓΟΣ", "λογος"},
    {"sigma, medial form", "ΛΟΓΟΣ", "λογοσ"},
    {"sigma, final vs medial", "λογοσ", "λογος"},
    {"dotless i", "TITLE", "tıtle"},
    {"dotted capital I", "title", "TİTLE"},
    {"sharp s, capital", "straße", "STRAẞE"},
    {"Kelvin sign vs K", "\u212A", "K"},
    {"Kelvin sign vs k", "\u212A", "k"},
    {"angstrom sign vs Å", "\u212B", "\u00C5"},
    {"angstrom sign vs å", "\u212B", "\u00E5"},
    {"full-width, case", "ＴＡＫＥ", "ｔａｋｅ"},
    {"full-width vs ASCII", "ＴＡＫＥ", "TAKE"},
    {"é composed vs decomposed", "caf\u00E9", "cafe\u0301"},
    {"ASCII case", "Take", "TAKE"},
};

struct Disk {
  const char* name;
  FsKind kind;
};

const Disk kDisks[] = {
    {"exFAT", FsKind::kExfat},
    {"FAT32", FsKind::kFat32},
    {"NTFS ignore_case", FsKind::kNtfsIgnoreCase},
    {"NTFS", FsKind::kNtfs},
};

const test::Format kS16{};

bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// What the file system says of a row, in a folder of its own.
enum class Answer { kOneEntry, kTwoEntries, kOutputUnstorable, kInputUnstorable };

Answer AskTheFileSystem(const std::string& folder, const Spelling& s) {
  if (::mkdir(folder.c_str(), 0755) != 0) return Answer::kInputUnstorable;
  const std::string a = folder + "/" + s.input + ".wav", b = folder + "/" + s.output + ".wav";
  if (::access(folder.c_str(), W_OK) != 0) return Answer::kInputUnstorable;
  {
    FILE* f = std::fopen(a.c_str(), "wb");
    if (!f) return Answer::kInputUnstorable;
    std::fclose(f);
  }
  if (Exists(b)) return Answer::kOneEntry;
  FILE* f = std::fopen(b.c_str(), "wb");
  if (!f) return Answer::kOutputUnstorable;
  std::fclose(f);
  return Answer::kTwoEntries;
}

const char* Said(Answer a) {
  switch (a) {
    case Answer::kOneEntry: return "one entry";
    case Answer::kTwoEntries: return "two entries";
    case Answer::kOutputUnstorable: return "output's name not storable";
    case Answer::kInputUnstorable: return "input's name not storable";
  }
  return "";
}

TEST(Spellings, OutputIsRefusedExactlyWhenTheFileSystemResolvesItToAnInput) {
  std::ostringstream table;
  table << std::left << std::setw(28) << "spelling" << std::setw(20) << "file system" << std::setw(30)
        << "the file system says" << "Corvane, input first / later\n";
  unsigned disks_mounted = 0, refusals = 0, replacements = 0;
  for (const Disk& disk : kDisks) {
    test::MountedFs fs(disk.kind, 16);
    if (!fs.unavailable().empty()) {
      std::cout << "SKIPPED " << disk.name << ": " << fs.unavailable() << "\n";
      continue;
    }
    ++disks_mounted;
    unsigned row = 0;
    for (const Spelling& s : kSpellings) {
      SCOPED_TRACE(std::string(disk.name) + ": " + s.what);
      const std::string probe = fs.root() + "/probe" + std::to_string(row);
      const std::string dir = fs.root() + "/merge" + std::to_string(row++);
      const Answer said = AskTheFileSystem(probe, s);
      table << std::setw(28) << s.what << std::setw(20) << disk.name << std::setw(30) << Said(said);
      if (said == Answer::kInputUnstorable) {
        table << "-\n";
        continue;
      }
      ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
      const std::string input = dir + "/" + s.input + ".wav", output = dir + "/" + s.output + ".wav";
      const std::string other = dir + "/other.wav";
      WavBuilder().Fmt(kS16).Data(Pattern(4000, 1)).WriteTo(input);
      WavBuilder().Fmt(kS16).Data(Pattern(4000, 2)).WriteTo(other);
      // Where the names are two entries, the output exists too, as a file of its own.
      if (said == Answer::kTwoEntries) WavBuilder().Fmt(kS16).Data(Pattern(4000, 3)).WriteTo(output);
      const auto input_hash = test::HashFile(input);
      for (const bool input_first : {true, false}) {
        const std::vector<std::string> inputs =
            input_first ? std::vector<std::string>{input, other} : std::vector<std::string>{other, input};
        const std::size_t at = input_first ? 0 : 1;
        auto check = CheckOutputPath(output, inputs);
        auto merged = MergeWavFiles({inputs, output, true});
        if (said == Answer::kOneEntry) {
          EXPECT_FALSE(check.ok());
          if (!check.ok()) {
            EXPECT_EQ(check.error().input, std::optional<std::size_t>{at});
          }
          ASSERT_FALSE(merged.ok());
          EXPECT_EQ(merged.error().input, std::optional<std::size_t>{at});
          refusals += !check.ok() && !merged.ok();
          table << (check.ok() ? "ACCEPTED" : "refused") << (input_first ? " / " : "\n");
        } else {
          ASSERT_TRUE(check.ok()) << ErrorWords(check.error());
          EXPECT_EQ(check->exists, said == Answer::kTwoEntries);
          if (said == Answer::kTwoEntries) {
            ASSERT_TRUE(merged.ok()) << ErrorWords(merged.error());
            ++replacements;
          }
          table << (said == Answer::kTwoEntries ? (merged.ok() ? "replaced" : "FAILED")
                                                : (merged.ok() ? "new file" : "name refused"))
                << (input_first ? " / " : "\n");
        }
        ASSERT_TRUE(Exists(input));
        EXPECT_EQ(test::HashFile(input), input_hash) << "the input changed";
      }
    }
  }
  std::cout << table.str();
  if (disks_mounted == 0) GTEST_SKIP() << "no file system could be mounted here";
  // The table shows both directions: refusals and distinct files replaced.
  EXPECT_GT(refusals, 0u);
  EXPECT_GT(replacements, 0u);
}

}  // namespace
}  // namespace corvane::merge
