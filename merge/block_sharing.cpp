#include "merge/block_sharing.h"

#include <algorithm>

#include "disk/copy.h"

namespace corvane::merge {

using namespace wav;  // the format's types and helpers throughout
// What of the platform's seam block sharing uses.
using disk::FileHandle;
using disk::InputFile;
using disk::OpenInput;
using disk::SharedBlockSize;

Sharing FindSharing(const MergePlan& plan, const FileHandle& first, const FileHandle& out) {
  std::size_t largest = 0;
  for (std::size_t i = 1; i < plan.inputs.size(); ++i) {
    if (plan.inputs[i].data_bytes > plan.inputs[largest].data_bytes) largest = i;
  }
  const WavInfo& info = plan.inputs[largest];
  const std::uint64_t from = info.layout.data().body_offset();
  const FileHandle* in = largest == 0 ? &first : &plan.files[largest].handle;
  InputFile reopened;
  if (!in->is_open()) {
    auto file = OpenInput(plan.paths[largest]);
    if (!file) return {};  // the copy will say why
    reopened = std::move(file.value());
    in = &reopened.handle;
  }
  const std::uint64_t block = SharedBlockSize(*in, from, info.data_bytes, out);
  if (block == 0) return {};
  const std::uint64_t start = (from + block - 1) / block * block;
  return {.input = largest, .block = block, .bytes = (from + info.data_bytes) / block * block - start};
}

std::uint64_t AlignmentBytes(std::uint64_t samples_at, std::uint64_t want, std::uint64_t block,
                             std::uint64_t header) {
  std::uint64_t junk = (want % block + block - samples_at % block) % block;
  if (junk < header) junk += block;
  return junk;
}

std::optional<SampleRuns> SplitForSharing(std::uint64_t at, std::uint64_t offset, std::uint64_t count,
                                          std::uint64_t block) {
  if (block == 0 || at % block != offset % block || count < block) return std::nullopt;
  SampleRuns runs;
  // With block 4096, offset 44 and count 10000: head 4052, middle 4096, tail 1852. A count of 5000
  // leaves the middle 0.
  runs.head = std::min(count, (block - offset % block) % block);
  runs.middle = (count - runs.head) / block * block;
  runs.tail = count - runs.head - runs.middle;
  return runs;
}

}  // namespace corvane::merge
