// The facts of a file named by its path: the one place where a path is opened
// to be walked, so that the format itself opens nothing.
#pragma once

#include <string>

#include "wav/wav_info.h"

namespace corvane::merge {

// One walk of the chunk headers of the file at `path`, its format checked and
// its merge bytes bounded.
wav::Result<wav::WavInfo> ReadWavInfo(const std::string& path);

}  // namespace corvane::merge
