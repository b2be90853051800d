// Writes the file of markers as large as the reader takes: 65536 cue points
// and a 16 MiB label list of about 1.4 million labels without text, none
// naming a point (a reader that searches the list for each point's label
// searches all of it). What a hostile file costs a merge and --cues.
// Usage: corvane-crafted-markers OUT.wav
#include <cstdint>
#include <cstdio>
#include <vector>

#include "wav/markers.h"

namespace {

void Put32(std::vector<unsigned char>& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

void PutChunk(std::vector<unsigned char>& file, const char* id, const std::vector<unsigned char>& body) {
  file.insert(file.end(), id, id + 4);
  Put32(file, static_cast<std::uint32_t>(body.size()));
  file.insert(file.end(), body.begin(), body.end());
  if (body.size() & 1) file.push_back(0);
}

}  // namespace

int main(int argc, char** argv) {
  using corvane::wav::kMaxAdtlBytes;
  using corvane::wav::kMaxCuePoints;
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUT.wav\n", argv[0]);
    return 2;
  }
  const std::uint32_t frames = kMaxCuePoints;
  std::vector<unsigned char> fmt, cue, adtl = {'a', 'd', 't', 'l'};
  for (std::uint32_t v : {0x00020001u, 44100u, 44100u * 4, 0x00100004u}) Put32(fmt, v);  // 16-bit stereo
  Put32(cue, kMaxCuePoints);
  for (std::uint32_t i = 0; i < kMaxCuePoints; ++i) {
    for (std::uint32_t v : {i + 1, i, 0x61746164u, 0u, 0u, i}) Put32(cue, v);
  }
  for (std::uint32_t id = kMaxCuePoints + 1; adtl.size() + 12 <= kMaxAdtlBytes; ++id) {
    adtl.insert(adtl.end(), {'l', 'a', 'b', 'l', 4, 0, 0, 0});
    Put32(adtl, id);
  }
  std::vector<unsigned char> file = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
  PutChunk(file, "fmt ", fmt);
  PutChunk(file, "data", std::vector<unsigned char>(frames * 4u, 0x5A));
  PutChunk(file, "cue ", cue);
  PutChunk(file, "LIST", adtl);
  const auto riff = static_cast<std::uint32_t>(file.size() - 8);
  for (int i = 0; i < 4; ++i) file[4 + i] = static_cast<unsigned char>(riff >> (8 * i));
  FILE* out = std::fopen(argv[1], "wb");
  if (out == nullptr || std::fwrite(file.data(), 1, file.size(), out) != file.size() || std::fclose(out) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
