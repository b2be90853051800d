// The facts of a file named by its path: the one place where a path is opened
// to be walked, so that the format itself opens nothing.
#pragma once

#include <optional>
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
wav::Result<wav::MarkerSet> ReadWavMarkers(const std::string& path, std::vector<wav::Warning>& warnings);

// What an input gives short of its header's word: no audio at all, or fewer
// bytes than it claims (kInputNoAudio, kInputCutShort, naming `path`). Said
// where the file is listed and in every merge that takes it.
std::optional<wav::Warning> ShortDataWarning(const wav::WavInfo& info, const std::string& path);

}  // namespace corvane::merge
