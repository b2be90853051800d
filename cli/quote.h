// File names and other untrusted text as corvane-merge shows them on a
// terminal: one line, no escape sequences, the same bytes recoverable.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace corvane::cli {

// A printable name as it is; any other (a control character, a byte that is
// not UTF-8, a bidirectional override, or nothing at all) in bash's $'…' form,
// as GNU ls and rm show such names: $'take\n1.wav', $'\377.wav', ''.
std::string QuoteName(std::string_view name);

// A message about `names`: each of them that needs quoting is quoted where it
// appears, and any control byte left is escaped, so that the message stays
// one line whatever the names hold.
std::string SafeMessage(std::string_view message, const std::vector<std::string>& names);

}  // namespace corvane::cli
