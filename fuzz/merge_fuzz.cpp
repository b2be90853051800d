// A merge round trip on arbitrary bytes split into two or three files. When the
// merge succeeds, the output is a WAV file holding every input's frames; when
// it fails, nothing is left behind.
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz_files.h"
#include "wav/merge_engine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corvane;
  if (size < 3) return 0;
  const std::string& dir = fuzz::ScratchDir();
  // The first bytes choose how many files and where the bytes are cut.
  const std::size_t count = 2 + data[0] % 2;
  const std::uint8_t* rest = data + 3;
  const std::size_t rest_size = size - 3;
  std::vector<std::size_t> cuts = {0, rest_size * data[1] / 255};
  if (count == 3) cuts.push_back(cuts[1] + (rest_size - cuts[1]) * data[2] / 255);
  cuts.push_back(rest_size);

  wav::MergeRequest request;
  request.output = dir + "/out.wav";
  for (std::size_t i = 0; i < count; ++i) {
    const std::string path = dir + "/in" + std::to_string(i) + ".wav";
    fuzz::WriteBytes(path, rest + cuts[i], cuts[i + 1] - cuts[i]);
    request.inputs.push_back(path);
  }
  std::uint64_t expected = 0;
  bool all_read = true;
  for (const auto& path : request.inputs) {
    auto info = wav::ReadWavInfo(path);
    if (!info) all_read = false;
    else expected += info->data_bytes;
  }

  auto result = wav::MergeWavFiles(request);
  if (result) {
    if (!all_read) std::abort();
    auto out = wav::ReadWavInfo(request.output);
    if (!out) std::abort();
    if (out->data_bytes != expected || result->data_bytes != expected) std::abort();
    if (out->layout.file_size != result->output_bytes) std::abort();
    for (const auto& c : out->layout.chunks) {
      if (c.cut_off || c.pad_missing || !wav::IsPrintableId(c.id)) std::abort();
    }
    fuzz::RemoveFile(request.output);
  } else if (fuzz::CountEntries(dir) != count) {
    std::abort();  // a failed merge left a file behind
  }
  for (const auto& path : request.inputs) fuzz::RemoveFile(path);
  return 0;
}
