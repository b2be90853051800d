// Reading a finished output back from the disk, to catch cards and sticks that
// lie about their size or lose writes.
#pragma once

#include <cstdint>
#include <string>

#include "wav/merge_engine.h"

namespace corvane::wav {

// How the read-back samples are compared with the inputs': block by block, or
// by one running XXH3 hash per side (the blocks are compared only to find
// where a mismatch lies).
enum class VerifyMethod { kCompare, kXxh3 };

// Drops the output from the page cache, walks it again, and compares its data
// chunk with the inputs' bytes that the merge took. Gives the bytes checked; a
// mismatch is an error saying where the first differing byte is.
Result<std::uint64_t> VerifyOutput(const std::string& output, const MergeSummary& summary,
                                   VerifyMethod method = VerifyMethod::kCompare);

}  // namespace corvane::wav
