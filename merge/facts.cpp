#include "merge/facts.h"

#include "disk/file.h"
#include "disk/file_source.h"

namespace corvane::merge {

wav::Result<wav::WavInfo> ReadWavInfo(const std::string& path) {
  auto file = disk::OpenInput(path);
  if (!file) return file.error();
  return wav::InspectWav(disk::FileSource(file.value(), path), path);
}

}  // namespace corvane::merge
