// Names as corvane-merge shows them: on stderr quoted the GNU way, in --info's
// tab-separated rows escaped so that each row stays one line.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "cli/info_table.h"
#include "cli/quote.h"

namespace corvane::cli {
namespace {

// Fixed inputs and expected texts pin down how file names are made fit for a terminal or a table
// row. QuoteName runs through a table of QuoteRow entries, SafeMessage gets whole messages along
// with the names inside them, and PrintInfoRow writes to a string stream whose first column and
// line end are examined.
struct QuoteRow {
  const char* name;
  std::string in;
  std::string quoted;
};

TEST(QuoteName, PrintableAsItIsOthersInDollarQuotes) {
  // Bytes without a short escape become three octal digits, so 0xe9 turns into \351. Literals such
  // as "a\xc2\x9b" "b" are split because a hex escape would otherwise swallow the b.
  const QuoteRow rows[] = {
      {"plain", "take1.wav", "take1.wav"},
      {"spaces_and_quote", "my take's.wav", "my take's.wav"},
      {"chinese", "\xe5\xbd\x95\xe9\x9f\xb3.wav", "\xe5\xbd\x95\xe9\x9f\xb3.wav"},
      {"empty", "", "''"},
      {"newline", "a\nb.wav", "$'a\\nb.wav'"},
      {"tab_and_cr", "a\tb\r", "$'a\\tb\\r'"},
      {"escape_sequence", "\x1b[31mred", "$'\\033[31mred'"},
      {"quote_and_backslash_inside", "it's\\\n", "$'it\\'s\\\\\\n'"},
      {"latin1_byte", "caf\xe9.wav", "$'caf\\351.wav'"},
      {"truncated_utf8", "\xe5\xbd", "$'\\345\\275'"},
      {"overlong_slash", "\xc0\xaf", "$'\\300\\257'"},
      {"c1_control", "a\xc2\x9b" "b", "$'a\\302\\233b'"},
      {"bidi_override", "a\xe2\x80\xae" "b", "$'a\\342\\200\\256b'"},
      {"looks_quoted_already", "$'x'", "$'$\\'x\\''"},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(QuoteName(r.in), r.quoted) << r.name;
  }
}

TEST(SafeMessage, QuotesTheNamesItHoldsAndEscapesAnyOtherControl) {
  const std::string odd = "/tmp/a\nb.wav";
  // The name is quoted as a unit because it is also passed in the list; in a message with no
  // names, control characters are escaped where they stand.
  EXPECT_EQ(SafeMessage("differs from the first file (" + odd + ") in channels", {"x.wav", odd}),
            "differs from the first file ($'/tmp/a\\nb.wav') in channels");
  EXPECT_EQ(SafeMessage("bell \x07 and\nnewline", {}), "bell \\007 and\\nnewline");
  EXPECT_EQ(SafeMessage("plain /tmp/x.wav", {"/tmp/x.wav"}), "plain /tmp/x.wav");
}

TEST(InfoRow, OneLinePerFileWhateverItsName) {
  std::ostringstream out;
  PrintInfoRow(out, "a\tb\nc\\d\x1b[0m\xff.wav",
               wav::MakeError(wav::Reason::kCannotOpen, "x", {.sys_errno = ENOENT}));
  const std::string row = out.str();
  EXPECT_EQ(row.substr(0, row.find('\t')), "a\\tb\\nc\\\\d\\x1b[0m\xff.wav");
  EXPECT_EQ(row.find('\n'), row.size() - 1);
}

}  // namespace
}  // namespace corvane::cli
