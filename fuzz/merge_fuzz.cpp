// A merge of two or three files cut from arbitrary bytes. The output is never
// much larger than the inputs, walks cleanly and holds exactly the data bytes
// the inputs' facts promised; a failed merge leaves nothing behind.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz_files.h"
#include "fuzz/properties.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corvane;
  const auto files = fuzz::SplitMergeInput(data, size);
  if (files.empty()) return 0;
  const std::string& dir = fuzz::ScratchDir();
  std::vector<std::string> inputs;
  for (std::size_t i = 0; i < files.size(); ++i) {
    inputs.push_back(dir + "/in" + std::to_string(i) + ".wav");
    fuzz::WriteBytes(inputs.back(), files[i].data(), files[i].size());
  }
  const std::string output = dir + "/out.wav";
  const std::string broken = fuzz::CheckMerge(inputs, output);
  if (!broken.empty()) {
    std::fprintf(stderr, "merge property broken: %s\n", broken.c_str());
    std::abort();
  }
  fuzz::RemoveFile(output);
  if (fuzz::CountEntries(dir) != inputs.size()) {
    std::fprintf(stderr, "merge left a stray file behind\n");
    std::abort();
  }
  for (const auto& path : inputs) fuzz::RemoveFile(path);
  return 0;
}
