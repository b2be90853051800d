// Joins WAV files into one: the first input's chunks and format, one data chunk
// holding every input's sample bytes in order, never decoded.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "disk/copy.h"
#include "disk/file.h"
#include "disk/output.h"
#include "wav/markers.h"
#include "wav/wav_info.h"

namespace corvane::wav {

// (bytes of samples copied so far, bytes of samples in all); called after every
// kProgressStep bytes copied (kCopySlice where blocks are shared).
using MergeProgress = std::function<void(std::uint64_t done, std::uint64_t total)>;

// When the output is a 64-bit RF64 file: only when its sizes need it, always,
// or never (such a merge is refused).
enum class Rf64Mode { kAuto, kAlways, kNever };

struct MergeRequest {
  std::vector<std::string> inputs;  // in merge order
  std::string output;
  bool replace_existing = false;  // otherwise an existing output is refused
  Rf64Mode rf64 = Rf64Mode::kAuto;
  bool join_markers = false;  // a cue point at each input's first frame, named after the file
};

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
  std::vector<MergeWarning> warnings;  // what was left out; the merge went on
  std::uint64_t data_offset = 0;       // of the output's first sample byte
  std::vector<SampleSource> sources;   // in the order they follow one another
  // What the header says, for a read-back to check it against.
  bool rf64 = false;
  std::vector<unsigned char> format_body;  // the fmt chunk's, as ChunkLayout keeps it
  std::uint64_t format_size = 0;
  WavFormat format;
  std::uint64_t samples = 0;                   // per channel; in ds64 when rf64
  std::optional<std::uint64_t> fact_samples;  // in the fact chunk, when it has one
};

// The inputs as the plan opened and walked them: their paths and files, the
// files past the open-file budget closed again (their size, identity and
// times kept). The copy takes the open ones and reopens the others.
struct PlannedFiles {
  std::vector<std::string> paths;
  std::vector<disk::InputFile> files;
  // Each input's bytes before its samples as the plan read them, hashed, so
  // that the copy can tell the same file from one rewritten within a tick of
  // its time stamps. Length 0: too long to keep; the copy walks it again.
  struct Header {
    std::size_t length = 0;
    std::uint64_t hash = 0;
  };
  std::vector<Header> headers;
};

// Checks everything that can be checked before a byte is written: the output
// path (not a folder, not one of the inputs, not existing unless replacing),
// every input's facts, their match with the first, and the 32-bit size limit.
struct MergePlan {
  std::string output;  // symbolic links followed
  std::vector<WavInfo> inputs;
  std::uint64_t data_bytes = 0;
  std::uint64_t output_bytes = 0;
  bool rf64 = false;                // the output needs 64-bit sizes
  bool ds64_replaces_junk = false;  // the first file reserved room for ds64
  bool samples_known = true;        // every input's sample count is known
  std::optional<MergedMarkers> markers;  // every input's cue points, when any has some
  std::vector<MergeWarning> warnings;
  std::shared_ptr<PlannedFiles> files;
};
Result<MergePlan> PlanMerge(const MergeRequest& request);

// The output while it is being built. The three steps run in this order:
// CreateOutput once, AppendData for each further input, FinaliseOutput once.
// Each input is copied through the file the plan opened; one whose size,
// identity or times changed since is walked again: caught, not trusted. Until FinaliseOutput succeeds nothing is visible
// at the output's name; a failure at any step leaves the old file as it was.
class MergeOutput {
 public:
  MergeOutput(const MergePlan& plan, bool replace_existing, MergeProgress progress,
              const std::atomic<bool>* cancel);

  Status CreateOutput(const std::string& first_input);
  Status AppendData(const std::string& input);
  Result<MergeSummary> FinaliseOutput();

 private:
  // Input i's file and facts: the plan's, or walked again when it changed.
  // Its header is read again whatever its time stamps say.
  Result<disk::InputFile> TakeInput(std::size_t i, const std::string& path, WavInfo& info);
  Status Copy(const disk::FileHandle& in, const std::string& in_path, std::uint64_t offset,
              std::uint64_t count, bool counts_as_progress, bool share = false);
  // An input's samples; where they line up with the output's blocks, as a
  // head, a middle of whole blocks that is shared, and a tail.
  Status CopySamples(const disk::FileHandle& in, const std::string& in_path, std::uint64_t offset,
                     std::uint64_t count);
  // Which input's blocks the output can share, found by trying; returns the
  // bytes that will be shared.
  std::uint64_t FindSharing();
  // The JUNK chunk that puts the shared input's samples at their offset
  // within a block; none where nothing is shared.
  Status WriteAlignment();
  Status WriteChunk(const ChunkInfo& chunk);
  // The first file's chunk i, or the merged markers in place of its cue or adtl chunk.
  Status WriteKept(std::size_t i);
  Status ReserveMarkerChunk(const FourCC& id, std::uint64_t body_size, std::optional<std::uint64_t>& body_pos);
  Status WriteMarkers();
  Status CheckCancel() const;
  // True when input i's header holds the bytes the plan walked.
  bool HeaderAsPlanned(std::size_t i, const disk::InputFile& file, const std::string& path);

  const MergePlan& plan_;
  bool replace_existing_;
  MergeProgress progress_;
  const std::atomic<bool>* cancel_;

  std::optional<disk::PendingOutput> out_;
  disk::InputFile first_;  // kept open: its trailing chunks are copied last
  std::string first_path_;
  WavInfo first_info_;
  disk::CopyBuffer buffer_;
  std::uint64_t write_pos_ = 0;
  std::uint64_t writeback_from_ = 0;  // the output's bytes before it are on their way to disk
  std::size_t next_input_ = 0;
  std::size_t share_input_ = 0;
  std::uint64_t share_block_ = 0;  // 0: nothing shared
  std::uint64_t data_header_pos_ = 0;
  std::uint64_t ds64_pos_ = 0;
  std::uint64_t data_bytes_ = 0;
  std::optional<std::uint64_t> fact_pos_;  // body of the output's fact chunk
  std::uint64_t fact_sum_ = 0;             // for block-compressed formats
  std::optional<std::uint64_t> cue_pos_;   // body of the output's merged cue chunk
  std::optional<std::uint64_t> adtl_pos_;  // body of its merged LIST adtl
  std::vector<std::uint64_t> input_starts_, input_frames_;  // in output frames
  std::vector<SampleSource> sources_;
};

// Checks that can be made before any input is read, in the order a person is
// asked about them: the output is not a folder and not one of the inputs.
// Tells whether something exists at the output's name.
struct OutputCheck {
  std::string resolved;  // symbolic links followed
  bool exists = false;
};
Result<OutputCheck> CheckOutputPath(const std::string& output, const std::vector<std::string>& inputs);

// The three steps over a plan, and the atomic replace. An error about an input
// says which one; errors of CreateOutput or FinaliseOutput that concern the
// output itself name no input.
Result<MergeSummary> RunMerge(const MergePlan& plan, const MergeRequest& request,
                              const MergeProgress& progress = {},
                              const std::atomic<bool>* cancel = nullptr);

// PlanMerge, then RunMerge.
Result<MergeSummary> MergeWavFiles(const MergeRequest& request, const MergeProgress& progress = {},
                                   const std::atomic<bool>* cancel = nullptr);

}  // namespace corvane::wav
