// Two inputs whose merge succeeds with one warning of each kind below: the
// first file has a second cue chunk and more chunks than the walk reads; the
// second two markers past its end (one labelled) and a label naming no marker.
#pragma once

#include <cstdint>
#include <string>

#include "tests/support/wav_builder.h"

namespace corvane::test {

// fmt (24) + data (24) after the 12-byte header; each cue chunk of one point 36.
inline constexpr std::uint64_t kWarnedFirstWalkedTo = 12 + 24 + 24 + 2 * 36 + (4096 - 4) * 8;
inline constexpr std::uint64_t kWarnedFirstSize = 12 + 24 + 24 + 2 * 36 + 5000 * 8;

inline void PutLe32(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

// A cue body: id and frame of each point, the frame where readers take it.
inline Bytes CuePoints(std::initializer_list<std::pair<std::uint32_t, std::uint32_t>> points) {
  Bytes b;
  PutLe32(b, static_cast<std::uint32_t>(points.size()));
  for (auto [id, frame] : points) {
    for (std::uint32_t v : {id, frame, 0x61746164u /* "data" */, 0u, 0u, frame}) PutLe32(b, v);
  }
  return b;
}

// An adtl list of one labl entry per id, each labelled "m".
inline Bytes Labels(std::initializer_list<std::uint32_t> ids) {
  Bytes b = {'a', 'd', 't', 'l'};
  for (std::uint32_t id : ids) {
    b.insert(b.end(), {'l', 'a', 'b', 'l'});
    PutLe32(b, 6);
    PutLe32(b, id);
    b.insert(b.end(), {'m', 0});
  }
  return b;
}

inline void WriteWarnedInputs(const std::string& first, const std::string& second) {
  WavBuilder a;
  a.Fmt(Format{}).Data(Pattern(16, 1)).Chunk("cue ", CuePoints({{1, 1}})).Chunk("cue ", CuePoints({{2, 2}}));
  for (int i = 0; i < 5000; ++i) a.Chunk("junk", {});
  a.WriteTo(first);
  // 4 frames: the points at frames 50 and 60 lie past them; label 9 names no point.
  WavBuilder()
      .Fmt(Format{})
      .Data(Pattern(16, 2))
      .Chunk("cue ", CuePoints({{1, 2}, {2, 50}, {3, 60}}))
      .Chunk("LIST", Labels({1, 2, 9}))
      .WriteTo(second);
}

}  // namespace corvane::test
