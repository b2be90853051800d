#include "list/merge_list.h"

#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <array>
#include <unordered_map>
#include <utility>

#include "list/layer_path.h"
#include "merge/continuity.h"
#include "merge/facts.h"
#include "merge/file_stamp.h"
#include "merge/recording.h"

namespace corvane::list {

namespace {

// The starting widths of old (格式 made wider for an extensible file's sub-format).
constexpr std::array<int, MergeList::kColumnCount> kWidths{50, 370, 50, 80 /* "65534 (1)" */, 50, 90, 70, 50, 90, 100};

}  // namespace

MergeList::MergeList(ErrorWords words, QObject* parent)
    : QAbstractTableModel(parent), readiness_(CheckReadiness(rows_)), error_words_(std::move(words)) {}

void MergeList::SetShownWords(ShownWords words) {
  shown_words_ = std::move(words);
  emit headerDataChanged(Qt::Horizontal, 0, kColumnCount - 1);
  if (!rows_.empty()) emit dataChanged(index(0, 0), index(rowCount() - 1, kColumnCount - 1), {Qt::DisplayRole});
}

int MergeList::rowCount(const QModelIndex& parent) const {
  // Rows have no children, so a valid parent gets 0.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int MergeList::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumnCount;
}

QString MergeList::CellText(const MergeRow& row, int column) const {
  switch (column) {
    case kColNumber: return row.number;
    case kColFile: return ShownPath(row.path);
    case kColType: return row.type;
    default: break;
  }
  if (!row.facts) return {};
  const wav::WavFormat& f = row.facts->format;
  switch (column) {
    // An extensible file's sub-format beside its code, so two rows that agree show why.
    case kColFormat:
      return f.has_tag_sub_format() ? QStringLiteral("%1 (%2)").arg(f.format_tag).arg(f.coding_tag())
                                    : QString::number(f.format_tag);
    case kColDuration: {
      const auto ms = row.facts->frames ? wav::Milliseconds(*row.facts->frames, f.sample_rate) : std::nullopt;
      return ms ? DurationText(ms) : shown_words_.unknown;
    }
    case kColChannels: return QString::number(f.channels);
    case kColSize: return QString::number(row.facts->data_bytes);
    case kColRate: return QString::number(f.sample_rate);
    case kColBits: return QString::number(f.bits_per_sample);
    case kColStart:
      return row.facts->time_reference ? QString::fromStdString(wav::TimeOfDay(*row.facts->time_reference, f.sample_rate))
                                       : shown_words_.unknown;
    default: return {};
  }
}

std::vector<wav::FormatField> MergeList::DifferencesFromFirst(const MergeRow& row) const {
  if (!row.facts || rows_.empty() || !rows_[0].facts || &row == &rows_[0]) return {};
  return wav::CompareFormats(rows_[0].facts->format, row.facts->format);
}

QVariant MergeList::data(const QModelIndex& index, int role) const {
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
    return {};
  }
  const MergeRow& row = rows_[static_cast<std::size_t>(index.row())];
  switch (role) {
    case Qt::DisplayRole: return CellText(row, index.column());
    case Qt::TextAlignmentRole: return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
    case Qt::ToolTipRole: {
      // On every cell: these lines are the row's, not one column's.
      QString extra;
      auto add = [&extra](const QString& line) { extra = extra.isEmpty() ? line : extra + QLatin1Char('\n') + line; };
      // The container is worth a word only when it is not the plain one.
      if (row.facts && row.facts->container != wav::Container::kRiff) {
        add(QString::fromLatin1(wav::ContainerName(row.facts->container)));
      }
      if (row.read_error) {
        add(error_words_(*row.read_error));
      } else if (auto fields = DifferencesFromFirst(row); !fields.empty()) {
        // Every field that keeps it from being joined to the first file.
        const RowFacts& first = *rows_[0].facts;
        add(error_words_(wav::MakeError(wav::Reason::kFormatDiffers, ToLayerPath(row.path),
                                        {.other_file = ToLayerPath(rows_[0].path),
                                         .fields = std::move(fields),
                                         .first_format = first.format,
                                         .this_format = row.facts->format})));
      }
      if (row.facts && row.facts->short_data && warning_words_) add(warning_words_(*row.facts->short_data));
      if (const int first = DuplicateOf(index.row()); first >= 0 && duplicate_words_) {
        add(duplicate_words_(rows_[static_cast<std::size_t>(first)].number));
      }
      // The path column may be cut short in the middle: its tooltip has it whole.
      if (index.column() == kColFile) {
        const QString path = ShownPath(row.path);
        return extra.isEmpty() ? path : path + QLatin1Char('\n') + extra;
      }
      return extra.isEmpty() ? QVariant() : QVariant(extra);
    }
    case kShortDataRole: return row.facts && row.facts->short_data.has_value();
    case kDuplicateOfRole: {
      const int first = DuplicateOf(index.row());
      return first < 0 ? QVariant() : QVariant(rows_[static_cast<std::size_t>(first)].number);
    }
    default: return {};
  }
}

QVariant MergeList::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= kColumnCount) {
    return QAbstractTableModel::headerData(section, orientation, role);
  }
  switch (role) {
    case Qt::DisplayRole:
      return shown_words_.headers[static_cast<std::size_t>(section)];
    case Qt::TextAlignmentRole: return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
    default: return {};
  }
}

int MergeList::DefaultColumnWidth(int column) {
  if (column < 0 || column >= kColumnCount) return 0;
  return kWidths[static_cast<std::size_t>(column)];
}

bool MergeList::PassesNameTest(const QString& path) {
  // No dot is asked for: "a.WAV" and "xwav" pass, while "wav" alone is too short.
  return path.size() >= 4 && path.right(3).toLower() == QLatin1String("wav");
}

MergeRow MergeList::MakeRow(const QString& path, int number) const {
  MergeRow row;
  row.number = QString::number(number);
  row.path = path;
  if (!PassesNameTest(path)) {
    // Not taken as a WAV file and not read; a folder is still called one.
    if (QFileInfo(path).isDir()) {
      row.read_error = wav::MakeError(wav::Reason::kIsFolder, ToLayerPath(path));
    }
    return row;
  }
  row.type = QStringLiteral("wav");
  auto [info, stamp] = merge::ReadStampedWavInfo(ToLayerPath(path));
  row.stamp = stamp;
  if (info) {
    row.facts = RowFacts{info->format, info->data_bytes, info->container, wav::SampleCount(info.value()),
                         info->layout.file_size, merge::ShortDataWarning(info.value(), ToLayerPath(path))};
    // A bext or iXML that cannot be read gives no time; the merge says why.
    std::vector<wav::Warning> unused;
    if (auto recording = merge::ReadRecordingOf(ToLayerPath(path), info->layout, unused)) {
      row.facts->time_reference = recording->time_reference(info->format.sample_rate);
      row.facts->day = recording->day();
    }
  } else if (info.error().why == wav::Reason::kCannotOpen && info.error().detail().sys_errno == ENOENT &&
             path.contains(QChar::ReplacementCharacter)) {
    // The name came through something that could not decode it (a dialog
    // that lists names as text): not missing, but unnamed.
    row.read_error = wav::MakeError(wav::Reason::kNameNotDecodable, ToLayerPath(path));
  } else {
    row.read_error = info.error();
  }
  return row;
}

void MergeList::AddFiles(const QStringList& paths) { InsertFiles(rowCount(), paths); }

void MergeList::InsertFiles(int at, const QStringList& paths) {
  if (paths.isEmpty()) return;
  std::vector<MergeRow> added;
  added.reserve(static_cast<std::size_t>(paths.size()));
  // Each file is numbered with the row count it would have met had it been
  // added alone, wherever it goes.
  int number = rowCount();
  for (const QString& path : paths) added.push_back(MakeRow(path, number++));
  Insert(std::clamp(at, 0, rowCount()), std::move(added));
}

void MergeList::Insert(int at, std::vector<MergeRow> added) {
  const std::size_t before = rows_.size();
  const auto place = static_cast<std::size_t>(at);
  first_of_.clear();
  beginInsertRows({}, at, at + static_cast<int>(added.size()) - 1);
  for (MergeRow& row : added) {
    if (row.facts) total_bytes_ += row.facts->data_bytes;
    row.serial = next_serial_++;
  }
  rows_.insert(rows_.begin() + at, std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()));
  endInsertRows();
  if (place < before) {
    // Rows put among the others: row 0 itself may have changed.
    UpdateMergeButton(1);
  } else if (readiness_.state == Readiness::State::kReady || readiness_.state == Readiness::State::kTooFewRows) {
    // Rows appended after a row that already differs, or cannot be read, cannot
    // undo that; otherwise rows 1 .. before-1 matched row 0, so only the new rows need a look.
    UpdateMergeButton(std::max<std::size_t>(before, 1));
  }
}

std::vector<int> MergeList::RefreshChangedRows() {
  std::vector<int> changed;
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    MergeRow& row = rows_[i];
    // A name that fails the test was never read, and is not now.
    if (row.type.isEmpty()) continue;
    if (merge::StampOf(ToLayerPath(row.path)) == row.stamp) continue;
    MergeRow fresh = MakeRow(row.path, 0);
    fresh.number = row.number;
    fresh.serial = row.serial;
    row = std::move(fresh);
    const int at = static_cast<int>(i);
    changed.push_back(at);
    emit dataChanged(index(at, 0), index(at, kColumnCount - 1), {Qt::DisplayRole, Qt::ToolTipRole});
  }
  if (changed.empty()) return changed;
  first_of_.clear();
  RecountTotal();
  UpdateMergeButton(1);
  return changed;
}

namespace {

// One file, however its path is spelled: the file's identity where the file
// was opened, else the path as given.
QString FileKey(const MergeRow& row) {
  if (row.stamp && (row.stamp->device != 0 || row.stamp->inode != 0)) {
    return QStringLiteral("%1:%2").arg(row.stamp->device).arg(row.stamp->inode);
  }
  return QLatin1Char('/') + row.path;
}

}  // namespace

int MergeList::DuplicateOf(int row) const {
  if (!CanDelete(row)) return -1;
  // Worked out once after each change of the rows (they clear it), not per cell painted.
  if (first_of_.size() != rows_.size()) {
    // The row of each file that came in first, wherever it has moved since.
    std::unordered_map<QString, std::size_t> first;
    std::vector<QString> keys;
    keys.reserve(rows_.size());
    for (std::size_t i = 0; i < rows_.size(); ++i) {
      keys.push_back(FileKey(rows_[i]));
      const auto [at, added] = first.try_emplace(keys.back(), i);
      if (!added && rows_[i].serial < rows_[at->second].serial) at->second = i;
    }
    first_of_.assign(rows_.size(), -1);
    for (std::size_t i = 0; i < rows_.size(); ++i) {
      const std::size_t earliest = first.at(keys[i]);
      if (earliest != i) first_of_[i] = static_cast<int>(earliest);
    }
  }
  return first_of_[static_cast<std::size_t>(row)];
}

void MergeList::RecountTotal() {
  total_bytes_ = 0;
  for (const MergeRow& row : rows_) {
    if (row.facts) total_bytes_ += row.facts->data_bytes;
  }
}

bool MergeList::CanDelete(int row) const { return row >= 0 && row < rowCount(); }
bool MergeList::CanMoveUp(int row) const { return row > 0 && row < rowCount(); }
bool MergeList::CanMoveDown(int row) const { return row >= 0 && row < rowCount() - 1; }

bool MergeList::DeleteFile(int row) {
  if (!CanDelete(row)) return false;
  const auto at = rows_.begin() + row;
  first_of_.clear();
  beginRemoveRows({}, row, row);
  if (at->facts) total_bytes_ -= at->facts->data_bytes;
  rows_.erase(at);
  endRemoveRows();
  UpdateMergeButton(1);
  return true;
}

bool MergeList::MoveUp(int row) {
  if (!CanMoveUp(row)) return false;
  Exchange(row - 1, row);
  return true;
}

bool MergeList::MoveDown(int row) {
  if (!CanMoveDown(row)) return false;
  Exchange(row, row + 1);
  return true;
}

std::vector<int> MergeList::MoveRowsTo(const std::vector<int>& rows, int at) {
  const int count = rowCount();
  std::vector<char> chosen(static_cast<std::size_t>(count), 0);
  for (int row : rows) {
    if (CanDelete(row)) chosen[static_cast<std::size_t>(row)] = 1;
  }
  at = std::clamp(at, 0, count);
  // The order after: the others above the gap, the chosen rows in their own
  // order, the others below it.
  std::vector<int> came_from;
  came_from.reserve(static_cast<std::size_t>(count));
  for (int p = 0; p < at; ++p) {
    if (!chosen[static_cast<std::size_t>(p)]) came_from.push_back(p);
  }
  for (int p = 0; p < count; ++p) {
    if (chosen[static_cast<std::size_t>(p)]) came_from.push_back(p);
  }
  for (int p = at; p < count; ++p) {
    if (!chosen[static_cast<std::size_t>(p)]) came_from.push_back(p);
  }
  std::vector<int> went_to(static_cast<std::size_t>(count));
  int low = count, high = -1;
  for (int p = 0; p < count; ++p) {
    const int from = came_from[static_cast<std::size_t>(p)];
    went_to[static_cast<std::size_t>(from)] = p;
    if (from != p) {
      low = std::min(low, p);
      high = std::max(high, p);
    }
  }
  if (high < 0) return went_to;
  // As the menu's moves do: the file and its facts travel, the numbers stay
  // with the places, and the rule is not re-run.
  std::vector<MergeRow> before(rows_.begin() + low, rows_.begin() + high + 1);
  for (int p = low; p <= high; ++p) {
    MergeRow& row = rows_[static_cast<std::size_t>(p)];
    QString number = std::move(row.number);
    row = std::move(before[static_cast<std::size_t>(came_from[static_cast<std::size_t>(p)] - low)]);
    row.number = std::move(number);
  }
  first_of_.clear();
  emit dataChanged(index(low, kColFile), index(high, kColumnCount - 1), {Qt::DisplayRole, Qt::ToolTipRole});
  return went_to;
}

// Moves the chosen rows one place, whatever the size of step; only its sign counts. The result
// gives the new place of each old row, so a caller can carry a selection along. With four rows, 1
// and 2 chosen and step -1, row 1 passes row 0, then row 2 passes it too, and the result is 2, 0,
// 1, 3.
std::vector<int> MergeList::MoveRows(const std::vector<int>& rows, int step) {
  const int count = rowCount();
  std::vector<char> chosen(static_cast<std::size_t>(count), 0);
  for (int row : rows) {
    // Rows out of range are dropped, and a repeated row counts once.
    if (CanDelete(row)) chosen[static_cast<std::size_t>(row)] = 1;
  }
  // came_from[p]: the place before the move of the row now at p.
  std::vector<int> came_from(static_cast<std::size_t>(count));
  for (int p = 0; p < count; ++p) came_from[static_cast<std::size_t>(p)] = p;
  auto swap_with_next = [&](int p) {
    const auto at = static_cast<std::size_t>(p);
    Exchange(p, p + 1);
    std::swap(chosen[at], chosen[at + 1]);
    std::swap(came_from[at], came_from[at + 1]);
  };
  // Walking away from the edge the rows move to, each chosen row passes the
  // unchosen one beside it; one beside another that could not move stays.
  if (step < 0) {
    for (int p = 1; p < count; ++p) {
      const auto at = static_cast<std::size_t>(p);
      if (chosen[at] && !chosen[at - 1]) swap_with_next(p - 1);
    }
  } else if (step > 0) {
    for (int p = count - 2; p >= 0; --p) {
      const auto at = static_cast<std::size_t>(p);
      if (chosen[at] && !chosen[at + 1]) swap_with_next(p);
    }
  }
  std::vector<int> went_to(static_cast<std::size_t>(count));
  // Turns came_from round, from old place by new to new place by old.
  for (int p = 0; p < count; ++p) went_to[static_cast<std::size_t>(came_from[static_cast<std::size_t>(p)])] = p;
  return went_to;
}

void MergeList::Exchange(int a, int b) {
  MergeRow& x = rows_[static_cast<std::size_t>(a)];
  MergeRow& y = rows_[static_cast<std::size_t>(b)];
  first_of_.clear();
  // Everything but the number travels with the file.
  std::swap(x, y);
  std::swap(x.number, y.number);
  emit dataChanged(index(a, kColFile), index(b, kColumnCount - 1),
                   {Qt::DisplayRole, Qt::ToolTipRole});
}

// One row without a frame count makes the total unknown. Frames are summed before the conversion,
// so rounding happens once, and row 0's sample rate is applied to them all.
std::optional<std::uint64_t> MergeList::TotalMilliseconds() const {
  if (rows_.empty() || !rows_[0].facts) return std::nullopt;
  std::uint64_t frames = 0;
  for (const MergeRow& row : rows_) {
    if (!row.facts || !row.facts->frames) return std::nullopt;
    frames += *row.facts->frames;
  }
  return wav::Milliseconds(frames, rows_[0].facts->format.sample_rate);
}

std::uint64_t MergeList::OutputBytesEstimate() const {
  if (rows_.empty() || !rows_[0].facts) return total_bytes_;
  const RowFacts& first = *rows_[0].facts;
  // Everything in the first file besides its data, plus the data of all rows. A first file of 1044
  // bytes with 1000 of data and a second with 500 give 44 + 1500 = 1544. The min keeps the
  // subtraction from going below zero.
  return first.file_bytes - std::min(first.file_bytes, first.data_bytes) + total_bytes_;
}

QString MergeList::DurationText(std::optional<std::uint64_t> ms) {
  if (!ms) return {};
  const std::uint64_t s = *ms / 1000;
  return QStringLiteral("%1:%2:%3.%4")
      .arg(s / 3600)
      .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
      .arg(s % 60, 2, 10, QLatin1Char('0'))
      .arg(*ms % 1000, 3, 10, QLatin1Char('0'));
}

namespace {

merge::Timing TimingOfRow(const MergeRow& row) {
  if (!row.facts) return {};
  return {.time_reference = row.facts->time_reference,
          .day = row.facts->day,
          .rate = row.facts->format.sample_rate,
          .frames = row.facts->frames};
}

}  // namespace

int MergeList::TimedRowCount() const {
  return static_cast<int>(std::count_if(rows_.begin(), rows_.end(), [](const MergeRow& r) {
    return r.facts && r.facts->time_reference;
  }));
}

bool MergeList::SortByTime() {
  std::vector<merge::Timing> timings;
  for (const MergeRow& row : rows_) timings.push_back(TimingOfRow(row));
  const std::vector<std::size_t> order = merge::TimeOrder(timings);
  bool moved = false;
  for (std::size_t i = 0; i < order.size(); ++i) moved = moved || order[i] != i;
  if (!moved) return false;
  std::vector<MergeRow> sorted;
  sorted.reserve(rows_.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    MergeRow row = rows_[order[i]];
    row.number = rows_[i].number;  // the numbers stay where they are
    sorted.push_back(std::move(row));
  }
  rows_ = std::move(sorted);
  emit dataChanged(index(0, kColFile), index(rowCount() - 1, kColumnCount - 1), {Qt::DisplayRole, Qt::ToolTipRole});
  // The first row decides what the others are compared with.
  UpdateMergeButton(1);
  return true;
}

MergeList::Continuity MergeList::CheckContinuity() const {
  using State = Continuity::State;
  if (rows_.size() < 2) return {};
  bool proven = true;
  for (std::size_t i = 1; i < rows_.size(); ++i) {
    const auto delta = merge::SeamDelta(TimingOfRow(rows_[i - 1]), TimingOfRow(rows_[i]));
    proven = proven && delta.has_value();
    if (!delta || *delta == 0) continue;
    const std::uint32_t rate = rows_[i].facts->format.sample_rate;
    if (*delta > 0) return {State::kGap, static_cast<int>(i), static_cast<std::uint64_t>(*delta), rate};
    return {State::kOverlap, static_cast<int>(i), 0 - static_cast<std::uint64_t>(*delta), rate};
  }
  return proven ? Continuity{State::kContinuous} : Continuity{};
}

QStringList MergeList::Paths() const {
  QStringList paths;
  paths.reserve(static_cast<qsizetype>(rows_.size()));
  for (const MergeRow& row : rows_) paths.append(row.path);
  return paths;
}

QString MergeList::ReadError(int row) const {
  if (!CanDelete(row) || !Row(row).read_error) return {};
  return error_words_(*Row(row).read_error);
}

void MergeList::UpdateMergeButton(std::size_t from) {
  Readiness next = CheckReadiness(rows_, from);
  // Files, not positions: a row moved up by a delete is the same verdict.
  auto same = [](const Readiness& a, const Readiness& b) {
    return a.state == b.state && a.first_path == b.first_path && a.other_path == b.other_path &&
           a.fields == b.fields && a.first_format == b.first_format && a.other_format == b.other_format;
  };
  const bool moved = !same(next, readiness_);
  readiness_ = std::move(next);
  if (moved) emit readinessChanged();
}

}  // namespace corvane::list
