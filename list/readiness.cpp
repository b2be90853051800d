#include "list/readiness.h"

#include <QFileInfo>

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
    r.reason = QStringLiteral("at least two files are needed for a merge");
    return r;
  }
  auto unreadable = [&](std::size_t i) {
    r.state = Readiness::State::kUnreadable;
    r.row = static_cast<int>(i);
    r.first_path = rows[0].path;
    r.other_path = rows[i].path;
    r.reason = QStringLiteral("%1 cannot be read as a WAV file").arg(QFileInfo(rows[i].path).fileName());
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
    // Names, not positions: a move does not re-run the rule, and the sentence
    // must stay true when the two rows change places.
    r.reason = QStringLiteral("%1 differs from %2 in %3: %4 vs %5")
                   .arg(QFileInfo(rows[i].path).fileName(), QFileInfo(rows[0].path).fileName(),
                        QLatin1String(wav::FieldName(d->field)), d->other_value, d->first_value);
    return r;
  }
  r.state = Readiness::State::kReady;
  return r;
}

}  // namespace corvane::list
