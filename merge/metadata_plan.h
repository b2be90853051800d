// The chunks a join writes anew because the first input's would describe its
// samples only (merge/chunk_fate.h): bext with a line of coding history, the
// MD5 of the joined samples, the merged PEAK. Sizes are known when the merge
// is planned, so the layout places them once.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "disk/file.h"
#include "wav/markers.h"
#include "wav/recording.h"
#include "wav/wav_info.h"

namespace corvane::merge {

inline constexpr std::size_t kMd5Size = 16;
// PEAK (libsndfile's): version, time stamp, then per channel a float value and
// the frame it lies at.
inline constexpr std::size_t kPeakHeaderSize = 8;
inline constexpr std::size_t kPeakEntrySize = 8;

struct PeakEntry {
  std::array<unsigned char, 4> value{};  // the float as stored
  float magnitude = 0;
  std::uint32_t frame = 0;  // within its own input
};

struct MetadataPlan {
  // bext: the first input's, its loudness set to not measured and a line of
  // coding history added.
  std::optional<std::size_t> bext_chunk;
  std::vector<unsigned char> bext_body;
  // MD5: computed over the joined samples as they are copied.
  std::optional<std::size_t> md5_chunk;
  // PEAK: every input's, one entry per channel.
  std::optional<std::size_t> peak_chunk;
  std::uint32_t peak_version = 1;
  std::uint32_t peak_time = 0;
  std::vector<std::vector<PeakEntry>> peaks;  // [input][channel]
};

// One line of coding history in EBU R98 form, CR LF ended:
// "A=PCM,F=48000,W=24,M=stereo,T=Corvane 1.0: joined 3 files\r\n".
std::string JoinHistoryLine(const wav::WavFormat& format, std::size_t files, const std::string& version);

// The first input's bext body made the joined file's: loudness fields of
// version 2 set to not measured (`loudness_dropped` says whether any held a
// value), its coding history kept as readers take it (up to its first NUL)
// and ended with CR LF, `line` added, and a
// NUL after it where that makes the body even.
std::vector<unsigned char> JoinedBext(std::vector<unsigned char> body, const std::string& line, bool& loudness_dropped);

// Decides what of the first input's chunks is written anew, reading what it
// needs of the inputs; what is left out is a warning.
wav::Status PlanMetadata(const std::vector<std::string>& paths, const std::vector<wav::WavInfo>& inputs,
                         const std::vector<disk::InputFile>& files, const wav::Recording& first_recording,
                         MetadataPlan& plan, std::vector<wav::Warning>& warnings);

// The merged PEAK body: each channel's largest value, at its frame moved by
// its input's first frame (`input_starts`, in output frames).
std::vector<unsigned char> PeakBody(const MetadataPlan& plan, const std::vector<std::uint64_t>& input_starts);

}  // namespace corvane::merge
