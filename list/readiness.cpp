#include "list/readiness.h"

#include <optional>
#include <string>

namespace corvane::list {

namespace {

struct Difference {
  wav::FormatField field;
  QString first_value;
  QString other_value;
};

// Both rows have facts.
std::optional<Difference> Compare(const MergeRow& first, const MergeRow& other) {
  auto d = wav::CompareFormats(first.facts->format, other.facts->format);
  if (!d) return std::nullopt;
  return Difference{d->field, QString::fromStdString(d->first_value), QString::fromStdString(d->other_value)};
}

}  // namespace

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
    auto d = Compare(rows[0], rows[i]);
    if (!d) continue;
    r.state = Readiness::State::kDiffers;
    r.row = static_cast<int>(i);
    r.first_path = rows[0].path;
    r.other_path = rows[i].path;
    r.field = d->field;
    r.first_value = d->first_value;
    r.other_value = d->other_value;
    return r;
  }
  r.state = Readiness::State::kReady;
  return r;
}

}  // namespace corvane::list
