// The tab-separated markers that `corvane-merge --cues` prints.
#pragma once

#include <string>
#include <vector>

#include "wav/markers.h"

namespace corvane::cli {

inline constexpr char kCuesHeader[] = "file\tid\tframe\tlabel\n";

// One file's rows (file, id, frame, label per cue point) and what was left
// out of its malformed marker chunks; an error when it cannot be read.
struct CueRows {
  std::string text;
  std::vector<wav::Warning> warnings;
};
wav::Result<CueRows> CueRowsOf(const std::string& path);

}  // namespace corvane::cli
