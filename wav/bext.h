// The broadcast extension chunk of EBU Tech 3285 (versions 0 to 2): who wrote
// the file and when, and where its first sample lies in the day.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "wav/byte_source.h"
#include "wav/chunk_walk.h"
#include "wav/markers.h"

namespace corvane::wav {

// The fixed part: every field up to the coding history, whatever the version.
inline constexpr std::size_t kBextFixedSize = 602;
inline constexpr std::size_t kBextTimeReferenceAt = 338;
inline constexpr std::size_t kBextVersionAt = 346;
inline constexpr std::size_t kBextUmidAt = 348;
inline constexpr std::size_t kBextLoudnessAt = 412;  // five 16-bit values, version 2
inline constexpr std::size_t kBextLoudnessCount = 5;
// What EBU Tech 3285 v2 stores in a loudness field that was not measured.
inline constexpr std::int16_t kLoudnessNotMeasured = 0x7FFF;
// A coding history is a few lines per step; more than this is not read.
inline constexpr std::size_t kMaxCodingHistory = 64u << 10;

struct Bext {
  std::string description = {};           // 256 bytes, up to the first NUL
  std::string originator = {};            // 32
  std::string originator_reference = {};  // 32
  std::string origination_date = {};      // 10: yyyy-mm-dd, any separator
  std::string origination_time = {};      // 8: hh:mm:ss, any separator
  std::uint64_t time_reference = 0;  // samples since midnight of the first sample
  std::uint16_t version = 0;
  std::array<unsigned char, 64> umid = {};
  // Version 2: integrated loudness, range, true peak, momentary and short-term
  // maximum, in hundredths of a unit; kLoudnessNotMeasured where unset.
  std::array<std::int16_t, kBextLoudnessCount> loudness = {};
  std::string coding_history = {};  // up to kMaxCodingHistory bytes, NULs dropped from its end
  bool history_cut = false;    // there was more than was read

  // The date as days since 1970-01-01; empty when it is no calendar date.
  std::optional<std::int64_t> origination_day() const;
};

// The fields of a bext body of `size` bytes. A body shorter than the fixed
// part is no bext a merge may trust: nothing is taken and `problem` says why
// (its file left for the caller to name).
std::optional<Bext> ParseBext(const unsigned char* body, std::size_t size, std::uint64_t declared,
                              std::optional<Warning>& problem);

// The first bext chunk of the file, read within its bounds. I/O errors are
// errors; a short chunk is a warning naming `path`.
Result<std::optional<Bext>> ReadBext(const ByteSource& bytes, const ChunkLayout& layout, const std::string& path,
                                     std::vector<Warning>& warnings);

// Days since 1970-01-01 of a proleptic Gregorian date; empty for no such date.
std::optional<std::int64_t> CivilDay(int year, int month, int day);

}  // namespace corvane::wav
