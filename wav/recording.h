// What a recorder says about a file beside its samples: the bext chunk and the
// iXML chunk's names, file set and time stamp. The iXML text is parsed by an
// XML library in the engine (merge/recording.h); here are only its facts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "wav/bext.h"

namespace corvane::wav {

// The iXML fields a join looks at; empty or unset where the file has none.
struct Ixml {
  std::string project = {}, scene = {}, take = {}, tape = {};
  std::string family_uid = {};                      // FILE_SET: shared by the files of one take
  std::optional<std::uint32_t> total_files = {};     // FILE_SET
  std::optional<std::uint32_t> file_set_index = {};  // FILE_SET: not time order (a take's tracks share a set)
  std::optional<std::uint64_t> timestamp = {};       // SPEED: samples since midnight (HI << 32 | LO)
  std::optional<std::uint32_t> timestamp_rate = {};  // SPEED: TIMESTAMP_SAMPLE_RATE
};

struct Recording {
  std::optional<Bext> bext = {};
  std::optional<Ixml> ixml = {};

  // Samples since midnight of the first sample, counted at `file_rate`: bext's
  // TimeReference, else iXML's time stamp where its rate is the file's.
  std::optional<std::uint64_t> time_reference(std::uint32_t file_rate) const;
  // Days since 1970-01-01 of the recording, from bext's OriginationDate.
  std::optional<std::int64_t> day() const;
  // The take's names as the file gives them (iXML, else bext's description's
  // sSCENE=/sTAKE=/sTAPE= lines): scene, take and tape.
  std::string scene() const;
  std::string take() const;
  std::string tape() const;
};

// `samples` since midnight at `rate` as "h:mm:ss.mmm", the milliseconds cut
// (a sample belongs to the millisecond it lies in); reduced to one day.
std::string TimeOfDay(std::uint64_t samples, std::uint32_t rate);

}  // namespace corvane::wav
