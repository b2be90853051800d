// Reading a finished output back from its medium, to catch cards and sticks
// that lie about their size or lose writes.
#pragma once

#include <cstdint>
#include <string>

#include "disk/read_back.h"
#include "merge/writer.h"

namespace corvane::merge {

// How the read-back samples are compared with the inputs': block by block, or
// by one running XXH3 hash per side (the blocks are compared only to find
// where a mismatch lies).
enum class VerifyMethod { kCompare, kXxh3 };

// What a verification checked: the sample bytes compared, and where they were
// read back from (the medium, memory, or only the system's cache).
struct VerifyReport {
  std::uint64_t bytes = 0;
  disk::ReadBackSource source;
};

// Reads the output back from its medium where the system allows (else from
// its cache, and says so), checks its header against what the merge wrote
// (container, format, sizes), and compares its data chunk with the inputs'
// bytes that the merge took. An input that changed since the merge is named
// as such; a mismatch is an error saying where the first differing byte is.
// Where the summary holds the file the merge wrote, another file found at the
// name is kOutputReplaced, and nothing is read.
wav::Result<VerifyReport> VerifyOutput(const std::string& output, const MergeSummary& summary,
                                  VerifyMethod method = VerifyMethod::kCompare);

}  // namespace corvane::merge
