// The chunk walk and header facts on arbitrary bytes, read from memory: never a
// crash, a hang or a read past the bytes given; facts that hold together when
// they come.
#include <cstdio>
#include <cstdlib>

#include "fuzz/properties.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corvane;
  if (const std::string broken = fuzz::CheckWalk(data, size); !broken.empty()) {
    std::fprintf(stderr, "walk property broken: %s\n", broken.c_str());
    std::abort();
  }
  return 0;
}
