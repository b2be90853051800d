// Joins WAV files into one: the first input's chunks and format, one data chunk
// holding every input's sample bytes in order, never decoded. The writer walks
// the plan's layout piece by piece.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "disk/file.h"
#include "merge/plan.h"
#include "wav/markers.h"
#include "wav/wav_info.h"

namespace corvane::merge {

// (bytes of samples copied so far, bytes of samples in all); called after every
// kProgressStep bytes copied (kCopySlice where blocks are shared).
using MergeProgress = std::function<void(std::uint64_t done, std::uint64_t total)>;

// Sample bytes of one input as the merge took them.
struct SampleSource {
  std::string path;
  std::uint64_t offset = 0;
  std::uint64_t count = 0;
  // The file as the merge took it: a read-back tells an input changed since
  // from a disk that lost bytes.
  std::uint64_t device = 0, inode = 0, size = 0;
  std::int64_t mtime_ns = 0, ctime_ns = 0;
};

struct MergeSummary {
  std::uint64_t data_bytes = 0;    // sample bytes in the output's data chunk
  std::uint64_t output_bytes = 0;  // length of the output file
  std::uint64_t frames = 0;        // data_bytes / block align
  std::vector<wav::Warning> warnings;  // what was left out; the merge went on
  std::uint64_t data_offset = 0;            // of the output's first sample byte
  std::vector<SampleSource> sources;        // in the order they follow one another
  // With MergeRequest::hold_output, the file published, held open: its number
  // stays its own while it is held, so that a read-back by the name tells it
  // from a file another program put there since.
  std::shared_ptr<const disk::FileHandle> written;
  // What the header says, for a read-back to check it against.
  OutputContainer container = OutputContainer::kRiff;
  std::vector<unsigned char> format_body;  // the fmt chunk's, as ChunkLayout keeps it
  std::uint64_t format_size = 0;
  wav::WavFormat format;
  std::uint64_t samples = 0;                   // per channel; in ds64 where the container has one
  std::optional<std::uint64_t> fact_samples;  // in the fact chunk, when it has one
};

// Writes the planned output in a temporary file and publishes it at the
// output's name only when it is complete; a failure or a cancel leaves the
// old file as it was. Each input is copied through the file the plan opened;
// one whose size, identity or times changed since is walked again: caught,
// not trusted. An error about an input says which one; errors about the
// output itself name no input.
wav::Result<MergeSummary> RunMerge(MergePlan plan, const MergeProgress& progress = {},
                              const std::atomic<bool>* cancel = nullptr);

// PlanMerge, then RunMerge.
wav::Result<MergeSummary> MergeWavFiles(const MergeRequest& request, const MergeProgress& progress = {},
                                   const std::atomic<bool>* cancel = nullptr);

}  // namespace corvane::merge
