// Writes the builder-made seeds for a fuzz target: the shapes a fuzzer would
// take long to find from the corpus alone, hostile headers included.
//   make_seeds DIR walk    one WAV file per seed
//   make_seeds DIR merge   each seed as the first of two files, in merge_fuzz's input form
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/properties.h"
#include "tests/support/wav_builder.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  using namespace corvane::test;
  const std::string dir = argv[1];
  const std::string target = argv[2];
  const Format s16{};
  const auto huge = [](std::uint64_t back) { return 0 - back; };  // 2^64 - back
  const std::vector<std::pair<std::string, WavBuilder>> seeds = {
      {"canonical", WavBuilder().Fmt(s16).Data(Pattern(64, 1))},
      {"extensible", WavBuilder().Extensible({1, 2, 48000, 24}, 20, 0x3).Data(Pattern(60, 2))},
      {"pad-missing", WavBuilder().Fmt(s16).Chunk("junk", Pattern(3, 3), false).Data(Pattern(32, 4))},
      {"trailing", WavBuilder().Fmt(s16).Data(Pattern(18, 5)).Chunk("LIST", Pattern(11, 6))
                       .Chunk("id3 ", Pattern(9, 7))},
      {"adpcm-fact", WavBuilder().Fmt({0x11, 1, 8000, 4, 256}, 20).Chunk("fact", {0xF9, 0x01, 0, 0})
                         .Data(Pattern(512, 8))},
      {"rf64", WavBuilder("RF64", "WAVE", 0xFFFFFFFFu)
                   .Chunk("ds64", Ds64Body(100, 16, 4, {{"LIST", 10}}))
                   .Fmt(s16)
                   .Chunk("LIST", Pattern(10, 9), true, 0xFFFFFFFFu)
                   .Data(Pattern(16, 10), 0xFFFFFFFFu)},
      {"junk-placeholder", WavBuilder().Chunk("JUNK", Bytes(28, 0)).Fmt(s16).Data(Pattern(16, 11), 0xFFFFFFFFu)},
      // ds64 sizes that would wrap an offset back to the start or to the fmt chunk.
      // Each "data" entry of the ds64 table would serve one more lap.
      // ds64 at 12 with 4 entries (8 + 76 bytes), LIST (8 + 200), fmt (8 + 16):
      // the samples start at 336.
      {"rf64-data-wraps", WavBuilder("RF64", "WAVE", 0xFFFFFFFFu)
                              .Chunk("ds64", Ds64Body(100, huge(336 - 12), 4,
                                                      std::vector<std::pair<std::string, std::uint64_t>>(
                                                          4, {"data", huge(336 - 12)})))
                              .Chunk("LIST", Pattern(200, 12))
                              .Fmt(s16)
                              .Data(Pattern(16, 13), 0xFFFFFFFFu)},
      {"rf64-trailing-wraps", WavBuilder("RF64", "WAVE", 0xFFFFFFFFu)
                                  .Chunk("ds64", Ds64Body(100, 16, 4, {{"LIST", huge(116 - 48)}}))
                                  .Fmt(s16)
                                  .Data(Pattern(16, 14), 0xFFFFFFFFu)
                                  .Chunk("LIST", Pattern(10, 15), true, 0xFFFFFFFFu)},
      {"rf64-list-wraps", WavBuilder("RF64", "WAVE", 0xFFFFFFFFu)
                              .Chunk("ds64", Ds64Body(100, 16, 4, {{"LIST", huge(92 - 12)}}))
                              .Fmt(s16)
                              .Chunk("LIST", Pattern(10, 16), true, 0xFFFFFFFFu)
                              .Data(Pattern(16, 17), 0xFFFFFFFFu)},
      // Block aligns that do not fit the samples.
      {"align-3-stereo-16", WavBuilder().Fmt({1, 2, 44100, 16, 3}).Data(Pattern(30, 18))},
      {"align-2-stereo-16", WavBuilder().Fmt({1, 2, 44100, 16, 2}).Data(Pattern(30, 19))},
      {"align-8-stereo-24", WavBuilder().Fmt({1, 2, 48000, 24, 8}).Data(Pattern(32, 20))},
      {"ext-valid-above-container", WavBuilder().Extensible({1, 2, 48000, 16}, 24, 0x3).Data(Pattern(32, 21))},
      {"fmt14-align-3-stereo", WavBuilder().Fmt({1, 2, 44100, 16, 3}, 14).Data(Pattern(30, 22))},
  };
  for (const auto& [name, wav] : seeds) {
    if (target == "walk") {
      wav.WriteTo(dir + "/seed-" + name + ".wav");
    } else {
      const Bytes second = WavBuilder().Fmt(s16).Data(Pattern(40, 99)).Build();
      WriteFile(dir + "/seed-" + name + ".bin", corvane::fuzz::JoinMergeInput({wav.Build(), second}));
    }
  }
  return 0;
}
