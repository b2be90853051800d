// The program's failures and warnings, every room's: the format's, the
// disk's, the merge's and the read-back's. Each is a value: a reason, the
// file concerned and the facts behind it. No words here: the command line
// (cli/) and the window (ui/) choose their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "wav/wav_format.h"

namespace corvane::wav {

// The coarse kind of a failure, for callers that act on the kind alone (the
// command line's hint, a cancel). Derived from the reason: see CodeOf.
enum class WavErrc {
  kOpenFailed,        // missing, no access, not a regular file
  kReadFailed,        // I/O error while reading
  kNotRiffWave,       // not RIFF/WAVE, or a container we do not read (RIFX)
  kTruncated,         // too short to hold a header
  kNoData,            // no data chunk
  kBadFormat,         // missing, short or impossible fmt chunk
  kFormatMismatch,    // differs from the first input in a compared field
  kTooLarge,          // output would not fit 32-bit sizes
  kFileSystemLimit,   // output larger than its file system can hold (FAT: 4 GiB)
  kOutputInvalid,     // output path is a directory, an input, or in a missing folder
  kOutputExists,      // output exists and replacing was not allowed
  kWriteFailed,       // I/O error while writing, flushing or reading back the output
  kInputChanged,      // an input changed between being checked and being copied
  kCancelled,
};

// Why a failure happened: the key every edge picks its words by. The detail
// fields each reason fills are named beside it.
enum class Reason : std::uint8_t {
  // The file and its header.
  kEmpty,
  kShorterThanHeader,         // file_bytes
  kBigEndian,
  kNotRiff,                   // id: what the file starts with; looks_like
  kNotWave,                   // container, id: the RIFF form
  kNoChunks,
  kNoDataInFirstChunks,       // chunks: how many were looked at
  kNoDataChunk,               // unreadable_header, cut_chunk: what the walk found instead, if anything
  kNoFormatChunk,
  kFmtTooShort,               // chunk_bytes
  kExtensibleTooShort,        // chunk_bytes
  kZeroChannels,
  kZeroBlockAlign,
  kBlockAlignSplitsChannels,  // block_align, channels
  kBlockAlignTooSmall,        // block_align, channels, bits, frame_bytes
  kValidBitsAboveContainer,   // valid_bits, bits
  // Opening, reading, writing; the system's answer in sys_errno (and sys_code).
  kCannotOpen,
  kCannotExamine,
  kIsFolder,
  kNotRegular,
  kReadFailed,                // offset
  kUnbufferedReadFailed,      // offset: the read that passes the system's cache
  kCannotDropCache,
  kWriteFailed,
  kNothingWritten,
  kEndedEarly,                // present, needed: the input's bytes against its data chunk's
  kChangedSinceChecked,       // cause: what differs now
  kChangedAfterMerge,         // change
  kChangedDuringMerge,        // change: what differs from the file whose samples were being copied
  kNameNotDecodable,          // nothing at the name, which holds characters its bytes were not (U+FFFD)
  // The output.
  kLinkUnreadable,
  kLinkLoop,
  kNamesFolder,               // the path ends in a separator
  kOutputIsFolder,
  kOutputNotRegular,          // node
  kFolderUnopenable,          // folder
  kCannotCreateIn,            // folder
  kNotEnoughSpace,            // needed, free_bytes
  kDiskMayBeFull,             // cause: the write that failed; needed: the output's bytes; old_bytes
  kCannotReopen,              // removed_file
  kFlushFailed,
  kAlreadyExists,
  kCannotCreate,              // removed_file
  kCannotReplace,             // removed_file
  kFolderFlushFailed,
  kSameAsInput,               // other_file; Failure::input says which input
  kOutputTooLarge,            // output_bytes, data_bytes
  kChunkTooLarge,             // id
  kNameTooLong,               // name_length, name_limit, name_in_characters
  kNameRefused,               // fat_character
  kWindowsDeviceName,
  kFileSystemFileLimit,       // output_bytes, file_system
  // Reading the output back (--verify).
  kHeaderDiffers,             // read_from, medium, header
  kSamplesDiffer,             // read_from, medium, offset (in the data chunk), file_offset, other_input, other_file
  kCannotCompare,             // taken_bytes, data_bytes
  kNoLongerWav,               // read_from, medium, cause
  kOutputReplaced,            // another file is at the output's name now: the merge's own was not read back
  // The merge.
  kFormatDiffers,             // fields, first_format, this_format, other_file: the first input
  kNoInputs,
  kCancelled,
  kNotContinuous,             // other_file: the input before; delta: samples of gap (> 0) or overlap (< 0), rate
  kNoTimeReference,           // other_file: the neighbour it cannot be checked against
  kEnd,                       // not a reason: one past the last, so a sweep reaches every one
};

// The kind of each reason, by one table.
WavErrc CodeOf(Reason why);

// The fields compared between inputs, in the order they are compared.
enum class FormatField : std::uint8_t {
  kFormat,
  kChannels,
  kSampleRate,
  kBitsPerSample,
  kBlockAlign,
  kValidBits,
  kChannelMask,
  kSubFormat,
};

enum class NodeKind : std::uint8_t { kPipe, kSocket, kDevice };

// The format a file that is not RIFF seems to be, by its first bytes.
enum class LooksLike : std::uint8_t { kNothingKnown, kMp3, kFlac, kOgg, kAiff, kMp4, kAac, kCaf, kWave64 };

// How an input differs from the one a finished merge took.
enum class InputChange : std::uint8_t { kSizeOrTimes, kDataMoved, kBecameShorter, kNotAtItsName, kHeaderRewritten };

// Where a read-back read the output from (disk::ReadBackSource says it too).
enum class ReadPlace : std::uint8_t { kCache, kMedium, kMemory };

// A place in a file's chunk list that holds no chunk header.
struct UnreadableHeader {
  std::uint64_t offset = 0;
  std::string id = {};  // its four bytes, described
};

// The last chunk of a file, whose declared size runs past the file's end.
struct CutChunk {
  std::string id = {};
  std::uint64_t offset = 0;
  std::uint64_t declared = 0;     // its size field
  std::uint64_t after_header = 0; // the bytes the file holds past its header
};

// What of the output's header, read back, differs from what was written.
struct HeaderMismatch {
  enum class Part : std::uint8_t {
    kContainer,     // now_text, written_text: the container names
    kFileSize,      // now, written
    kRiffSize,      // now, written
    kDataChunk,     // now_offset, written_offset; now, written: its bytes
    kFormatField,   // field, now_format, written_format
    kFormatBytes,
    kDs64Samples,   // now, written
    kFactSamples,   // now (none when !now_present), written
    kCacheAndMedium,// now_offset: near where the system's cache and the medium disagree
  };
  Part part = Part::kFileSize;
  std::uint64_t now = 0;
  std::uint64_t written = 0;
  bool now_present = true;
  std::uint64_t now_offset = 0;
  std::uint64_t written_offset = 0;
  std::string now_text = {};
  std::string written_text = {};
  FormatField field = FormatField::kFormat;
  WavFormat now_format = {};
  WavFormat written_format = {};
};

struct Failure;

// The facts behind an error, by name. Each reason fills the fields named
// beside it in Reason; the rest keep their defaults.
struct ErrorDetail {
  int sys_errno = 0;           // the system's error number; 0 when it said nothing
  std::uint32_t sys_code = 0;  // Windows' own error code behind sys_errno; 0 elsewhere

  std::uint64_t file_bytes = 0;
  std::uint64_t chunk_bytes = 0;
  std::uint64_t chunks = 0;
  std::string id = {};
  std::string container = {};
  LooksLike looks_like = LooksLike::kNothingKnown;
  std::optional<UnreadableHeader> unreadable_header = {};
  std::optional<CutChunk> cut_chunk = {};

  std::uint32_t block_align = 0;
  std::uint32_t channels = 0;
  std::uint32_t bits = 0;
  std::uint32_t valid_bits = 0;
  std::uint64_t frame_bytes = 0;

  std::uint64_t offset = 0;
  std::uint64_t file_offset = 0;
  std::uint64_t present = 0;
  std::uint64_t needed = 0;
  std::uint64_t free_bytes = 0;
  std::uint64_t old_bytes = 0;
  std::uint64_t output_bytes = 0;
  std::uint64_t data_bytes = 0;
  std::uint64_t taken_bytes = 0;

  std::string folder = {};
  std::string other_file = {};
  std::size_t other_input = 0;  // counting from 0
  std::string removed_file = {};     // the file being written, removed meanwhile by another program
  std::string file_system = {};      // "FAT32"

  std::uint64_t name_length = 0;
  std::uint64_t name_limit = 0;
  bool name_in_characters = false;  // else bytes
  bool fat_character = false;       // the name holds a character FAT forbids

  NodeKind node = NodeKind::kDevice;
  InputChange change = InputChange::kSizeOrTimes;
  ReadPlace read_from = ReadPlace::kCache;
  std::string medium = {};  // with ReadPlace::kMedium: what was read
  std::string behind = {};  // the loop device through which the medium, an image, is read; else empty
  HeaderMismatch header = {};

  std::vector<FormatField> fields = {};  // every one that differs, in the order compared
  WavFormat first_format = {};
  WavFormat this_format = {};

  std::int64_t delta = 0;  // samples: a gap when positive, an overlap when negative
  std::uint32_t rate = 0;

  std::shared_ptr<const Failure> cause = {};  // the failure this one wraps
};

struct Failure {
  Reason why;
  std::string file = {};                  // the path concerned, as given
  std::optional<std::size_t> input = {};  // which input of a merge, counting from 0
  // Shared, never changed: an error is copied as it travels up, and every
  // Result and list row holds one, so its many facts live apart from it.
  std::shared_ptr<const ErrorDetail> facts = {};

  WavErrc code() const { return CodeOf(why); }
  // The facts, or all at their defaults where the reason has none.
  const ErrorDetail& detail() const;
};

// A value or the error that prevented it.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::move(value)) {}               // NOLINT: implicit by design
  Result(Failure error) : v_(std::move(error)) {}        // NOLINT
  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() { return std::get<0>(v_); }
  const T& value() const { return std::get<0>(v_); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  const Failure& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, Failure> v_;
};

struct Done {};
using Status = Result<Done>;
inline Status Ok() { return Done{}; }

inline Failure MakeError(Reason why, std::string file) { return Failure{why, std::move(file)}; }
inline Failure MakeError(Reason why, std::string file, ErrorDetail detail) {
  return Failure{why, std::move(file), std::nullopt, std::make_shared<const ErrorDetail>(std::move(detail))};
}

// `outer` about `file`, wrapping `inner`.
inline Failure Wrap(Reason outer, std::string file, Failure inner, ErrorDetail detail = {}) {
  detail.cause = std::make_shared<const Failure>(std::move(inner));
  return MakeError(outer, std::move(file), std::move(detail));
}

// Why a warning was given: the key every edge picks its words by. The fields
// each one fills are named beside it.
enum class WarningWhy : std::uint8_t {
  kCueWithoutCount,       // chunk_bytes: the cue chunk is left out
  kCuePointsPastBody,     // count: the points it claims, most: those it holds
  kAdtlBrokenEntry,       // id, entry_bytes, offset (in the list), chunk_bytes: the list is left out
  kAdtlStrayBytes,        // count: the bytes after its last entry
  kAdtlCutOff,            // the file ends inside the list
  kAdtlTooLarge,          // chunk_bytes, most: the most read
  kMarkerPastEnd,         // marker_id, label, frame, frames: the file's
  kMarkerPast32Bit,       // marker_id, label, frame
  kJoinMarkerPast32Bit,
  kJoinMarkersCompressed,
  kMarkersCompressed,     // a later input's markers in compressed audio
  kSecondCueChunk,        // count: cue chunks after the first
  kLabelsWithoutMarker,   // count: entries that name no marker of the file
  kTooManyMarkers,        // count: left out, most: the most a cue chunk holds
  kTooManyLabels,         // count: entries left out, most: the most bytes of a list
  kChunksNotRead,         // offset: where the walk stopped, count: the bytes after it
  // An input's audio. chunk_bytes: what its data chunk declares, count: the bytes of it the file holds.
  kInputCutShort,         // fewer than declared; the merge takes those there
  kInputNoAudio,          // not one whole frame (or block) to take
  kBextTooShort,          // chunk_bytes, most: the fixed part's size; the chunk is not trusted
  kBextHistoryLong,       // chunk_bytes, most: the coding history read
  kIxmlBroken,            // offset: the byte of the text where it stops being XML
  kIxmlTooLarge,          // chunk_bytes, most: the most read
  kStartsAfterGap,        // other_file: the input before, count: samples missing, rate
  kStartsInOverlap,       // other_file: the input before, count: samples it repeats, rate
  kChunkLeftOut,          // id: a chunk of the first file that describes its samples only
  kPeakLeftOut,           // the file has no whole PEAK chunk, or its peak lies past 32-bit frames: no PEAK is written
  kLoudnessNotMeasured,   // the bext loudness fields are set to "not measured"
  kEnd,                   // not a reason: one past the last, so a sweep reaches every one
};

// Something a merge or a read left out; it never fails the merge.
struct Warning {
  std::string file = {};  // empty when no single file is concerned
  WarningWhy why = WarningWhy::kEnd;
  std::uint64_t count = 0;
  std::uint64_t most = 0;
  std::uint64_t chunk_bytes = 0;
  std::uint64_t offset = 0;
  std::uint64_t entry_bytes = 0;
  std::uint32_t marker_id = 0;
  std::uint64_t frame = 0;
  std::uint64_t frames = 0;
  std::string id = {};
  std::string other_file = {};
  std::uint32_t rate = 0;
  std::string label = {};  // with marker_id: the marker's label (labl), as stored; "" where it has none
};

}  // namespace corvane::wav
