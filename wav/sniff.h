// What a file that is not RIFF/WAVE is, from its first bytes: the formats a
// user renames to .wav or mistakes for it, by their magic.
#pragma once

#include <cstddef>

#include "wav/failure.h"

namespace corvane::wav {

// `n` of the file's first bytes (12 suffice).
LooksLike SniffFormat(const unsigned char* h, std::size_t n);

}  // namespace corvane::wav
