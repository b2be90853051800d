// One row of the merge list: the file, its number, and what its header said.
#pragma once

#include <QString>

#include <cstdint>
#include <optional>

#include "merge/file_stamp.h"
#include "wav/markers.h"
#include "wav/wav_info.h"

namespace corvane::list {

// The header facts a row keeps: what the readiness rule compares and what the
// merge takes from the file.
struct RowFacts {
  wav::WavFormat format;
  std::uint64_t data_bytes = 0;  // the bytes a merge takes: present, whole frames
  wav::Container container = wav::Container::kRiff;
  std::optional<std::uint64_t> frames;  // samples per channel; empty when the format cannot tell
  std::uint64_t file_bytes = 0;         // the whole file, header and trailing chunks included
  // The file holds less audio than its header claims, or none: said in its
  // row and on the line, and the merge takes what is there.
  std::optional<wav::Warning> short_data;
  // Its first sample's place in the day (bext, iXML) and its recording's date.
  std::optional<std::uint64_t> time_reference = {};
  std::optional<std::int64_t> day = {};
};

struct MergeRow {
  QString number;  // the row count when the row was added; never renumbered
  QString path;    // as given, letter case kept
  QString type;    // "wav" when the name test passed, else empty
  std::optional<RowFacts> facts;  // empty when the name failed or the header was unreadable
  std::optional<wav::Failure> read_error;  // why the header could not be read
  // The file as it was when read; empty when it could not be opened. A look
  // that sees another stamp reads the row again.
  std::optional<merge::FileStamp> stamp;
  std::uint64_t serial = 0;  // the order rows came in, whatever moved since
};

}  // namespace corvane::list
