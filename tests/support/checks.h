// Checks shared by the engine and corpus tests: the independent reader
// (libsndfile) and a strict look at the output's chunks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/wav_builder.h"
#include "wav/chunk_walk.h"

namespace corvane::test {

struct SndfileRead {
  std::int64_t frames = 0;
  int channels = 0;
  int rate = 0;
  std::vector<int> samples;  // every sample as 32-bit int, when asked for
  std::string error;         // non-empty when libsndfile refused the file
};

// In checks_sndfile.cpp, which only the builds with libsndfile have.
SndfileRead ReadWithSndfile(const std::string& path, bool with_samples);

// The bytes of the first data chunk as a RIFF reader that honours pad bytes
// finds it; nullopt when there is none.
std::optional<Bytes> DataChunkBytes(const Bytes& file);

// "fmt @12+16 data@36+16": '*' marks a missing pad byte, '~' a cut-off chunk.
std::string DescribeChunks(const wav::ChunkLayout& layout);

// Our own walk reads `path` without a single doubt: every chunk printable,
// whole and padded, the last one ending at the file's end, RIFF size = length − 8.
testing::AssertionResult WalksCleanly(const std::string& path);

}  // namespace corvane::test
