// What must hold for any bytes at all, shared by the fuzz targets and by the
// test that replays the inputs they once failed on (fuzz/regressions/).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace corvane::fuzz {

// The header facts of a file's `size` bytes, read from memory, hold together:
// the walk moved forward inside the file, the merge takes only bytes present,
// in whole frames. Empty when all holds, else what broke.
std::string CheckWalk(const std::uint8_t* data, std::size_t size);

// Slack for what a merge may add to its inputs' bytes: a ds64 chunk of its
// own, the data chunk's pad byte and a pad byte after the last chunk.
inline constexpr std::uint64_t kHeaderAllowance = 64;

// Merges `inputs` into `output` (which must not exist) and checks the result:
// a merge succeeds only when every input's facts could be read; its output is
// no larger than the inputs together plus kHeaderAllowance (and the pad bytes
// that the first input's writer left out); it walks cleanly; its data chunk
// holds exactly each input's data bytes as ReadWavInfo reported them, in
// order. A failed merge leaves no output. Empty when all holds.
std::string CheckMerge(const std::vector<std::string>& inputs, const std::string& output);

// A merge fuzz input: byte 0 picks two or three files; each file but the last
// is preceded by its length (16 bits, little-endian, cut to what remains); the
// last takes the rest. Fewer than three bytes give nothing.
std::vector<std::vector<unsigned char>> SplitMergeInput(const std::uint8_t* data, std::size_t size);
// The inverse, for seeds.
std::vector<unsigned char> JoinMergeInput(const std::vector<std::vector<unsigned char>>& files);

}  // namespace corvane::fuzz
