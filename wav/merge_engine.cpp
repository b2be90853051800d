#include "wav/merge_engine.h"

#include <xxhash.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "disk/file_source.h"
#include "disk/paths.h"
#include "disk/copy.h"
#include "disk/output.h"

namespace corvane::wav {

// The engine's disk, until the engine moves to merge/.
using disk::CopyBuffer;
using disk::FileHandle;
using disk::FileSource;
using disk::InputFile;
using disk::OpenInput;
using disk::ReadAt;
using disk::CopyRange;
using disk::FileNameOf;
using disk::FileSizeLimitOf;
using disk::FindSameEntry;
using disk::IdentifyPath;
using disk::InputsKeptOpen;
using disk::kCopySlice;
using disk::kProgressStep;
using disk::NamesWindowsDevice;
using disk::PathIdentity;
using disk::PendingOutput;
using disk::ResolveOutputPath;
using disk::Restat;
using disk::SameState;
using disk::SharedBlockSize;
using disk::ShareRange;
using disk::StartReading;
using disk::StartWriteback;

namespace {

// Writeback of the output starts at whole MiBs of it, once 16 MiB are ready:
// its own step, not the progress step, so that more frequent progress does
// not split the disk's requests.
constexpr std::uint64_t kWritebackAlign = 1ull << 20;
constexpr std::uint64_t kWritebackStep = 16ull << 20;

std::uint64_t Padded(std::uint64_t size) { return size + (size & 1); }

// How much of an input's start the plan reads before walking it, to keep a
// hash of the bytes before its samples for TakeInput to read again. Nearly
// every header fits (the corpus: 148 of 164); a longer one is walked again.
// 64 KiB would take in all but two, and cost the join of 2000 short files
// a seventh more CPU.
constexpr std::size_t kHeaderCheckMax = 4u << 10;

// The output's container: plain RIFF while its sizes fit 32 bits, else RF64
// (EBU Tech 3306) with a ds64 chunk right after the header. A 28-byte JUNK
// chunk at the front of the first file was reserved for exactly that ds64.
struct OutputShape {
  bool rf64 = false;
  bool ds64_replaces_junk = false;
  bool drop_fact = false;  // some input's sample count is unknown
};

bool IsReservedJunk(const ChunkLayout& layout, std::size_t i) {
  const ChunkInfo& c = layout.chunks[i];
  return i == 0 && IsId(c.id, "JUNK") && c.size == kDs64MinSize;
}

// Which of the first input's chunks the output carries, besides the data chunk.
// Chunks cut off by the end of the file and garbage ids would make the output
// unwalkable; a second data chunk would split the samples; PEAK holds the
// first file's peaks only and would lie about the whole; ds64 is the output's
// own to write.
bool KeepChunk(const ChunkLayout& layout, std::size_t i, const OutputShape& shape) {
  const ChunkInfo& c = layout.chunks[i];
  if (i == layout.data_index) return false;
  if (c.cut_off) return false;
  if (shape.ds64_replaces_junk && IsReservedJunk(layout, i)) return false;
  // Only the fmt chunk whose facts were checked (the last before the data):
  // readers take the first, and an earlier one would describe other samples.
  if (i < layout.data_index && IsFormatId(c.id)) return i == layout.format_index;  // whatever its fourth byte
  // A wrong count is worse than none.
  if (shape.drop_fact && IsId(c.id, "fact")) return false;
  if (!IsPrintableId(c.id)) return false;
  if (IsDataId(c.id) || IsId(c.id, "PEAK") || IsId(c.id, "ds64")) return false;
  return true;
}

// Which of the merged marker chunks takes the place of the first file's chunk.
enum class MarkerSlot { kNone, kCue, kAdtl, kDrop };

MarkerSlot SlotOf(const ChunkInfo& c, const std::optional<MergedMarkers>& markers) {
  if (!markers) return MarkerSlot::kNone;
  if (markers->first_cue_offset == c.offset) return MarkerSlot::kCue;
  if (markers->first_adtl_offset == c.offset) return MarkerSlot::kAdtl;
  // A second cue chunk would contradict the merged one.
  if (IsId(c.id, "cue ")) return MarkerSlot::kDrop;
  return MarkerSlot::kNone;
}

std::uint64_t OutputBytes(const ChunkLayout& first, std::uint64_t data_bytes, const OutputShape& shape,
                          const std::optional<MergedMarkers>& markers) {
  std::uint64_t total = kRiffHeaderSize + kChunkHeaderSize + Padded(data_bytes);
  if (shape.rf64) total += kChunkHeaderSize + kDs64MinSize;
  for (std::size_t i = 0; i < first.chunks.size(); ++i) {
    if (KeepChunk(first, i, shape) && SlotOf(first.chunks[i], markers) == MarkerSlot::kNone) {
      total += kChunkHeaderSize + Padded(first.chunks[i].size);
    }
  }
  // The merged chunks, in the first file's places or after everything else.
  if (markers && markers->writes_cue()) total += kChunkHeaderSize + Padded(markers->cue_body_size());
  if (markers && markers->writes_adtl()) total += kChunkHeaderSize + Padded(markers->adtl_body_size());
  return total;
}

bool Fits32(std::uint64_t data_bytes, std::uint64_t output_bytes) {
  return data_bytes <= kMax32BitSize && output_bytes - 8 <= kMax32BitSize;
}

Status CheckSizeLimit(const std::string& output, std::uint64_t data_bytes, std::uint64_t output_bytes) {
  if (!Fits32(data_bytes, output_bytes)) {
    return MakeError(WavErrc::kTooLarge, output,
                     "would be " + std::to_string(output_bytes) + " bytes with " +
                         std::to_string(data_bytes) +
                         " bytes of samples; a plain WAV file holds at most 4 GiB (4294967295 bytes)",
                     {.why = WavWhy::kOutputTooLarge, .n1 = output_bytes});
  }
  return Ok();
}

OutputShape ShapeOf(const MergePlan& plan) {
  return {plan.rf64, plan.ds64_replaces_junk, !plan.samples_known};
}

Status CheckMatches(const WavInfo& first, const std::string& first_path, const WavInfo& other,
                    const std::string& other_path) {
  if (auto diff = CompareFormats(first.format, other.format)) {
    return MakeError(WavErrc::kFormatMismatch, other_path,
                     "differs from the first file (" + first_path + ") in " + FieldName(diff->field) + ": " +
                         diff->other_value + " here, " + diff->first_value + " there",
                     {.why = WavWhy::kFormatDiffers,
                      .n1 = static_cast<std::uint64_t>(diff->field),
                      .s1 = diff->first_value,
                      .s2 = diff->other_value});
  }
  return Ok();
}

SampleSource Source(const std::string& path, const InputFile& file, std::uint64_t offset, std::uint64_t count) {
  return {path, offset, count, file.device, file.inode, file.size, file.mtime_ns, file.ctime_ns};
}

// Replacing a pipe or a device with a file is never what was meant.
WavError NotRegularOutput(const std::string& output, const PathIdentity& what) {
  const char* kind = what.is_fifo ? "a pipe" : what.is_socket ? "a socket" : "a device";
  return MakeError(WavErrc::kOutputInvalid, output,
                   std::string("is ") + kind +
                       ", not a regular file; a pipe, socket or device is refused as output",
                   {WavWhy::kNotRegular});
}

// NUL, CON.wav, lpt1.txt: Windows opens a device, never a file, wherever
// such a name is given; refused before any copy, also from Linux onto a
// disk that Windows reads.
WavError WindowsDeviceOutput(const std::string& output) {
  return MakeError(WavErrc::kOutputInvalid, output,
                   "cannot be created: Windows takes this name for a device (CON, PRN, AUX, NUL, COM0 to COM9, "
                   "LPT0 to LPT9, CONIN$, CONOUT$, whatever the case and the extension)",
                   {WavWhy::kNameRefused});
}

// "1.2 GB": what a person compares with a card's label.
std::string RoundBytes(std::uint64_t n) {
  static constexpr const char* kUnits[] = {"bytes", "kB", "MB", "GB", "TB", "PB", "EB"};
  double v = static_cast<double>(n);
  std::size_t u = 0;
  while (v >= 1000 && u + 1 < std::size(kUnits)) v /= 1000, ++u;
  char s[32];
  std::snprintf(s, sizeof s, u == 0 ? "%.0f %s" : "%.1f %s", v, kUnits[u]);
  return s;
}

// A write into the open output that the system refuses is a full disk far
// more often than anything else: fusefat says EPERM there, and where it
// gives no free-space figures the check before the merge could not tell.
WavError DiskMayBeFull(WavError e, const MergePlan& plan) {
  const int err = e.detail.sys_errno;
  const bool write = e.detail.why == WavWhy::kWriteFailed || e.detail.why == WavWhy::kCopyFailed;
#ifdef EDQUOT
  const bool over_quota = err == EDQUOT;
#else  // Windows: a quota reads as a full disk (ERROR_DISK_FULL)
  const bool over_quota = false;
#endif
  const bool full = err == ENOSPC || over_quota || (err == EPERM && write);
  if (e.code != WavErrc::kWriteFailed || !full ||
      !(write || e.detail.why == WavWhy::kFlushFailed || e.detail.why == WavWhy::kNothingWritten)) {
    return e;
  }
  const auto old = IdentifyPath(plan.output);
  const std::uint64_t old_bytes = old && old->is_regular ? old->size : 0;
  std::string reason = e.reason + "; the disk may be full: the output needs " +
                       std::to_string(plan.output_bytes) + " bytes (" + RoundBytes(plan.output_bytes) + ")";
  if (old_bytes) {
    reason += ", and the old file (" + RoundBytes(old_bytes) +
              ") stays until the new one is complete, so both must fit";
  }
  return MakeError(WavErrc::kWriteFailed, e.file, reason,
                   {.why = WavWhy::kDiskMayBeFull, .sys_errno = err, .n1 = plan.output_bytes, .n2 = old_bytes});
}

}  // namespace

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
    return MakeError(WavErrc::kOutputInvalid, output, "is a folder, not a file", {WavWhy::kIsFolder});
  }
  if (!target->is_regular) return NotRegularOutput(output, *target);
  check.exists = true;
  if (const auto i = FindSameEntry(check.resolved, inputs)) {
    WavError e = MakeError(WavErrc::kOutputInvalid, output,
                           "is the same file as input " + std::to_string(*i + 1) + " (" + inputs[*i] +
                               "); the output cannot replace one of its inputs",
                           {WavWhy::kSameAsInput});
    e.input = *i;
    return e;
  }
  return check;
}

Result<MergePlan> PlanMerge(const MergeRequest& request) {
  if (request.inputs.empty()) return MakeError(WavErrc::kNoData, "", "there are no files to merge", {WavWhy::kNoInputs});
  auto check = CheckOutputPath(request.output, request.inputs);
  if (!check) return check.error();
  if (check->exists && !request.replace_existing) {
    return MakeError(WavErrc::kOutputExists, request.output, "already exists", {WavWhy::kAlreadyExists});
  }
  MergePlan plan;
  plan.output = check->resolved;
  plan.files = std::make_shared<PlannedFiles>();
  plan.files->paths = request.inputs;
  plan.files->files.reserve(request.inputs.size());
  const std::size_t kept_open = InputsKeptOpen();
  // Each input's first samples are asked for while the others are walked,
  // within a bound: the copy of many short files then finds them read.
  constexpr std::uint64_t kReadAheadEach = 1ull << 20, kReadAheadAll = 128ull << 20;
  std::uint64_t read_ahead = 0;
  std::vector<unsigned char> head(kHeaderCheckMax);
  plan.files->headers.reserve(request.inputs.size());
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
    Result<WavInfo> info = file ? InspectWav(FileSource(file.value(), path), path) : Result<WavInfo>(file.error());
    if (info && i > 0) {
      if (auto ok = CheckMatches(plan.inputs[0], request.inputs[0], info.value(), path); !ok) {
        info = ok.error();
      }
    }
    if (!info) {
      WavError e = info.error();
      e.input = i;
      return e;
    }
    if (read_ahead < kReadAheadAll) {
      const std::uint64_t n = std::min({info->data_bytes, kReadAheadEach, kReadAheadAll - read_ahead});
      StartReading(file->handle, info->layout.data().body_offset(), n);
      read_ahead += n;
    }
    PlannedFiles::Header header;
    if (const std::uint64_t samples_at = info->layout.data().body_offset(); samples_at <= head_bytes) {
      header.length = static_cast<std::size_t>(samples_at);
      header.hash = XXH3_64bits(head.data(), header.length);
    }
    plan.files->headers.push_back(header);
    if (i >= kept_open) file->handle = FileHandle();
    plan.files->files.push_back(std::move(file.value()));
    plan.data_bytes += info->data_bytes;
    plan.samples_known = plan.samples_known && SampleCount(info.value()).has_value();
    plan.inputs.push_back(std::move(info.value()));
  }
  auto markers = PlanMarkers(request.inputs, plan.inputs, request.join_markers, plan.warnings);
  if (!markers) return markers.error();
  plan.markers = std::move(markers.value());
  const ChunkLayout& first = plan.inputs[0].layout;
  // Chunks past the walk's limit are not carried over; a silent loss is worse than a noisy one.
  if (first.stop == WalkStop::kChunkLimit) {
    plan.warnings.push_back({request.inputs[0],
                             "has more than " + std::to_string(kMaxChunks) + " chunks; the " +
                                 std::to_string(first.file_size - first.unwalked_from) + " bytes after offset " +
                                 std::to_string(first.unwalked_from) +
                                 " are not read, and chunks there are not carried over",
                             WarningWhy::kChunksNotRead, first.unwalked_from,
                             first.file_size - first.unwalked_from});
  }
  for (std::size_t i = 0; i < first.chunks.size(); ++i) {
    const ChunkInfo& c = first.chunks[i];
    if (KeepChunk(first, i, {true, false}) && c.size > kMax32BitSize) {
      WavError e = MakeError(WavErrc::kTooLarge, request.inputs[0],
                             "has a \"" + DescribeId(c.id) + "\" chunk larger than 4 GiB, which cannot be carried over",
                             {.why = WavWhy::kChunkTooLarge, .s1 = DescribeId(c.id)});
      e.input = 0;
      return e;
    }
  }
  const std::uint64_t plain_bytes = OutputBytes(first, plan.data_bytes, {false, false, !plan.samples_known}, plan.markers);
  plan.rf64 = request.rf64 == Rf64Mode::kAlways ||
              (request.rf64 == Rf64Mode::kAuto && !Fits32(plan.data_bytes, plain_bytes));
  plan.ds64_replaces_junk = plan.rf64 && !first.chunks.empty() && IsReservedJunk(first, 0);
  plan.output_bytes = OutputBytes(first, plan.data_bytes, ShapeOf(plan), plan.markers);
  if (!plan.rf64) {
    if (auto ok = CheckSizeLimit(request.output, plan.data_bytes, plan.output_bytes); !ok) return ok.error();
  }
  if (auto limit = FileSizeLimitOf(plan.output); limit && plan.output_bytes > limit->max_bytes) {
    return MakeError(WavErrc::kFileSystemLimit, request.output,
                     "would be " + std::to_string(plan.output_bytes) + " bytes; the file system of the output (" +
                         limit->file_system + ") cannot hold files of 4 GiB or more",
                     {.why = WavWhy::kFileSystemFileLimit, .n1 = plan.output_bytes, .s1 = limit->file_system});
  }
  return plan;
}

MergeOutput::MergeOutput(const MergePlan& plan, bool replace_existing, MergeProgress progress,
                         const std::atomic<bool>* cancel)
    : plan_(plan), replace_existing_(replace_existing), progress_(std::move(progress)), cancel_(cancel) {}

Status MergeOutput::CheckCancel() const {
  if (cancel_ && cancel_->load(std::memory_order_relaxed)) {
    return MakeError(WavErrc::kCancelled, "", "the merge was cancelled", {WavWhy::kCancelled});
  }
  return Ok();
}

Result<InputFile> MergeOutput::TakeInput(std::size_t i, const std::string& path, WavInfo& info) {
  PlannedFiles* planned = plan_.files.get();
  const bool known = planned && i < planned->files.size() && i < plan_.inputs.size() && planned->paths[i] == path;
  InputFile file;
  if (known && planned->files[i].handle.is_open()) {
    file.handle = std::move(planned->files[i].handle);
    if (auto ok = Restat(file, path); !ok) return ok.error();
  } else {
    auto opened = OpenInput(path);
    if (!opened) return opened.error();
    file = std::move(opened.value());
  }
  if (known && SameState(planned->files[i], file) && HeaderAsPlanned(i, file, path)) {
    info = plan_.inputs[i];
    return file;
  }
  auto walked = InspectWav(FileSource(file, path), path);
  if (!walked) return walked.error();
  info = std::move(walked.value());
  return file;
}

bool MergeOutput::HeaderAsPlanned(std::size_t i, const InputFile& file, const std::string& path) {
  const PlannedFiles* planned = plan_.files.get();
  if (!planned || i >= planned->headers.size()) return false;
  const PlannedFiles::Header& header = planned->headers[i];
  if (header.length == 0 || header.length > buffer_.size()) return false;
  auto got = ReadAt(file.handle, path, 0, buffer_.data(), header.length);
  return got && got.value() == header.length && XXH3_64bits(buffer_.data(), header.length) == header.hash;
}

Status MergeOutput::Copy(const FileHandle& in, const std::string& in_path, std::uint64_t offset,
                         std::uint64_t count, bool counts_as_progress, bool share) {
  std::uint64_t copied = 0;
  auto on_slice = [&](std::uint64_t n) {
    copied += n;
    // Writeback per stretch of output, not per input: thousands of short
    // inputs would otherwise ask for it thousands of times.
    // Ranges end on a MiB: one that ends inside a page sends that page twice,
    // and splits the disk's requests at odd places.
    const std::uint64_t ready = (write_pos_ + copied) / kWritebackAlign * kWritebackAlign;
    if (ready >= writeback_from_ + kWritebackStep) {
      StartWriteback(out_->file(), writeback_from_, ready - writeback_from_);
      writeback_from_ = ready;
    }
    if (counts_as_progress && progress_) progress_(data_bytes_ + copied, plan_.data_bytes);
    return !(cancel_ && cancel_->load(std::memory_order_relaxed));
  };
  auto ok = share ? ShareRange(in, in_path, offset, out_->file(), out_->target(), write_pos_, count, buffer_,
                               on_slice)
                  : CopyRange(in, in_path, offset, out_->file(), out_->target(), write_pos_, count, buffer_,
                              on_slice);
  if (!ok) return ok;
  write_pos_ += count;
  return Ok();
}

Status MergeOutput::CopySamples(const FileHandle& in, const std::string& in_path, std::uint64_t offset,
                                std::uint64_t count) {
  const std::uint64_t block = share_block_;
  // The JUNK chunk lines up the largest input; any other that happens to line
  // up too is shared as well. One that changed since the plan may no longer
  // line up: then it is copied.
  if (block == 0 || write_pos_ % block != offset % block || count < block) {
    return Copy(in, in_path, offset, count, true);
  }
  const std::uint64_t head = std::min(count, (block - offset % block) % block);
  const std::uint64_t middle = (count - head) / block * block;
  if (auto ok = Copy(in, in_path, offset, head, true); !ok) return ok;
  if (auto ok = Copy(in, in_path, offset + head, middle, true, true); !ok) return ok;
  return Copy(in, in_path, offset + head + middle, count - head - middle, true);
}

std::uint64_t MergeOutput::FindSharing() {
  const PlannedFiles* planned = plan_.files.get();
  if (!planned || planned->files.size() != plan_.inputs.size()) return 0;
  std::size_t largest = 0;
  for (std::size_t i = 1; i < plan_.inputs.size(); ++i) {
    if (plan_.inputs[i].data_bytes > plan_.inputs[largest].data_bytes) largest = i;
  }
  const WavInfo& info = plan_.inputs[largest];
  const std::uint64_t from = info.layout.data().body_offset();
  const FileHandle* in = largest == 0 ? &first_.handle : &planned->files[largest].handle;
  InputFile reopened;
  if (!in->is_open()) {
    auto file = OpenInput(planned->paths[largest]);
    if (!file) return 0;  // the copy will say why
    reopened = std::move(file.value());
    in = &reopened.handle;
  }
  const std::uint64_t block = SharedBlockSize(*in, from, info.data_bytes, out_->file());
  if (block == 0) return 0;
  share_input_ = largest;
  share_block_ = block;
  const std::uint64_t start = (from + block - 1) / block * block;
  return (from + info.data_bytes) / block * block - start;
}

Status MergeOutput::WriteAlignment() {
  if (share_block_ == 0) return Ok();
  const std::uint64_t block = share_block_;
  std::uint64_t before = 0;
  for (std::size_t i = 0; i < share_input_; ++i) before += plan_.inputs[i].data_bytes;
  const std::uint64_t samples_at = write_pos_ + kChunkHeaderSize + before;
  const std::uint64_t want = plan_.inputs[share_input_].layout.data().body_offset();
  std::uint64_t junk = (want % block + block - samples_at % block) % block;
  if (junk < kChunkHeaderSize) junk += block;
  // A chunk takes an even number of bytes; and a plain file must stay within 32 bits.
  if (junk % 2 != 0 || (!plan_.rf64 && !Fits32(plan_.data_bytes, plan_.output_bytes + junk))) {
    share_block_ = 0;
    return Ok();
  }
  std::vector<unsigned char> bytes(static_cast<std::size_t>(junk), 0);
  std::copy_n("JUNK", 4, bytes.begin());
  WriteLe32(bytes.data() + 4, static_cast<std::uint32_t>(junk - kChunkHeaderSize));
  if (auto ok = WriteAt(out_->file(), out_->target(), write_pos_, bytes.data(), bytes.size()); !ok) return ok;
  write_pos_ += junk;
  return Ok();
}

Status MergeOutput::WriteChunk(const ChunkInfo& chunk) {
  unsigned char h[kChunkHeaderSize];
  std::copy(chunk.id.begin(), chunk.id.end(), h);
  // A format chunk found by its first three bytes is written as every reader
  // expects it: "fmt ".
  if (IsFormatId(chunk.id) && chunk.offset < first_info_.data_offset) h[3] = ' ';
  WriteLe32(h + 4, static_cast<std::uint32_t>(chunk.size));
  if (auto ok = WriteAt(out_->file(), out_->target(), write_pos_, h, sizeof h); !ok) return ok;
  write_pos_ += sizeof h;
  if (IsId(chunk.id, "fact") && chunk.size >= 4 && !fact_pos_) fact_pos_ = write_pos_;
  if (auto ok = Copy(first_.handle, first_path_, chunk.body_offset(), chunk.size, false); !ok) return ok;
  if (chunk.size & 1) {
    // The RIFF pad byte, also where the first file's writer left it out.
    const unsigned char zero = 0;
    if (auto ok = WriteAt(out_->file(), out_->target(), write_pos_, &zero, 1); !ok) return ok;
    ++write_pos_;
  }
  return Ok();
}

Status MergeOutput::WriteKept(std::size_t i) {
  const ChunkInfo& c = first_info_.layout.chunks[i];
  const auto& markers = plan_.markers;
  switch (SlotOf(c, markers)) {
    case MarkerSlot::kNone: return WriteChunk(c);
    case MarkerSlot::kCue:
      return markers->writes_cue() ? ReserveMarkerChunk(c.id, markers->cue_body_size(), cue_pos_) : Ok();
    case MarkerSlot::kAdtl:
      // "LIST" whatever the first file wrote: libsndfile reads no labels from a "list" chunk.
      return markers->writes_adtl() ? ReserveMarkerChunk({'L', 'I', 'S', 'T'}, markers->adtl_body_size(), adtl_pos_)
                                    : Ok();
    case MarkerSlot::kDrop: return Ok();
  }
  return Ok();
}

// Room for a marker chunk; its body is written once every input's frames are known.
Status MergeOutput::ReserveMarkerChunk(const FourCC& id, std::uint64_t body_size,
                                       std::optional<std::uint64_t>& body_pos) {
  std::vector<unsigned char> bytes(kChunkHeaderSize + static_cast<std::size_t>(Padded(body_size)), 0);
  std::copy(id.begin(), id.end(), bytes.begin());
  WriteLe32(bytes.data() + 4, static_cast<std::uint32_t>(body_size));
  if (auto ok = WriteAt(out_->file(), out_->target(), write_pos_, bytes.data(), bytes.size()); !ok) return ok;
  body_pos = write_pos_ + kChunkHeaderSize;
  write_pos_ += bytes.size();
  return Ok();
}

Status MergeOutput::WriteMarkers() {
  const auto& markers = plan_.markers;
  if (!markers) return Ok();
  if (cue_pos_) {
    const auto body = markers->CueBody(input_starts_, input_frames_);
    if (auto ok = WriteAt(out_->file(), out_->target(), *cue_pos_, body.data(), body.size()); !ok) return ok;
  }
  if (adtl_pos_) {
    const auto body = markers->AdtlBody();
    if (auto ok = WriteAt(out_->file(), out_->target(), *adtl_pos_, body.data(), body.size()); !ok) return ok;
  }
  return Ok();
}

Status MergeOutput::CreateOutput(const std::string& first_input) {
  if (auto ok = CheckCancel(); !ok) return ok;
  WavInfo info;
  auto file = TakeInput(0, first_input, info);
  if (!file) return file.error();
  next_input_ = 1;
  if (auto ok = CheckMatches(plan_.inputs[0], first_input, info, first_input); !ok) {
    return MakeError(WavErrc::kInputChanged, first_input, "changed since it was checked: " + ok.error().reason,
                     {WavWhy::kChangedSinceChecked});
  }
  first_ = std::move(file.value());
  first_path_ = first_input;
  first_info_ = std::move(info);

  auto out = PendingOutput::Create(plan_.output, replace_existing_,
                                   plan_.files ? plan_.files->paths : std::vector<std::string>{});
  if (!out) return out.error();
  out_.emplace(std::move(out.value()));
  const std::uint64_t shared = FindSharing();
  // The alignment's JUNK chunk takes at most a block and its header.
  const std::uint64_t junk = share_block_ ? share_block_ + kChunkHeaderSize : 0;
  if (auto ok = out_->CheckSpace(plan_.output_bytes + junk, shared); !ok) return ok;
  if (progress_) progress_(0, plan_.data_bytes);

  // Sizes are placeholders until FinaliseOutput knows what was copied.
  unsigned char riff[kRiffHeaderSize] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
  if (plan_.rf64) std::copy_n("RF64", 4, riff);
  if (auto ok = WriteAt(out_->file(), out_->target(), 0, riff, sizeof riff); !ok) return ok;
  write_pos_ = kRiffHeaderSize;
  if (plan_.rf64) {
    unsigned char ds64[kChunkHeaderSize + kDs64MinSize] = {'d', 's', '6', '4'};
    WriteLe32(ds64 + 4, kDs64MinSize);
    if (auto ok = WriteAt(out_->file(), out_->target(), write_pos_, ds64, sizeof ds64); !ok) return ok;
    ds64_pos_ = write_pos_;
    write_pos_ += sizeof ds64;
  }
  const ChunkLayout& layout = first_info_.layout;
  for (std::size_t i = 0; i < layout.data_index; ++i) {
    if (!KeepChunk(layout, i, ShapeOf(plan_))) continue;
    if (auto ok = WriteKept(i); !ok) return ok;
  }
  if (auto ok = WriteAlignment(); !ok) return ok;
  data_header_pos_ = write_pos_;
  const unsigned char data_header[kChunkHeaderSize] = {'d', 'a', 't', 'a', 0, 0, 0, 0};
  if (auto ok = WriteAt(out_->file(), out_->target(), write_pos_, data_header, sizeof data_header); !ok) {
    return ok;
  }
  write_pos_ += kChunkHeaderSize;
  if (auto ok = CopySamples(first_.handle, first_path_, layout.data().body_offset(), first_info_.data_bytes);
      !ok) {
    return ok;
  }
  data_bytes_ = first_info_.data_bytes;
  fact_sum_ = SampleCount(first_info_).value_or(0);
  input_starts_.push_back(0);
  input_frames_.push_back(data_bytes_ / first_info_.format.block_align);
  sources_.push_back(Source(first_input, first_, layout.data().body_offset(), data_bytes_));
  return Ok();
}

Status MergeOutput::AppendData(const std::string& input) {
  if (auto ok = CheckCancel(); !ok) return ok;
  WavInfo info;
  auto file = TakeInput(next_input_++, input, info);
  if (!file) return file.error();
  if (auto ok = CheckMatches(first_info_, first_path_, info, input); !ok) return ok;
  if (!plan_.rf64) {
    const std::uint64_t data = data_bytes_ + info.data_bytes;
    if (auto ok = CheckSizeLimit(out_->target(), data,
                                 OutputBytes(first_info_.layout, data, {false, false, !plan_.samples_known}, plan_.markers));
        !ok) {
      return ok;
    }
  }
  if (auto ok = CopySamples(file->handle, input, info.layout.data().body_offset(), info.data_bytes); !ok) {
    return ok;
  }
  const std::uint16_t block_align = first_info_.format.block_align;
  input_starts_.push_back(data_bytes_ / block_align);
  input_frames_.push_back(info.data_bytes / block_align);
  sources_.push_back(Source(input, file.value(), info.layout.data().body_offset(), info.data_bytes));
  data_bytes_ += info.data_bytes;
  fact_sum_ += SampleCount(info).value_or(0);
  return Ok();
}

Result<MergeSummary> MergeOutput::FinaliseOutput() {
  if (auto ok = CheckCancel(); !ok) return ok.error();
  if (data_bytes_ & 1) {
    const unsigned char zero = 0;
    if (auto ok = WriteAt(out_->file(), out_->target(), write_pos_, &zero, 1); !ok) return ok.error();
    ++write_pos_;
  }
  const ChunkLayout& layout = first_info_.layout;
  for (std::size_t i = layout.data_index + 1; i < layout.chunks.size(); ++i) {
    if (!KeepChunk(layout, i, ShapeOf(plan_))) continue;
    if (auto ok = WriteKept(i); !ok) return ok.error();
  }
  if (plan_.markers && plan_.markers->writes_cue() && !cue_pos_) {
    if (auto ok = ReserveMarkerChunk({'c', 'u', 'e', ' '}, plan_.markers->cue_body_size(), cue_pos_); !ok) {
      return ok.error();
    }
  }
  if (plan_.markers && plan_.markers->writes_adtl() && !adtl_pos_) {
    if (auto ok = ReserveMarkerChunk({'L', 'I', 'S', 'T'}, plan_.markers->adtl_body_size(), adtl_pos_); !ok) {
      return ok.error();
    }
  }
  if (auto ok = WriteMarkers(); !ok) return ok.error();
  if (!plan_.rf64) {
    if (auto ok = CheckSizeLimit(out_->target(), data_bytes_, write_pos_); !ok) return ok.error();
  }

  const WavFormat& format = first_info_.format;
  // Frame-coded samples count themselves; a compressed block holds many
  // samples, so there the inputs' own counts are summed (no fact chunk is
  // written when one of them was unknown).
  const std::uint64_t samples = format.is_frame_coded() ? data_bytes_ / format.block_align : fact_sum_;
  // In RF64 the 32-bit fields say "see ds64".
  auto field32 = [this](std::uint64_t v) {
    return static_cast<std::uint32_t>(plan_.rf64 ? kMax32BitSize : std::min(v, kMax32BitSize));
  };
  std::vector<PendingOutput::Field> fields;
  auto le32 = [](std::uint64_t offset, std::uint32_t v) {
    PendingOutput::Field f{offset, std::vector<unsigned char>(4)};
    WriteLe32(f.bytes.data(), v);
    return f;
  };
  if (fact_pos_) fields.push_back(le32(*fact_pos_, static_cast<std::uint32_t>(std::min(samples, kMax32BitSize))));
  fields.push_back(le32(data_header_pos_ + 4, field32(data_bytes_)));
  fields.push_back(le32(4, field32(write_pos_ - 8)));
  if (plan_.rf64) {
    PendingOutput::Field body{ds64_pos_ + kChunkHeaderSize, std::vector<unsigned char>(kDs64MinSize)};
    WriteLe64(body.bytes.data(), write_pos_ - 8);
    WriteLe64(body.bytes.data() + 8, data_bytes_);
    WriteLe64(body.bytes.data() + 16, samples);
    fields.push_back(std::move(body));
  }
  if (auto ok = out_->WriteFields(std::move(fields)); !ok) return ok.error();
  if (auto ok = out_->Commit(); !ok) return ok.error();

  MergeSummary summary;
  summary.data_bytes = data_bytes_;
  summary.output_bytes = write_pos_;
  summary.frames = data_bytes_ / format.block_align;
  summary.warnings = plan_.warnings;
  summary.data_offset = data_header_pos_ + kChunkHeaderSize;
  summary.sources = sources_;
  summary.rf64 = plan_.rf64;
  summary.format = format;
  summary.format_body = first_info_.layout.format_body;
  summary.format_size = first_info_.layout.format_size;
  summary.samples = samples;
  if (fact_pos_) summary.fact_samples = std::min(samples, kMax32BitSize);
  return summary;
}

Result<MergeSummary> RunMerge(const MergePlan& plan, const MergeRequest& request,
                              const MergeProgress& progress, const std::atomic<bool>* cancel) {
  auto about_input = [&](WavError e, std::size_t i) {
    if (e.file == request.inputs[i]) e.input = i;
    return DiskMayBeFull(std::move(e), plan);
  };
  MergeOutput out(plan, request.replace_existing, progress, cancel);
  if (auto ok = out.CreateOutput(request.inputs[0]); !ok) return about_input(ok.error(), 0);
  for (std::size_t i = 1; i < request.inputs.size(); ++i) {
    if (auto ok = out.AppendData(request.inputs[i]); !ok) return about_input(ok.error(), i);
  }
  auto done = out.FinaliseOutput();
  if (!done) return DiskMayBeFull(done.error(), plan);
  return done;
}

Result<MergeSummary> MergeWavFiles(const MergeRequest& request, const MergeProgress& progress,
                                   const std::atomic<bool>* cancel) {
  auto plan = PlanMerge(request);
  if (!plan) return plan.error();
  return RunMerge(plan.value(), request, progress, cancel);
}

}  // namespace corvane::wav
