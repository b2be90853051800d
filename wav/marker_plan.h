// The markers step of a merge's plan: the only one of the format's marker
// tasks that opens files.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "wav/markers.h"
#include "wav/wav_info.h"

namespace corvane::wav {

// Reads every input's markers and merges them; nullopt when no input has a
// cue or adtl chunk and no join markers are asked for (the output is then as
// without markers), and for formats whose positions are not frames.
Result<std::optional<MergedMarkers>> PlanMarkers(const std::vector<std::string>& paths,
                                                 const std::vector<WavInfo>& inputs, bool join_markers,
                                                 std::vector<MergeWarning>& warnings);

}  // namespace corvane::wav
