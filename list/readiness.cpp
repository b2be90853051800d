#include "list/readiness.h"

#include <utility>

namespace corvane::list {

Readiness CheckReadiness(std::span<const MergeRow> rows, std::size_t from) {
  Readiness r;
  if (rows.size() < 2) {
    r.state = Readiness::State::kTooFewRows;
    return r;
  }
  auto unreadable = [&](std::size_t i) {
    r.state = Readiness::State::kUnreadable;
    r.row = static_cast<int>(i);
    r.first_path = rows[0].path;
    r.other_path = rows[i].path;
    return r;
  };
  // Rows 1 .. from-1 matched row 0, which they cannot have done without it being read.
  if (!rows[0].facts) return unreadable(0);
  for (std::size_t i = from < 1 ? 1 : from; i < rows.size(); ++i) {
    if (!rows[i].facts) return unreadable(i);
    auto fields = wav::CompareFormats(rows[0].facts->format, rows[i].facts->format);
    if (fields.empty()) continue;
    r.state = Readiness::State::kDiffers;
    r.row = static_cast<int>(i);
    r.first_path = rows[0].path;
    r.other_path = rows[i].path;
    r.fields = std::move(fields);
    r.first_format = rows[0].facts->format;
    r.other_format = rows[i].facts->format;
    return r;
  }
  r.state = Readiness::State::kReady;
  return r;
}

}  // namespace corvane::list
