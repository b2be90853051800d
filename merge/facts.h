// The facts of a file named by its path: the one place where a path is opened
// to be walked, so that the format itself opens nothing.
#pragma once

#include <string>
#include <vector>

#include "wav/markers.h"
#include "wav/wav_info.h"

namespace corvane::merge {

// One walk of the chunk headers of the file at `path`, its format checked and
// its merge bytes bounded.
wav::Result<wav::WavInfo> ReadWavInfo(const std::string& path);

// The file's markers, read from the same open file as its facts: its head is
// read once for both. Malformed marker chunks are `warnings` naming `path`.
wav::Result<wav::MarkerSet> ReadWavMarkers(const std::string& path, std::vector<wav::MergeWarning>& warnings);

}  // namespace corvane::merge
