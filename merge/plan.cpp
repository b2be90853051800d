#include "merge/plan.h"

#include <xxhash.h>

#include <algorithm>

#include "merge/continuity.h"
#include "merge/facts.h"
#include "merge/marker_plan.h"
#include "merge/recording.h"
#include "disk/copy.h"
#include "disk/file_source.h"
#include "disk/output.h"
#include "disk/paths.h"

namespace corvane::merge {

using namespace wav;  // the format's types and helpers throughout
// What of the platform's seam the plan uses.
using disk::FileHandle;
using disk::FileSizeLimitOf;
using disk::FileSource;
using disk::FindSameEntry;
using disk::IdentifyPath;
using disk::InputsKeptOpen;
using disk::NamesWindowsDevice;
using disk::OpenInput;
using disk::PathIdentity;
using disk::ReadAt;
using disk::ResolveOutputPath;
using disk::StartReading;
namespace {

// How much of an input's start the plan reads before walking it, to keep a
// hash of the bytes before its samples for the copy to read again. Nearly
// every header fits (the corpus: 148 of 164); a longer one is walked again.
// 64 KiB would take in all but two, and cost the join of 2000 short files
// a seventh more CPU.
// The same read feeds the walk.
constexpr std::size_t kHeaderCheckMax = FileSource::kHeadBytes;

// Replacing a pipe or a device with a file is never what was meant.
Failure NotRegularOutput(const std::string& output, const PathIdentity& what) {
  const NodeKind node = what.is_fifo ? NodeKind::kPipe : what.is_socket ? NodeKind::kSocket : NodeKind::kDevice;
  return MakeError(Reason::kOutputNotRegular, output, {.node = node});
}

// NUL, CON.wav, lpt1.txt: Windows opens a device, never a file, wherever
// such a name is given; refused before any copy, also from Linux onto a
// disk that Windows reads.
Failure WindowsDeviceOutput(const std::string& output) {
  return MakeError(Reason::kWindowsDeviceName, output);
}

// The steps of the plan, in their order. Each fills in its part of the plan
// or says why the merge cannot be made.

Status CheckOutput(const MergeRequest& request, MergePlan& plan) {
  // What merges killed there left is put right first, so that the name is
  // asked for what it really holds.
  if (auto resolved = ResolveOutputPath(request.output)) {
    disk::CleanUpAfterKilledMerges(resolved.value(), request.inputs);
  }
  auto check = CheckOutputPath(request.output, request.inputs);
  if (!check) return check.error();
  if (check->exists && !request.replace_existing) {
    return MakeError(Reason::kAlreadyExists, request.output);
  }
  plan.output = check->resolved;
  plan.replace_existing = request.replace_existing;
  plan.hold_output = request.hold_output;
  return Ok();
}

// Every input opened, walked and matched with the first; the files past the
// open-file budget closed again.
Status WalkInputs(const MergeRequest& request, MergePlan& plan) {
  plan.paths = request.inputs;
  plan.files.reserve(request.inputs.size());
  plan.headers.reserve(request.inputs.size());
  plan.inputs.reserve(request.inputs.size());
  plan.timings.reserve(request.inputs.size());
  const std::size_t kept_open = InputsKeptOpen();
  // Each input's first samples are asked for while the others are walked,
  // within a bound: the copy of many short files then finds them read.
  constexpr std::uint64_t kReadAheadEach = 1ull << 20, kReadAheadAll = 128ull << 20;
  std::uint64_t read_ahead = 0;
  std::vector<unsigned char> head(kHeaderCheckMax);
  for (std::size_t i = 0; i < request.inputs.size(); ++i) {
    const std::string& path = request.inputs[i];
    auto file = OpenInput(path);
    // Read before the walk: bytes that change in between then differ from
    // the hash and are walked again, never trusted.
    std::size_t head_bytes = 0;
    if (file) {
      const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(file->size, head.size()));
      if (auto got = ReadAt(file->handle, path, 0, head.data(), want)) head_bytes = got.value();
    }
    Result<WavInfo> info =
        file ? InspectWav(FileSource(file.value(), path, {head.data(), head_bytes}), path) : Result<WavInfo>(file.error());
    if (info && i > 0) {
      if (auto ok = CheckMatches(plan.inputs[0], request.inputs[0], info.value(), path); !ok) {
        info = ok.error();
      }
    }
    if (!info) {
      Failure e = info.error();
      e.input = i;
      return e;
    }
    auto recording = ReadRecording(FileSource(file.value(), path), info->layout, path, plan.warnings);
    if (!recording) {
      Failure e = recording.error();
      e.input = i;
      return e;
    }
    plan.timings.push_back(TimingOf(info.value(), recording.value()));
    if (i == 0) plan.first_recording = std::move(recording.value());
    if (read_ahead < kReadAheadAll) {
      const std::uint64_t n = std::min({info->data_bytes, kReadAheadEach, kReadAheadAll - read_ahead});
      StartReading(file->handle, info->layout.data().body_offset(), n);
      read_ahead += n;
    }
    HeaderCheck header;
    if (const std::uint64_t samples_at = info->layout.data().body_offset(); samples_at <= head_bytes) {
      header.length = static_cast<std::size_t>(samples_at);
      header.hash = XXH3_64bits(head.data(), header.length);
    }
    plan.headers.push_back(header);
    if (i >= kept_open) file->handle = FileHandle();
    plan.files.push_back(std::move(file.value()));
    if (auto short_data = ShortDataWarning(info.value(), path)) plan.warnings.push_back(std::move(*short_data));
    plan.data_bytes += info->data_bytes;
    plan.samples_known = plan.samples_known && SampleCount(info.value()).has_value();
    plan.inputs.push_back(std::move(info.value()));
  }
  return Ok();
}

// Each seam by the neighbours' time references: a gap or an overlap is a
// warning, or with require_continuous a refusal, as is a seam nothing proves.
Status CheckContinuity(const MergeRequest& request, MergePlan& plan) {
  for (std::size_t i = 1; i < plan.inputs.size(); ++i) {
    const Timing& prev = plan.timings[i - 1];
    const Timing& next = plan.timings[i];
    const std::string& path = plan.paths[i];
    const std::string& before = plan.paths[i - 1];
    const auto delta = SeamDelta(prev, next);
    if (!delta) {
      if (!request.require_continuous) continue;
      const bool this_one = !next.time_reference;
      Failure e = MakeError(Reason::kNoTimeReference, this_one ? path : before, {.other_file = this_one ? before : path});
      e.input = this_one ? i : i - 1;
      return e;
    }
    if (*delta == 0) continue;
    if (request.require_continuous) {
      Failure e = MakeError(Reason::kNotContinuous, path, {.other_file = before, .delta = *delta, .rate = next.rate});
      e.input = i;
      return e;
    }
    const std::uint64_t count = *delta > 0 ? static_cast<std::uint64_t>(*delta) : 0 - static_cast<std::uint64_t>(*delta);
    plan.warnings.push_back({.file = path,
                             .why = *delta > 0 ? WarningWhy::kStartsAfterGap : WarningWhy::kStartsInOverlap,
                             .count = count,
                             .other_file = before,
                             .rate = next.rate});
  }
  return Ok();
}

Status MergeMarkers(const MergeRequest& request, MergePlan& plan) {
  auto markers = PlanMarkers(plan.paths, plan.inputs, request.join_markers, plan.warnings);
  if (!markers) return markers.error();
  plan.markers = std::move(markers.value());
  return Ok();
}

Status WriteAnew(const MergeRequest&, MergePlan& plan) {
  return PlanMetadata(plan.paths, plan.inputs, plan.files, plan.first_recording, plan.metadata, plan.warnings);
}

// What of the first input's chunks the output cannot carry.
Status CheckFirstChunks(const MergeRequest&, MergePlan& plan) {
  const ChunkLayout& first = plan.inputs[0].layout;
  const std::string& path = plan.paths[0];
  // Chunks past the walk's limit are not carried over; a silent loss is worse than a noisy one.
  if (first.stop == WalkStop::kChunkLimit) {
    plan.warnings.push_back({.file = path,
                             .why = WarningWhy::kChunksNotRead,
                             .count = first.file_size - first.unwalked_from,
                             .offset = first.unwalked_from});
  }
  for (std::size_t i = 0; i < first.chunks.size(); ++i) {
    const ChunkInfo& c = first.chunks[i];
    // In any container: a chunk's size field has 32 bits (no ds64 table is written).
    if (KeepsChunk(first, i, OutputShape{}) && c.size > kMax32BitSize) {
      Failure e = MakeError(Reason::kChunkTooLarge, path, {.id = DescribeId(c.id)});
      e.input = 0;
      return e;
    }
  }
  return Ok();
}

// Plain RIFF when it fits (or RF64 when asked for), laid out and counted.
Status ChooseContainer(const MergeRequest& request, MergePlan& plan) {
  const ChunkLayout& first = plan.inputs[0].layout;
  OutputShape shape{.container = OutputContainer::kRiff, .drop_fact = !plan.samples_known};
  plan.layout = LayOut(first, shape, plan.markers, plan.data_bytes, &plan.metadata);
  if (request.rf64 == Rf64Mode::kAlways || (request.rf64 == Rf64Mode::kAuto && !plan.layout.Holds())) {
    shape.container = OutputContainer::kRf64;
    shape.ds64_replaces_junk = !first.chunks.empty() && IsReservedJunk(first, 0);
    plan.layout = LayOut(first, shape, plan.markers, plan.data_bytes, &plan.metadata);
  }
  plan.output_bytes = plan.layout.Bytes();
  return CheckSizeLimit(plan.container(), request.output, plan.data_bytes, plan.output_bytes);
}

Status CheckFileSystemLimit(const MergeRequest& request, MergePlan& plan) {
  if (auto limit = FileSizeLimitOf(plan.output); limit && plan.output_bytes > limit->max_bytes) {
    return MakeError(Reason::kFileSystemFileLimit, request.output,
                     {.output_bytes = plan.output_bytes, .file_system = limit->file_system});
  }
  return Ok();
}

}  // namespace

Status CheckMatches(const WavInfo& first, const std::string& first_path, const WavInfo& other,
                    const std::string& other_path) {
  auto fields = CompareFormats(first.format, other.format);
  if (!fields.empty()) {
    return MakeError(Reason::kFormatDiffers, other_path,
                     {.other_file = first_path,
                      .fields = std::move(fields),
                      .first_format = first.format,
                      .this_format = other.format});
  }
  return Ok();
}

Result<OutputCheck> CheckOutputPath(const std::string& output, const std::vector<std::string>& inputs) {
  if (NamesWindowsDevice(output)) return WindowsDeviceOutput(output);
  // What the name leads to before links are followed by hand: a link such as
  // /dev/stdout names a pipe that no path reaches again.
  if (const auto named = IdentifyPath(output); named && !named->is_regular && !named->is_directory) {
    return NotRegularOutput(output, *named);
  }
  auto resolved = ResolveOutputPath(output);
  if (!resolved) return resolved.error();
  OutputCheck check;
  check.resolved = resolved.value();
  if (NamesWindowsDevice(check.resolved)) return WindowsDeviceOutput(output);
  const auto target = IdentifyPath(check.resolved);
  if (!target) return check;
  if (target->is_directory) {
    return MakeError(Reason::kOutputIsFolder, output);
  }
  if (!target->is_regular) return NotRegularOutput(output, *target);
  check.exists = true;
  if (const auto i = FindSameEntry(check.resolved, inputs)) {
    Failure e = MakeError(Reason::kSameAsInput, output, {.other_file = inputs[*i]});
    e.input = *i;
    return e;
  }
  return check;
}

Result<MergePlan> PlanMerge(const MergeRequest& request) {
  if (request.inputs.empty()) return MakeError(Reason::kNoInputs, "");
  MergePlan plan;
  using Step = Status (*)(const MergeRequest&, MergePlan&);
  for (Step step : {CheckOutput, WalkInputs, CheckContinuity, MergeMarkers, WriteAnew, CheckFirstChunks, ChooseContainer, CheckFileSystemLimit}) {
    if (auto ok = step(request, plan); !ok) return ok.error();
  }
  return plan;
}

}  // namespace corvane::merge
