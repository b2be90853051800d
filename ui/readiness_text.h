// Why "合并" is off, in the window's words.
#pragma once

#include <QString>

namespace corvane::list {
class MergeList;
}

namespace corvane::ui {

// Empty when the rows are ready to merge.
QString ReadinessText(const list::MergeList& rows);

// The line shown instead when they are: how many files, how long together, and
// about how large the output will be.
QString TotalText(const list::MergeList& rows);

}  // namespace corvane::ui
