// The merge's plan: everything checked that can be checked before a byte is
// written, and the output laid out once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "merge/continuity.h"
#include "merge/layout.h"
#include "merge/metadata_plan.h"
#include "disk/file.h"
#include "wav/markers.h"
#include "wav/recording.h"
#include "wav/wav_info.h"

namespace corvane::merge {

// When the output is a 64-bit RF64 file: only when its sizes need it, always,
// or never (such a merge is refused).
enum class Rf64Mode { kAuto, kAlways, kNever };

struct MergeRequest {
  std::vector<std::string> inputs;  // in merge order
  std::string output;
  bool replace_existing = false;  // otherwise an existing output is refused
  Rf64Mode rf64 = Rf64Mode::kAuto;
  bool join_markers = false;  // a cue point at each input's first frame, named after the file
  // A gap or overlap between neighbours' time references, or a neighbour
  // without one, refuses the merge; otherwise a gap or overlap is a warning.
  bool require_continuous = false;
  // The summary holds the published file open (MergeSummary::written), so
  // that a read-back after it finds that very file: for --verify.
  bool hold_output = false;
};

// Each input's bytes before its samples as the plan read them, hashed, so
// that the copy can tell the same file from one rewritten within a tick of
// its time stamps. Length 0: too long to keep; the copy walks it again.
struct HeaderCheck {
  std::size_t length = 0;
  std::uint64_t hash = 0;
};

// Made by PlanMerge, handed whole to RunMerge, whose writer owns it from then
// on: its inputs' open files go with it.
struct MergePlan {
  // What was asked.
  std::vector<std::string> paths;  // the inputs, in merge order, as given
  std::string output;              // symbolic links followed
  bool replace_existing = false;
  bool hold_output = false;
  // The inputs as walked. Their files past the open-file budget are closed
  // again (their size, identity and times kept); the copy reopens those.
  std::vector<wav::WavInfo> inputs;
  std::vector<disk::InputFile> files;
  std::vector<HeaderCheck> headers;
  // The first input's bext and iXML, as far as they could be read: what the
  // output's metadata starts from. Of the others only their timing is kept,
  // so that many inputs cost a few words each.
  wav::Recording first_recording;
  std::vector<Timing> timings;
  std::uint64_t data_bytes = 0;
  bool samples_known = true;                  // every input's sample count is known
  std::optional<wav::MergedMarkers> markers;  // every input's cue points, when any has some
  MetadataPlan metadata;                      // bext, MD5 and PEAK written anew
  std::vector<wav::Warning> warnings;
  // The output: its container and pieces.
  OutputLayout layout;
  std::uint64_t output_bytes = 0;  // layout.Bytes()

  OutputContainer container() const { return layout.container(); }
};

// Checks the output path (not a folder, not one of the inputs, not existing
// unless replacing), walks every input and checks its match with the first,
// merges the markers, lays the output out and decides its container, and
// checks the limits of 32 bits and of the output's file system.
wav::Result<MergePlan> PlanMerge(const MergeRequest& request);

// Checks that can be made before any input is read, in the order a person is
// asked about them: the output is not a folder and not one of the inputs.
// Tells whether something exists at the output's name.
struct OutputCheck {
  std::string resolved;  // symbolic links followed
  bool exists = false;
};
wav::Result<OutputCheck> CheckOutputPath(const std::string& output, const std::vector<std::string>& inputs);

// The refusal of an input whose format differs from the first's.
wav::Status CheckMatches(const wav::WavInfo& first, const std::string& first_path, const wav::WavInfo& other,
                    const std::string& other_path);

}  // namespace corvane::merge
