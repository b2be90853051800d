// Why "合并" is off, in the window's words.
#pragma once

#include <QFontMetrics>
#include <QString>

#include "list/merge_list.h"


namespace corvane::ui {

// The room a line must fit: without metrics, none (the line is whole).
struct LineFit {
  const QFontMetrics* metrics = nullptr;
  int width = 0;
};

// Empty when the rows are ready to merge. Too long for `fit`, its file names
// are cut (each still told from the other), never the reason.
QString ReadinessText(const list::MergeList& rows, const LineFit& fit = {});

// The line shown instead when they are: how many files, how long together, and
// about how large the output will be.
// The seams, where the files say when they were recorded: "首尾相接", or the
// first gap or overlap; empty where that cannot be told.
QString TotalText(const list::MergeList& rows);

QString ContinuityText(const list::MergeList::Continuity& continuity);

}  // namespace corvane::ui
