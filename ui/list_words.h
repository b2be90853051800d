// The list's words in the window's language: its column headers, and what a
// cell says when its file cannot tell.
#pragma once

#include <QString>

#include "list/merge_list.h"

namespace corvane::ui {

list::MergeList::ShownWords ListWords();

// A length or time the file does not tell: "—".
QString UnknownText();

}  // namespace corvane::ui
