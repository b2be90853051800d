#include "cli/quote.h"

#include <cstdint>

namespace corvane::cli {
namespace {

// The length of the UTF-8 sequence at `s[i]` that is safe to print as it is,
// or 0: ASCII controls, malformed or overlong sequences, C1 controls, line and
// paragraph separators and the bidirectional controls that reorder what a
// terminal shows.
std::size_t PrintableAt(std::string_view s, std::size_t i) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  if (c >= 0x20 && c < 0x7F) return 1;
  std::size_t len = 0;
  std::uint32_t cp = 0;
  if (c >= 0xC2 && c <= 0xDF) len = 2, cp = c & 0x1Fu;
  else if (c >= 0xE0 && c <= 0xEF) len = 3, cp = c & 0x0Fu;
  else if (c >= 0xF0 && c <= 0xF4) len = 4, cp = c & 0x07u;
  else return 0;
  if (i + len > s.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i + k) & 0x3Fu);
  }
  const bool overlong = (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
  const bool surrogate = cp >= 0xD800 && cp <= 0xDFFF;
  const bool control = cp < 0xA0 || cp == 0x2028 || cp == 0x2029 || (cp >= 0x200E && cp <= 0x200F) ||
                       (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
  if (overlong || surrogate || control || cp > 0x10FFFF) return 0;
  return len;
}

bool IsPrintable(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t n = PrintableAt(s, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

void AppendOctal(std::string& out, unsigned char c) {
  out += '\\';
  out += static_cast<char>('0' + (c >> 6));
  out += static_cast<char>('0' + ((c >> 3) & 7));
  out += static_cast<char>('0' + (c & 7));
}

// Bytes that PrintableAt refuses, as bash's $'…' reads them back.
void AppendEscaped(std::string& out, std::string_view s, bool in_quotes) {
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t n = PrintableAt(s, i);
    if (n > 0) {
      for (std::size_t k = 0; k < n; ++k) {
        const char c = s[i + k];
        if (in_quotes && (c == '\'' || c == '\\')) out += '\\';
        out += c;
      }
      i += n;
      continue;
    }
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == '\n') out += "\\n";
    else if (c == '\t') out += "\\t";
    else if (c == '\r') out += "\\r";
    else AppendOctal(out, c);
    ++i;
  }
}

}  // namespace

std::string QuoteName(std::string_view name) {
  if (name.empty()) return "''";
  // A printable name that starts like a quoted one would read as one.
  if (IsPrintable(name) && name.substr(0, 2) != "$'") return std::string(name);
  std::string out = "$'";
  AppendEscaped(out, name, true);
  out += '\'';
  return out;
}

std::string SafeMessage(std::string_view message, const std::vector<std::string>& names) {
  std::string text(message);
  for (const auto& name : names) {
    const std::string quoted = QuoteName(name);
    if (name.empty() || quoted == name) continue;
    for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + quoted.size())) {
      text.replace(at, name.size(), quoted);
    }
  }
  std::string out;
  AppendEscaped(out, text, false);
  return out;
}

}  // namespace corvane::cli
