// Sharing the largest input's blocks with the output where the file system
// allows (XFS, btrfs): the samples must then sit at the same offset within a
// block on both sides, which a JUNK chunk before the data arranges.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "disk/file.h"
#include "merge/plan.h"

namespace corvane::merge {

struct Sharing {
  std::size_t input = 0;
  std::uint64_t block = 0;  // 0: nothing shared
  std::uint64_t bytes = 0;  // of the input's samples in whole blocks
};

// Which input's blocks the output can share, found by trying on the empty
// output: the largest input's. `first` is the first input's file, which the
// writer holds.
Sharing FindSharing(const MergePlan& plan, const disk::FileHandle& first, const disk::FileHandle& out);

// The JUNK chunk's bytes (its header of `header` bytes included) that put the
// byte written at `samples_at` (were there no JUNK) at `want`'s offset within a block.
std::uint64_t AlignmentBytes(std::uint64_t samples_at, std::uint64_t want, std::uint64_t block,
                             std::uint64_t header);

// An input's samples at `offset`, written at `at`: a head that is copied, a
// middle of whole blocks that is shared, and a tail that is copied. Empty
// where they do not line up, or are shorter than a block: then all is copied.
struct SampleRuns {
  std::uint64_t head = 0, middle = 0, tail = 0;
};
std::optional<SampleRuns> SplitForSharing(std::uint64_t at, std::uint64_t offset, std::uint64_t count,
                                          std::uint64_t block);

}  // namespace corvane::merge
