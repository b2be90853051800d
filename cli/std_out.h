// Everything corvane-merge prints on standard output goes through here, so
// that a write that fails (a full disk, a closed descriptor) is not lost.
#pragma once

#include <string_view>

namespace corvane::cli {

// Writes all of `text`; after the first failure nothing more is written.
void WriteOut(std::string_view text);

// Closes standard output: the errno of the first failed write or of the
// close, or 0. A descriptor that was closed from the start and never written
// to is not a failure.
int CloseOut();

}  // namespace corvane::cli
