#include "merge/writer.h"

#include <xxhash.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "merge/block_sharing.h"
#include "merge/md5.h"
#include "disk/copy.h"
#include "disk/file_source.h"
#include "disk/output.h"
#include "disk/paths.h"

namespace corvane::merge {

using namespace wav;  // the format's types and helpers throughout
// What of the platform's seam the writer uses.
using disk::CopyBuffer;
using disk::CopyRange;
using disk::FileHandle;
using disk::FileSource;
using disk::IdentifyPath;
using disk::InputFile;
using disk::OpenInput;
using disk::PendingOutput;
using disk::ReadAt;
using disk::Restat;
using disk::SameState;
using disk::ShareRange;
using disk::StartWriteback;
using disk::WriteAt;
namespace {

// Writeback of the output starts at whole MiBs of it, once 16 MiB are ready:
// its own step, not the progress step, so that more frequent progress does
// not split the disk's requests.
constexpr std::uint64_t kWritebackAlign = 1ull << 20;
constexpr std::uint64_t kWritebackStep = 16ull << 20;
// How far behind the writeback the written pages are handed back (ReleaseWritten).
constexpr std::uint64_t kReleaseLag = 64ull << 20;

SampleSource Source(const std::string& path, const InputFile& file, std::uint64_t offset, std::uint64_t count) {
  return {.path = path,
          .offset = offset,
          .count = count,
          .device = file.device,
          .inode = file.inode,
          .size = file.size,
          .mtime_ns = file.mtime_ns,
          .ctime_ns = file.ctime_ns};
}

// A write into the open output that the system refuses is a full disk far
// more often than anything else (the disk says which refusals mean it), and
// where the driver gives no free-space figures the check before the merge
// could not tell.
Failure DiskMayBeFull(Failure e, const MergePlan& plan) {
  const int err = e.detail().sys_errno;
  // A reopen to finish the header counts as a write, as it always has.
  const bool write = e.why == Reason::kWriteFailed || e.why == Reason::kCannotReopen;
  const bool full = disk::MeansDiskFull(plan.output, err, write);
  if (!full || !(write || e.why == Reason::kFlushFailed || e.why == Reason::kNothingWritten)) {
    return e;
  }
  const auto old = IdentifyPath(plan.output);
  const std::uint64_t old_bytes = old && old->is_regular ? old->size : 0;
  std::string file = e.file;
  return Wrap(Reason::kDiskMayBeFull, std::move(file), std::move(e),
              {.sys_errno = err, .needed = plan.output_bytes, .old_bytes = old_bytes});
}

// The output while it is being built: the plan's layout walked piece by
// piece, the sizes that only the copy knows filled in last.
class Writer {
 public:
  Writer(MergePlan plan, MergeProgress progress, const std::atomic<bool>* cancel)
      : plan_(std::move(plan)), progress_(std::move(progress)), cancel_(cancel) {}

  Result<MergeSummary> Write();
  const MergePlan& plan() const { return plan_; }
  // The input whose turn it was when Write stopped: the first from the start
  // to the end of its samples, none once every input's samples are in.
  std::optional<std::size_t> turn() const { return turn_; }

 private:
  // Takes the first input, makes the output, and fits the layout to it: the
  // first input's chunks as they are now, the JUNK that lines up shared blocks.
  Status Begin();
  // Input i's file and facts: the plan's, or walked again when it changed.
  // Its header is read again whatever its time stamps say.
  // `one_read`: its header and samples came in one read, its times looked at after.
  Result<InputFile> TakeInput(std::size_t i, WavInfo& info, bool& walked_again, bool& one_read);
  // True when input i's header holds the bytes the plan walked.
  // True when input i's header holds the bytes the plan walked. With
  // `gather`, a short input's samples come in the same read (held in the buffer).
  Result<bool> HeaderAsPlanned(std::size_t i, const InputFile& file, bool gather);
  // Input i, once its bytes are copied, is still the file they were taken
  // from: the same at its name, size, times and header.
  Status StillAsTaken(std::size_t i, InputFile& file, bool walked_again, bool one_read = false);
  Status WritePiece(const Piece& piece);
  Status WriteBytes(const std::vector<unsigned char>& bytes);
  // The container's pad after a body of `body` bytes.
  Status WritePad(std::uint64_t body);
  Status WriteKept(const Piece& piece);
  Status WriteData(const Piece& piece);
  Status AppendInput(std::size_t i);
  // Input i's samples after those before it, and what the merge took of it.
  Status TakeSamples(std::size_t i, const InputFile& file, const WavInfo& info);
  Status Copy(const FileHandle& in, const std::string& in_path, std::uint64_t offset, std::uint64_t count,
              bool counts_as_progress, bool share = false);
  // An input's samples; where they line up with the output's blocks, as a
  // head, a middle of whole blocks that is shared, and a tail.
  Status CopySamples(const FileHandle& in, const std::string& in_path, std::uint64_t offset,
                     std::uint64_t count);
  Status WriteMarkers();
  Status HashSamples(const FileHandle& in, const std::string& in_path, std::uint64_t offset, std::uint64_t count);
  // The MD5 and PEAK bodies, once every sample is in.
  Status WriteAnew();
  Result<MergeSummary> Publish();
  std::shared_ptr<const disk::FileHandle> HoldPublished(const disk::FileIdentity& written,
                                                        disk::FileHandle published);
  Status CheckCancel() const;

  MergePlan plan_;
  MergeProgress progress_;
  const std::atomic<bool>* cancel_;

  OutputLayout layout_;  // the plan's, fitted to the output by Begin
  OutputContainer container_ = OutputContainer::kRiff;
  std::optional<PendingOutput> out_;
  InputFile first_;  // kept open: its trailing chunks are copied last
  WavInfo first_info_;
  bool first_walked_again_ = false;
  std::optional<std::size_t> turn_ = 0;
  CopyBuffer buffer_;
  std::vector<unsigned char> head_;  // an input's bytes before its samples, read again
  Sharing sharing_;
  std::uint64_t write_pos_ = 0;
  std::uint64_t writeback_from_ = 0;  // the output's bytes before it are on their way to disk
  const std::uint64_t kept_cached_ = disk::OutputKeptCached();
  std::uint64_t data_bytes_ = 0;
  std::uint64_t fact_sum_ = 0;  // for block-compressed formats
  std::vector<std::uint64_t> input_starts_, input_frames_;  // in output frames
  std::vector<SampleSource> sources_;
  std::optional<Md5> md5_;  // where the output carries an MD5 chunk
  std::vector<unsigned char> hash_buffer_;
};

Status Writer::CheckCancel() const {
  if (cancel_ && cancel_->load(std::memory_order_relaxed)) {
    return MakeError(Reason::kCancelled, "");
  }
  return Ok();
}

Result<InputFile> Writer::TakeInput(std::size_t i, WavInfo& info, bool& walked_again, bool& one_read) {
  const std::string& path = plan_.paths[i];
  InputFile& planned = plan_.files[i];
  InputFile file;
  one_read = false;
  if (planned.handle.is_open()) {
    file.handle = std::move(planned.handle);
    // Read before its times are looked at: a short input then comes whole in
    // this one read, and that one look also stands for the look after its copy.
    auto as_planned = HeaderAsPlanned(i, file, true);
    if (!as_planned) return as_planned.error();
    if (auto ok = Restat(file, path); !ok) return ok.error();
    walked_again = !SameState(planned, file) || !as_planned.value();
    one_read = !walked_again && buffer_.held.count > 0 && !sharing_.block;
  } else {
    auto opened = OpenInput(path);
    if (!opened) return opened.error();
    file = std::move(opened.value());
    walked_again = !SameState(planned, file);
    if (!walked_again) {
      auto as_planned = HeaderAsPlanned(i, file, true);
      if (!as_planned) return as_planned.error();
      walked_again = !as_planned.value();
    }
  }
  if (!walked_again) {
    info = plan_.inputs[i];
    return file;
  }
  buffer_.held = {};
  auto walked = InspectWav(FileSource(file, path), path);
  if (!walked) return walked.error();
  info = std::move(walked.value());
  return file;
}

Result<bool> Writer::HeaderAsPlanned(std::size_t i, const InputFile& file, bool gather) {
  const HeaderCheck& header = plan_.headers[i];
  buffer_.held = {};
  if (header.length == 0 || header.length > buffer_.size()) return false;
  if (header.length > head_.size()) head_.resize(header.length);
  // A short input's samples come in the same read (they follow the header
  // the plan hashed), placed after the short inputs' before it: its copy
  // then reads nothing, and their writes are one. Not the first input's,
  // whose chunks before its samples are copied first.
  const std::uint64_t samples = plan_.inputs[i].data_bytes;
  const bool with_samples = gather && i > 0 && plan_.inputs[i].layout.data().body_offset() == header.length &&
                            samples > 0 && samples <= buffer_.size() / 2;
  if (with_samples) {
    const auto n = static_cast<std::size_t>(samples);
    if (auto ok = disk::MakeRoomToGather(buffer_, write_pos_, n, out_->file(), out_->target()); !ok) return ok.error();
  }
  auto got = with_samples ? disk::ReadHeadAndGather(file.handle, plan_.paths[i], head_.data(), header.length,
                                                    static_cast<std::size_t>(samples), write_pos_, buffer_)
                          : ReadAt(file.handle, plan_.paths[i], 0, head_.data(), header.length);
  if (!got || got.value() < header.length || XXH3_64bits(head_.data(), header.length) != header.hash) {
    buffer_.held = {};
    return false;
  }
  return true;
}

// A file written to while it was copied leaves its old bytes before the point
// the copy had reached and its new ones after: one take spliced from two.
// Times of whole seconds (FAT) can hide such a write; its header still tells
// where the plan kept a hash of it.
// An input read whole in one call, its header checked in that read and its
// times looked at after it, has nothing of it to look at again but its name.
Status Writer::StillAsTaken(std::size_t i, InputFile& file, bool walked_again, bool one_read) {
  const std::string& path = plan_.paths[i];
  const SampleSource taken = Source(path, file, 0, 0);
  if (!one_read) {
    if (auto ok = Restat(file, path); !ok) return ok;
  }
  const auto named = IdentifyPath(path);
  std::optional<InputChange> change;
  // Another file renamed over it also changes its times (its link is gone).
  if (!named || named->device != file.device || named->inode != file.inode) {
    change = InputChange::kNotAtItsName;
  } else if (file.size != taken.size || file.mtime_ns != taken.mtime_ns || file.ctime_ns != taken.ctime_ns) {
    change = InputChange::kSizeOrTimes;
  } else if (!one_read && !walked_again && plan_.headers[i].length != 0) {
    auto as_planned = HeaderAsPlanned(i, file, false);
    if (!as_planned) return as_planned.error();
    if (!as_planned.value()) change = InputChange::kHeaderRewritten;
  }
  if (!change) return Ok();
  Failure e = MakeError(Reason::kChangedDuringMerge, path, {.change = *change});
  e.input = i;
  return e;
}

Status Writer::Begin() {
  if (auto ok = CheckCancel(); !ok) return ok;
  const std::string& first_path = plan_.paths[0];
  bool walked_again = false, one_read = false;
  auto file = TakeInput(0, first_info_, walked_again, one_read);
  if (!file) return file.error();
  first_walked_again_ = walked_again;
  if (auto ok = CheckMatches(plan_.inputs[0], first_path, first_info_, first_path); !ok) {
    return Wrap(Reason::kChangedSinceChecked, first_path, ok.error());
  }
  first_ = std::move(file.value());
  if (walked_again) {
    // The chunks written anew are the plan's only where the first input still holds them where it did.
    const auto& now = first_info_.layout.chunks;
    const auto& then = plan_.inputs[0].layout.chunks;
    const MetadataPlan& m = plan_.metadata;
    const std::array<std::optional<std::size_t>, 3> anew = {m.bext_chunk, m.md5_chunk, m.peak_chunk};
    const bool same = std::all_of(anew.begin(), anew.end(), [&](std::optional<std::size_t> i) {
      return !i || (*i < now.size() && *i < then.size() && now[*i].id == then[*i].id);
    });
    layout_ = LayOut(first_info_.layout, plan_.layout.shape, plan_.markers, plan_.data_bytes, same ? &m : nullptr);
  } else {
    layout_ = plan_.layout;
  }
  if (layout_.Find(PieceKind::kMd5)) md5_.emplace();
  container_ = layout_.container();

  auto out = PendingOutput::Create(plan_.output, plan_.replace_existing, plan_.paths);
  if (!out) return out.error();
  out_.emplace(std::move(out.value()));
  sharing_ = FindSharing(plan_, first_.handle, out_->file());
  // The alignment's JUNK chunk takes at most a block and its header.
  const std::uint64_t header = ChunkHeaderBytes(container_);
  const std::uint64_t junk_bound = sharing_.block ? sharing_.block + header : 0;
  if (sharing_.block) {
    std::uint64_t samples_at = layout_.data().offset + header;
    for (std::size_t i = 0; i < sharing_.input; ++i) samples_at += plan_.inputs[i].data_bytes;
    const WavInfo& shared = plan_.inputs[sharing_.input];
    const std::uint64_t junk =
        AlignmentBytes(samples_at, shared.layout.data().body_offset(), sharing_.block, header);
    // The JUNK chunk needs no pad, or the samples would move; and the sizes must still fit.
    if (PadAfter(container_, junk - header) != 0 ||
        !Holds(container_, plan_.data_bytes, plan_.output_bytes + junk)) {
      sharing_ = {};
    } else {
      layout_.Align(junk);
    }
  }
  if (auto ok = out_->CheckSpace(plan_.output_bytes + junk_bound, sharing_.bytes); !ok) return ok;
  if (progress_) progress_(0, plan_.data_bytes);
  return Ok();
}

Status Writer::WriteBytes(const std::vector<unsigned char>& bytes) {
  if (auto ok = WriteAt(out_->file(), out_->target(), write_pos_, bytes.data(), bytes.size()); !ok) return ok;
  write_pos_ += bytes.size();
  return Ok();
}

// A chunk of zeros under its header: the sizes, counts and marker bodies
// that only the end of the copy knows go there, and JUNK is nothing but.
std::vector<unsigned char> BlankChunk(OutputContainer c, const Piece& piece) {
  std::vector<unsigned char> bytes = ChunkHeader(c, piece.id, piece.size);
  bytes.resize(static_cast<std::size_t>(ChunkBytes(c, piece.size)), 0);
  return bytes;
}

Status Writer::WritePiece(const Piece& piece) {
  write_pos_ = piece.offset;
  switch (piece.kind) {
    case PieceKind::kHeader: {
      // Sizes are placeholders until Publish knows what was copied.
      std::vector<unsigned char> header = ChunkHeader(container_, piece.id, 0);
      header.insert(header.end(), {'W', 'A', 'V', 'E'});
      return WriteBytes(header);
    }
    case PieceKind::kKept: return WriteKept(piece);
    case PieceKind::kData: return WriteData(piece);
    case PieceKind::kBext: {
      std::vector<unsigned char> bytes = ChunkHeader(container_, piece.id, piece.size);
      bytes.insert(bytes.end(), plan_.metadata.bext_body.begin(), plan_.metadata.bext_body.end());
      bytes.resize(static_cast<std::size_t>(ChunkBytes(container_, piece.size)), 0);
      return WriteBytes(bytes);
    }
    case PieceKind::kMd5:
    case PieceKind::kPeak:
    // Their bodies are written once every input's frames are known.
    case PieceKind::kDs64:
    case PieceKind::kCue:
    case PieceKind::kAdtl:
    case PieceKind::kAlignment: return WriteBytes(BlankChunk(container_, piece));
  }
  return Ok();
}

Status Writer::WritePad(std::uint64_t body) {
  // Also where the first file's writer left it out.
  const std::uint64_t pad = PadAfter(container_, body);
  if (pad == 0) return Ok();
  return WriteBytes(std::vector<unsigned char>(static_cast<std::size_t>(pad), 0));
}

Status Writer::WriteKept(const Piece& piece) {
  if (auto ok = WriteBytes(ChunkHeader(container_, piece.id, piece.size)); !ok) return ok;
  const ChunkInfo& chunk = first_info_.layout.chunks[piece.chunk];
  if (auto ok = Copy(first_.handle, plan_.paths[0], chunk.body_offset(), chunk.size, false); !ok) return ok;
  return WritePad(chunk.size);
}

Status Writer::WriteData(const Piece& piece) {
  if (auto ok = WriteBytes(ChunkHeader(container_, piece.id, 0)); !ok) return ok;
  if (auto ok = TakeSamples(0, first_, first_info_); !ok) return ok;
  for (std::size_t i = 1; i < plan_.paths.size(); ++i) {
    turn_ = i;
    if (auto ok = AppendInput(i); !ok) return ok;
  }
  turn_.reset();
  if (auto ok = CheckCancel(); !ok) return ok;
  // Inputs walked again may hold other sizes than planned: what follows moves.
  layout_.SetDataBytes(data_bytes_);
  return WritePad(data_bytes_);
}

Status Writer::AppendInput(std::size_t i) {
  if (auto ok = CheckCancel(); !ok) return ok;
  WavInfo info;
  bool walked_again = false, one_read = false;
  auto file = TakeInput(i, info, walked_again, one_read);
  if (!file) return file.error();
  if (auto ok = CheckMatches(first_info_, plan_.paths[0], info, plan_.paths[i]); !ok) return ok;
  const std::uint64_t data = data_bytes_ + info.data_bytes;
  if (auto ok = CheckSizeLimit(container_, out_->target(), data, layout_.BytesWith(data)); !ok) return ok;
  if (auto ok = TakeSamples(i, file.value(), info); !ok) return ok;
  return StillAsTaken(i, file.value(), walked_again, one_read);
}

Status Writer::TakeSamples(std::size_t i, const InputFile& file, const WavInfo& info) {
  const std::uint64_t offset = info.layout.data().body_offset();
  if (auto ok = CopySamples(file.handle, plan_.paths[i], offset, info.data_bytes); !ok) return ok;
  if (md5_) {
    if (auto ok = HashSamples(file.handle, plan_.paths[i], offset, info.data_bytes); !ok) return ok;
  }
  const std::uint16_t block_align = first_info_.format.block_align;
  input_starts_.push_back(data_bytes_ / block_align);
  input_frames_.push_back(info.data_bytes / block_align);
  sources_.push_back(Source(plan_.paths[i], file, offset, info.data_bytes));
  data_bytes_ += info.data_bytes;
  fact_sum_ += SampleCount(info).value_or(0);
  return Ok();
}

Status Writer::Copy(const FileHandle& in, const std::string& in_path, std::uint64_t offset, std::uint64_t count,
                    bool counts_as_progress, bool share) {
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
      // What began its way to disk kReleaseLag ago is most likely there.
      if (writeback_from_ >= kReleaseLag && writeback_from_ - kReleaseLag >= kept_cached_) {
        disk::ReleaseWritten(out_->file(), writeback_from_ - kReleaseLag, ready - writeback_from_);
      }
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

Status Writer::CopySamples(const FileHandle& in, const std::string& in_path, std::uint64_t offset,
                           std::uint64_t count) {
  // The JUNK chunk lines up the largest input; any other that happens to line
  // up too is shared as well. One that changed since the plan may no longer
  // line up: then it is copied.
  const auto runs = SplitForSharing(write_pos_, offset, count, sharing_.block);
  if (!runs) return Copy(in, in_path, offset, count, true);
  if (auto ok = Copy(in, in_path, offset, runs->head, true); !ok) return ok;
  if (auto ok = Copy(in, in_path, offset + runs->head, runs->middle, true, true); !ok) return ok;
  return Copy(in, in_path, offset + runs->head + runs->middle, runs->tail, true);
}

// The samples just copied, read again through the same handle (from the
// system's cache) and hashed: the bytes the output holds, shared blocks too.
Status Writer::HashSamples(const FileHandle& in, const std::string& in_path, std::uint64_t offset, std::uint64_t count) {
  constexpr std::size_t kSlice = 1u << 20;
  hash_buffer_.resize(kSlice);
  while (count > 0) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(count, kSlice));
    auto got = ReadAt(in, in_path, offset, hash_buffer_.data(), want);
    if (!got) return got.error();
    if (got.value() != want) return MakeError(Reason::kEndedEarly, in_path, {.present = offset + got.value(), .needed = offset + want});
    md5_->Update(hash_buffer_.data(), want);
    offset += want;
    count -= want;
  }
  return Ok();
}

Status Writer::WriteAnew() {
  const std::uint64_t header = ChunkHeaderBytes(container_);
  if (const Piece* md5 = layout_.Find(PieceKind::kMd5); md5 && md5_) {
    const auto digest = md5_->Finish();
    if (auto ok = WriteAt(out_->file(), out_->target(), md5->offset + header, digest.data(), digest.size()); !ok) return ok;
  }
  if (const Piece* peak = layout_.Find(PieceKind::kPeak)) {
    const auto body = PeakBody(plan_.metadata, input_starts_);
    if (auto ok = WriteAt(out_->file(), out_->target(), peak->offset + header, body.data(), body.size()); !ok) return ok;
  }
  return Ok();
}

Status Writer::WriteMarkers() {
  const auto& markers = plan_.markers;
  if (!markers) return Ok();
  const std::uint64_t header = ChunkHeaderBytes(container_);
  if (const Piece* cue = layout_.Find(PieceKind::kCue)) {
    const auto body = markers->CueBody(input_starts_, input_frames_);
    if (auto ok = WriteAt(out_->file(), out_->target(), cue->offset + header, body.data(), body.size()); !ok) {
      return ok;
    }
  }
  if (const Piece* adtl = layout_.Find(PieceKind::kAdtl)) {
    const auto body = markers->AdtlBody();
    if (auto ok = WriteAt(out_->file(), out_->target(), adtl->offset + header, body.data(), body.size()); !ok) {
      return ok;
    }
  }
  return Ok();
}

Result<MergeSummary> Writer::Write() {
  if (auto ok = Begin(); !ok) return ok.error();
  // By index: the end of the data places the pieces after it again.
  for (std::size_t i = 0; i < layout_.pieces.size(); ++i) {
    if (auto ok = WritePiece(layout_.pieces[i]); !ok) return ok.error();
  }
  // The first input's chunks and samples, all taken from it by now.
  if (auto ok = StillAsTaken(0, first_, first_walked_again_); !ok) return ok.error();
  if (auto ok = WriteMarkers(); !ok) return ok.error();
  if (auto ok = WriteAnew(); !ok) return ok.error();
  if (auto ok = disk::WriteGathered(buffer_, out_->file(), out_->target()); !ok) return ok.error();
  if (auto ok = CheckSizeLimit(container_, out_->target(), data_bytes_, layout_.Bytes()); !ok) return ok.error();
  return Publish();
}

// The published file, held open: through the writer's own handle, or, where
// publishing closed that (a link made, the hidden name then removed: FUSE
// drivers keep an open file's removed name), opened again by the name at once
// and taken only if it is the file written.
std::shared_ptr<const disk::FileHandle> Writer::HoldPublished(const disk::FileIdentity& written,
                                                              disk::FileHandle published) {
  disk::FileHandle held;
  if (published.is_open()) {
    held = std::move(published);
  } else if (auto again = OpenInput(plan_.output); again) {
    const auto id = disk::IdentifyOpen(again->handle);
    if (id && disk::SameFile(*id, written)) held = std::move(again->handle);
  }
  if (!held.is_open()) return nullptr;
  return std::make_shared<const disk::FileHandle>(std::move(held));
}

Result<MergeSummary> Writer::Publish() {
  const WavFormat& format = first_info_.format;
  // Frame-coded samples count themselves; a compressed block holds many
  // samples, so there the inputs' own counts are summed (no fact chunk is
  // written when one of them was unknown).
  const std::uint64_t samples = format.is_frame_coded() ? data_bytes_ / format.block_align : fact_sum_;
  auto fields = SizeFields(container_, layout_.pieces, {.data_bytes = data_bytes_, .samples = samples});
  if (auto ok = out_->WriteFields(std::move(fields)); !ok) return ok.error();
  const auto before = plan_.hold_output ? disk::IdentifyOpen(out_->file()) : std::nullopt;
  auto published = std::move(*out_).Commit();
  if (!published) return published.error();

  MergeSummary summary;
  if (before) summary.written = HoldPublished(*before, std::move(published.value()));
  summary.data_bytes = data_bytes_;
  summary.output_bytes = layout_.Bytes();
  summary.frames = data_bytes_ / format.block_align;
  summary.warnings = plan_.warnings;
  summary.data_offset = layout_.data().offset + ChunkHeaderBytes(container_);
  summary.sources = sources_;
  summary.container = container_;
  summary.format = format;
  summary.format_body = first_info_.layout.format_body;
  summary.format_size = first_info_.layout.format_size;
  summary.samples = samples;
  if (FactPiece(layout_.pieces)) summary.fact_samples = std::min(samples, kMax32BitSize);
  return summary;
}

}  // namespace

Result<MergeSummary> RunMerge(MergePlan plan, const MergeProgress& progress, const std::atomic<bool>* cancel) {
  Writer writer(std::move(plan), progress, cancel);
  auto done = writer.Write();
  if (done) return done;
  Failure e = done.error();
  if (const auto i = writer.turn(); i && e.file == writer.plan().paths[*i]) e.input = *i;
  return DiskMayBeFull(std::move(e), writer.plan());
}

Result<MergeSummary> MergeWavFiles(const MergeRequest& request, const MergeProgress& progress,
                                   const std::atomic<bool>* cancel) {
  auto plan = PlanMerge(request);
  if (!plan) return plan.error();
  return RunMerge(std::move(plan.value()), progress, cancel);
}

}  // namespace corvane::merge
