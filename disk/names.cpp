// Names the layers give and recognise: hidden names, Windows' device names.
#include "disk/shared.h"

#include <random>

namespace corvane::disk::detail {

namespace {

constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";

}  // namespace

std::string RandomSuffix() {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  std::string s(kSuffixSize, 'x');
  for (auto& c : s) c = kAlphabet[rng() % (sizeof(kAlphabet) - 1)];
  return s;
}

std::string NameDigest(std::string_view name) {
  // FNV-1a: 41 of its 64 bits survive as 8 letters or digits.
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char c : name) h = (h ^ c) * 0x100000001b3ull;
  std::string s(kSuffixSize, 'x');
  for (auto& c : s) {
    c = kAlphabet[h % (sizeof(kAlphabet) - 1)];
    h /= sizeof(kAlphabet) - 1;
  }
  return s;
}

std::string HiddenName(const std::string& base, long name_max, std::string_view tag, std::string_view suffix) {
  const std::string own_suffix = suffix.empty() ? RandomSuffix() : std::string(suffix);
  const std::size_t fixed = 1 + tag.size() + own_suffix.size();
  std::size_t keep = base.size();
  if (name_max > 0 && fixed + keep > static_cast<std::size_t>(name_max)) {
    keep = static_cast<std::size_t>(name_max) > fixed ? static_cast<std::size_t>(name_max) - fixed : 0;
    // Cut where a character starts, so a UTF-8 name stays valid UTF-8.
    while (keep > 0 && (static_cast<unsigned char>(base[keep]) & 0xC0) == 0x80) --keep;
  }
  return "." + base.substr(0, keep) + std::string(tag) + own_suffix;
}

bool IsHiddenName(std::string_view name) {
  if (name.size() < 1 + kHiddenTag.size() + kSuffixSize || name[0] != '.') return false;
  const std::string_view suffix = name.substr(name.size() - kSuffixSize);
  if (name.substr(name.size() - kSuffixSize - kHiddenTag.size(), kHiddenTag.size()) != kHiddenTag) {
    return false;
  }
  for (char c : suffix) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

bool IsWindowsDeviceName(std::string_view name) {
  // Windows reads the name up to its first dot, trailing spaces dropped.
  std::string stem(name.substr(0, name.find('.')));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  for (char& c : stem) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL" || stem == "CONIN$" || stem == "CONOUT$") {
    return true;
  }
  if (stem.rfind("COM", 0) != 0 && stem.rfind("LPT", 0) != 0) return false;
  const std::string_view digit = std::string_view(stem).substr(3);
  // 0 to 9 (Windows' own list of names not to use has 0), and the
  // superscripts ¹ ² ³, which Windows takes for digits here.
  return (digit.size() == 1 && digit[0] >= '0' && digit[0] <= '9') || digit == "\u00B9" || digit == "\u00B2" ||
         digit == "\u00B3";
}

}  // namespace corvane::disk::detail
