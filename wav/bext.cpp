#include "wav/bext.h"

#include <algorithm>

namespace corvane::wav {
namespace {

// A fixed-width text field: it ends at its first NUL (recorders leave
// whatever their buffer held after it) or at its width.
std::string Text(const unsigned char* p, std::size_t width) {
  const auto* end = std::find(p, p + width, 0);
  return std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(end - p));
}

int Digits(const std::string& s, std::size_t at, std::size_t n) {
  int v = 0;
  for (std::size_t i = at; i < at + n; ++i) {
    if (i >= s.size() || s[i] < '0' || s[i] > '9') return -1;
    v = v * 10 + (s[i] - '0');
  }
  return v;
}

}  // namespace

std::optional<std::int64_t> CivilDay(int y, int m, int d) {
  if (m < 1 || m > 12 || d < 1) return std::nullopt;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  if (d > kDays[m - 1] + (m == 2 && leap ? 1 : 0)) return std::nullopt;
  // Howard Hinnant's days_from_civil.
  y -= m <= 2;
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = y - era * 400;
  const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return static_cast<std::int64_t>(era) * 146097 + doe - 719468;
}

std::optional<std::int64_t> Bext::origination_day() const {
  // EBU Tech 3285 allows '-', '_', ':', ' ' or '.' between the parts.
  if (origination_date.size() != 10) return std::nullopt;
  const int y = Digits(origination_date, 0, 4), m = Digits(origination_date, 5, 2), d = Digits(origination_date, 8, 2);
  if (y < 0 || m < 0 || d < 0) return std::nullopt;
  return CivilDay(y, m, d);
}

std::optional<Bext> ParseBext(const unsigned char* body, std::size_t size, std::uint64_t declared,
                              std::optional<Warning>& problem) {
  if (size < kBextFixedSize || declared < kBextFixedSize) {
    problem = Warning{.why = WarningWhy::kBextTooShort, .most = kBextFixedSize, .chunk_bytes = declared};
    return std::nullopt;
  }
  Bext b;
  b.description = Text(body, 256);
  b.originator = Text(body + 256, 32);
  b.originator_reference = Text(body + 288, 32);
  b.origination_date = Text(body + 320, 10);
  b.origination_time = Text(body + 330, 8);
  b.time_reference = ReadLe64(body + kBextTimeReferenceAt);
  b.version = ReadLe16(body + kBextVersionAt);
  std::copy_n(body + kBextUmidAt, b.umid.size(), b.umid.begin());
  for (std::size_t i = 0; i < kBextLoudnessCount; ++i) {
    // Before version 2 these bytes were reserved, and zero.
    b.loudness[i] = b.version >= 2 ? static_cast<std::int16_t>(ReadLe16(body + kBextLoudnessAt + 2 * i))
                                   : kLoudnessNotMeasured;
  }
  const std::size_t history = std::min(size - kBextFixedSize, kMaxCodingHistory);
  b.coding_history = Text(body + kBextFixedSize, history);
  b.history_cut = declared - kBextFixedSize > kMaxCodingHistory;
  return b;
}

Result<std::optional<Bext>> ReadBext(const ByteSource& bytes, const ChunkLayout& layout, const std::string& path,
                                     std::vector<Warning>& warnings) {
  const auto c = std::find_if(layout.chunks.begin(), layout.chunks.end(),
                              [](const ChunkInfo& ci) { return IsId(ci.id, "bext"); });
  if (c == layout.chunks.end()) return std::optional<Bext>{};
  const std::uint64_t present = std::min(c->size, layout.file_size - std::min(layout.file_size, c->body_offset()));
  std::vector<unsigned char> body(static_cast<std::size_t>(std::min<std::uint64_t>(present, kBextFixedSize + kMaxCodingHistory)));
  auto got = bytes.ReadAt(c->body_offset(), body.data(), body.size());
  if (!got) return got.error();
  std::optional<Warning> problem;
  // A body cut off by the end of the file counts as what it holds.
  auto bext = ParseBext(body.data(), got.value(), std::min(c->size, present), problem);
  if (problem) {
    problem->file = path;
    warnings.push_back(std::move(*problem));
  }
  if (bext && bext->history_cut) {
    warnings.push_back({.file = path, .why = WarningWhy::kBextHistoryLong, .most = kMaxCodingHistory,
                        .chunk_bytes = c->size});
  }
  return bext;
}

}  // namespace corvane::wav
