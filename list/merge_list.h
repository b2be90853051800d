// The merge list: rows in merge order, their cells and header facts, and the
// readiness rule's verdict on them. A thin view shows it; nothing here draws.
#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "list/merge_row.h"
#include "list/readiness.h"

namespace corvane::list {

class MergeList : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum Column {
    kColNumber = 0,
    kColFile,
    kColType,
    kColFormat,
    kColChannels,
    kColSize,
    kColRate,
    kColBits,
    kColDuration,
    kColStart,  // the time of day of the first sample
    kColumnCount
  };

  // The words for a row's read error, chosen by the side that shows them.
  using ErrorWords = std::function<QString(const wav::Failure&)>;

  // ... and for what a row's file holds short of its header's word.
  using WarningWords = std::function<QString(const wav::Warning&)>;
  // True on every cell of a row whose file holds less audio than its header claims.
  static constexpr int kShortDataRole = Qt::UserRole + 1;
  // On every cell of a row whose file an earlier row already holds: that row's number.
  static constexpr int kDuplicateOfRole = Qt::UserRole + 2;
  // ... and for such a row, given the earlier row's number.
  using DuplicateWords = std::function<QString(const QString& number)>;

  // What the list shows but does not choose: the column headers, and what a
  // cell says when its file cannot tell (the window's words, ui/list_words.h).
  struct ShownWords {
    std::array<QString, kColumnCount> headers = {};
    QString unknown = {};
  };

  explicit MergeList(ErrorWords words, QObject* parent = nullptr);
  void SetShownWords(ShownWords words);
  void SetWarningWords(WarningWords words) { warning_words_ = std::move(words); }
  void SetDuplicateWords(DuplicateWords words) { duplicate_words_ = std::move(words); }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;

  // The view's starting width of a column, in pixels.
  static int DefaultColumnWidth(int column);

  // At least four characters, the last three "wav" in any case; no dot needed.
  static bool PassesNameTest(const QString& path);

  // Appends the files in order as one insertion, and runs the rule once;
  // reads a header only when its name passes the name test.
  void AddFiles(const QStringList& paths);
  // The same, the new rows put at `at` (0 .. rowCount), where they were dropped.
  void InsertFiles(int at, const QStringList& paths);

  // Each acts on a recorded row and does nothing when that row is out of
  // range (-1 included). They return whether the list changed.
  bool DeleteFile(int row);
  // Exchange the file, its cells and facts with the row above or below; the
  // numbers stay where they are, and the rule is not re-run.
  bool MoveUp(int row);
  bool MoveDown(int row);
  // Moves the given rows one place up (step -1) or down (+1) together, by the
  // same exchanges: a block of rows at the top (bottom) stays whole where it
  // is, the others still move. Returns where every row of the list went, by
  // its place before the move.
  std::vector<int> MoveRows(const std::vector<int>& rows, int step);
  // Moves the given rows together to the gap before row `at` (0 .. rowCount,
  // counted before the move), in their own order, as a dragged selection
  // goes. Numbers stay where they are. Returns where every row went.
  std::vector<int> MoveRowsTo(const std::vector<int>& rows, int at);
  // Reads again every row whose file changed since it was read (size, times,
  // identity, or come or gone), keeping its number, and runs the rule on the
  // whole list. Returns the rows read again, top to bottom.
  std::vector<int> RefreshChangedRows();
  // The row that holds the same file as `row` (by its identity where it could
  // be opened, else by its path) and came into the list first, or -1 when
  // `row` is that row. Nothing stops a file being joined twice on purpose;
  // the list only points it out, on every later copy.
  int DuplicateOf(int row) const;
  bool CanDelete(int row) const;
  bool CanMoveUp(int row) const;
  bool CanMoveDown(int row) const;

  const MergeRow& Row(int row) const { return rows_[static_cast<std::size_t>(row)]; }
  const std::vector<MergeRow>& Rows() const { return rows_; }
  QStringList Paths() const;
  // Why the row's header could not be read, in the words set; empty when it was read or never tried.
  QString ReadError(int row) const;
  // The merged length in milliseconds at row 0's rate; empty when a row's
  // length is unknown or there are no rows.
  std::optional<std::uint64_t> TotalMilliseconds() const;
  // About how large the output will be: row 0's chunks around every row's samples.
  std::uint64_t OutputBytesEstimate() const;
  // "1:02:03.500"; "" when empty.
  static QString DurationText(std::optional<std::uint64_t> milliseconds);

  // Rows whose file says when its first sample was recorded.
  int TimedRowCount() const;
  // Puts the files in recording order (merge::TimeOrder): those without a
  // time reference keep their order after the others; the numbers stay, as
  // with a move. Returns whether the order changed.
  bool SortByTime();
  // The seams between neighbours by their time references: every one
  // continuous, or the first gap or overlap (`row`: the file after it,
  // counting from 0), or no claim where a seam cannot be checked.
  struct Continuity {
    enum class State { kNoClaim, kContinuous, kGap, kOverlap };
    State state = State::kNoClaim;
    int row = 0;
    std::uint64_t samples = 0;
    std::uint32_t rate = 0;
  };
  Continuity CheckContinuity() const;

  // The rule's verdict as last evaluated (on every change of membership).
  const Readiness& readiness() const { return readiness_; }

 signals:
  // The verdict changed: readiness() says to what.
  void readinessChanged();

 private:
  MergeRow MakeRow(const QString& path, int number) const;
  void Insert(int at, std::vector<MergeRow> rows);
  void RecountTotal();
  void Exchange(int a, int b);
  // Runs the readiness rule from row `from` on and tells the view when the
  // verdict moved; the merge button of old followed it.
  void UpdateMergeButton(std::size_t from);
  QString CellText(const MergeRow& row, int column) const;
  // The fields in which `row` differs from row 0; none for row 0 itself.
  std::vector<wav::FormatField> DifferencesFromFirst(const MergeRow& row) const;

  std::vector<MergeRow> rows_;
  std::uint64_t total_bytes_ = 0;
  Readiness readiness_;
  ShownWords shown_words_;
  ErrorWords error_words_;
  WarningWords warning_words_;
  DuplicateWords duplicate_words_;
  std::uint64_t next_serial_ = 0;
  mutable std::vector<int> first_of_;  // DuplicateOf of every row; cleared by each change
};

}  // namespace corvane::list
