// The readiness rule: may the rows be merged, and if not, why not.
#pragma once

#include <QString>

#include <cstddef>
#include <span>
#include <vector>

#include "list/merge_row.h"
#include "wav/wav_info.h"

namespace corvane::list {

struct Readiness {
  enum class State { kReady, kTooFewRows, kUnreadable, kDiffers };

  State state = State::kTooFewRows;
  // With kDiffers: the first row that differs from row 0, every field in
  // which it does, and the two formats (row 0's first). With kUnreadable: the first row whose header
  // was not read (its name failed, or the file could not be read), in `row`
  // and `other_path`. Moves do not re-run the rule, so `row` is the position
  // when it ran; the two paths name the files whatever has moved since.
  int row = -1;
  QString first_path;
  QString other_path;
  std::vector<wav::FormatField> fields;
  wav::WavFormat first_format;
  wav::WavFormat other_format;
  // No sentence: the window words the verdict (ui/readiness_text.h).

  bool ready() const { return state == State::kReady; }
  friend bool operator==(const Readiness&, const Readiness&) = default;
};

// At least two rows, every row read, and every row equal to row 0 by
// wav::CompareFormats: the merge engine's own check. A row without facts is
// never the same format as anything.
//
// `from` lets a caller that appended rows check only the new ones: rows
// 1 .. from-1 must already be known to match row 0.
Readiness CheckReadiness(std::span<const MergeRow> rows, std::size_t from = 1);

}  // namespace corvane::list
