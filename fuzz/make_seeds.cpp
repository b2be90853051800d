// Writes the builder-made seeds for the fuzz targets: the shapes a fuzzer
// would take long to find from the corpus alone.
#include <string>

#include "tests/support/wav_builder.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  using namespace corvane::test;
  const std::string dir = argv[1];
  const Format s16{};
  WavBuilder().Fmt(s16).Data(Pattern(64, 1)).WriteTo(dir + "/seed-canonical.wav");
  WavBuilder().Extensible({1, 2, 48000, 24}, 20, 0x3).Data(Pattern(60, 2)).WriteTo(dir + "/seed-extensible.wav");
  WavBuilder().Fmt(s16).Chunk("junk", Pattern(3, 3), false).Data(Pattern(32, 4)).WriteTo(dir + "/seed-pad-missing.wav");
  WavBuilder().Fmt(s16).Data(Pattern(18, 5)).Chunk("LIST", Pattern(11, 6)).Chunk("id3 ", Pattern(9, 7))
      .WriteTo(dir + "/seed-trailing.wav");
  WavBuilder().Fmt({0x11, 1, 8000, 4, 256}, 20).Chunk("fact", {0xF9, 0x01, 0, 0}).Data(Pattern(512, 8))
      .WriteTo(dir + "/seed-adpcm-fact.wav");
  WavBuilder("RF64", "WAVE", 0xFFFFFFFFu)
      .Chunk("ds64", Ds64Body(100, 16, 4, {{"LIST", 10}}))
      .Fmt(s16)
      .Chunk("LIST", Pattern(10, 9), true, 0xFFFFFFFFu)
      .Data(Pattern(16, 10), 0xFFFFFFFFu)
      .WriteTo(dir + "/seed-rf64.wav");
  WavBuilder().Chunk("JUNK", Bytes(28, 0)).Fmt(s16).Data(Pattern(16, 11), 0xFFFFFFFFu).WriteTo(dir + "/seed-junk-placeholder.wav");
  return 0;
}
