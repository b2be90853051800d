// The tab-separated markers that `corvane-merge --cues` prints.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace corvane::cli {

// A header row, then one row per cue point of each file: file, id, frame,
// label. Unreadable files and malformed marker chunks are reported on `err`.
// Returns false when a file could not be read.
bool PrintCues(std::ostream& out, std::ostream& err, const std::vector<std::string>& files);

}  // namespace corvane::cli
