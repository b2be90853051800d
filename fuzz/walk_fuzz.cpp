// The chunk walk and header facts on arbitrary bytes: never a crash, a hang or
// a read past the bytes given; facts that hold together when they come.
#include <cstdlib>

#include "fuzz/fuzz_files.h"
#include "wav/wav_info.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corvane;
  const std::string path = fuzz::ScratchDir() + "/walk.wav";
  fuzz::WriteBytes(path, data, size);
  auto info = wav::ReadWavInfo(path);
  if (info) {
    const auto& i = info.value();
    // The merge takes only bytes the file holds, and whole frames of them
    // (MPEG streams are taken as they are).
    if (i.data_offset + 8 + i.data_bytes > size) std::abort();
    if (i.data_bytes > i.data_declared) std::abort();
    if (i.format.block_align == 0 || i.format.channels == 0) std::abort();
    const auto tag = i.format.coding_tag();
    if (tag != wav::kTagMpeg && tag != wav::kTagMpegLayer3 && i.data_bytes % i.format.block_align != 0) {
      std::abort();
    }
    if (i.layout.chunks.size() > wav::kMaxChunks) std::abort();
    for (std::size_t k = 1; k < i.layout.chunks.size(); ++k) {
      if (i.layout.chunks[k].offset < i.layout.chunks[k - 1].body_offset()) std::abort();  // forward only
    }
  } else if (info.error().reason.empty()) {
    std::abort();  // every refusal says why
  }
  return 0;
}
