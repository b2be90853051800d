// Errors are values: a code, the file concerned and a sentence a person can read.
#pragma once

#include <cstddef>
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

struct WavError {
  WavErrc code;
  std::string file;    // the path concerned, as given
  std::string reason;  // a sentence without the file name
  std::optional<std::size_t> input;  // which input of a merge, counting from 0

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

inline WavError MakeError(WavErrc code, std::string file, std::string reason) {
  return WavError{code, std::move(file), std::move(reason), std::nullopt};
}

}  // namespace corvane::wav
