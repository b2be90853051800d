// The markers step of a merge's plan: the only one of the format's marker
// tasks that opens files.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "wav/markers.h"
#include "wav/wav_info.h"

namespace corvane::merge {

// Reads every input's markers and merges them; nullopt when no input has a
// cue or adtl chunk and no join markers are asked for (the output is then as
// without markers), and for formats whose positions are not frames.
wav::Result<std::optional<wav::MergedMarkers>> PlanMarkers(const std::vector<std::string>& paths,
                                                 const std::vector<wav::WavInfo>& inputs, bool join_markers,
                                                 std::vector<wav::Warning>& warnings);

}  // namespace corvane::merge
