// Errors are values: a code, the file concerned and a sentence a person can read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace corvane::wav {

enum class WavErrc {
  kOpenFailed,        // missing, no access, not a regular file
  kReadFailed,        // I/O error while reading
  kNotRiffWave,       // not RIFF/WAVE, or a container we do not read (RIFX, RF64, BW64)
  kTruncated,         // too short to hold a header
  kNoData,            // no data chunk
  kBadFormat,         // missing, short or impossible fmt chunk
  kFormatMismatch,    // differs from the first input in a compared field
  kTooLarge,          // output would not fit 32-bit sizes
  kFileSystemLimit,   // output larger than its file system can hold (FAT: 4 GiB)
  kOutputInvalid,     // output path is a directory, an input, or in a missing folder
  kOutputExists,      // output exists and replacing was not allowed
  kWriteFailed,       // I/O error while writing or flushing the output
  kInputChanged,      // an input changed between being checked and being copied
  kCancelled,
};

// Why, more finely than the code: the window picks its own words by this value,
// never by the English sentence. A new value needs no other change to compile;
// until the window has words for it, the window says its code's text.
enum class WavWhy : std::uint8_t {
  kUnstated,             // only the code says
  // The file and its header.
  kEmpty,
  kShorterThanHeader,    // n1: the file's bytes
  kBigEndian,
  kNotRiff,              // s1: what it starts with
  kNotWave,              // s1: the form
  kNoChunks,
  kNoDataInFirstChunks,  // n1: how many chunks were looked at
  kNoDataChunk,
  kNoFormatChunk,
  kFmtTooShort,          // n1: the fmt chunk's bytes
  kExtensibleTooShort,   // n1: the fmt chunk's bytes
  kZeroChannels,
  kZeroBlockAlign,
  kBlockAlignSplitsChannels,  // n1: the block align, n2: the channels
  kBlockAlignTooSmall,        // n1: the block align, n2: the bytes one frame needs
  kValidBitsAboveContainer,   // n1: valid bits, n2: bits per sample
  // Opening, reading, writing (sys_errno says what the system said).
  kCannotOpen,
  kCannotExamine,
  kIsFolder,
  kNotRegular,
  kReadFailed,           // n1: the offset
  kWriteFailed,
  kNothingWritten,
  kCopyFailed,
  kEndedEarly,           // n1: bytes present, n2: bytes needed
  kChangedSinceChecked,
  // The output.
  kLinkUnreadable,
  kLinkLoop,
  kNamesFolder,
  kFolderUnopenable,     // s1: the folder
  kCannotCreateIn,       // s1: the folder
  kNotEnoughSpace,       // n1: bytes needed, n2: bytes free
  kDiskMayBeFull,        // a write failed as on a full disk; n1: bytes the output needs,
                         // n2: the old file's bytes when it is being replaced, else 0
  kCannotCut,
  kFlushFailed,
  kAlreadyExists,
  kCannotCreate,
  kCannotReplace,
  kFolderFlushFailed,
  kSameAsInput,          // `input` says which
  kOutputTooLarge,       // n1: the output's bytes
  kChunkTooLarge,        // s1: the chunk's id
  kNameTooLong,          // n1: the name's bytes, n2: the most its folder allows
  kNameRefused,          // n1: 1 when it holds a character FAT forbids
  kFileSystemFileLimit,  // s1: the file system ("FAT32"), n1: the output's bytes
  // The merge.
  kFormatDiffers,        // n1: a FormatField, s1: the first file's value, s2: this file's
  kNoInputs,
  kCancelled,
};

// The facts behind an error, as values.
struct ErrorDetail {
  WavWhy why = WavWhy::kUnstated;
  int sys_errno = 0;  // the system's error number; 0 when it said nothing
  std::uint64_t n1 = 0;
  std::uint64_t n2 = 0;
  std::string s1 = {};
  std::string s2 = {};
};

struct WavError {
  WavErrc code;
  std::string file;    // the path concerned, as given
  std::string reason;  // a sentence without the file name
  std::optional<std::size_t> input;  // which input of a merge, counting from 0
  ErrorDetail detail = {};

  // "FILE: reason", or the reason alone when no file is concerned.
  std::string Message() const;
};

// A value or the error that prevented it.
template <typename T>
class Result {
 public:
  Result(T value) : v_(std::move(value)) {}               // NOLINT: implicit by design
  Result(WavError error) : v_(std::move(error)) {}        // NOLINT
  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() { return std::get<0>(v_); }
  const T& value() const { return std::get<0>(v_); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  const WavError& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, WavError> v_;
};

struct Done {};
using Status = Result<Done>;
inline Status Ok() { return Done{}; }

inline WavError MakeError(WavErrc code, std::string file, std::string reason, ErrorDetail detail = {}) {
  return WavError{code, std::move(file), std::move(reason), std::nullopt, std::move(detail)};
}

}  // namespace corvane::wav
