#include "merge/facts.h"

#include "disk/file.h"
#include "disk/file_source.h"

namespace corvane::merge {

wav::Result<wav::WavInfo> ReadWavInfo(const std::string& path) {
  auto file = disk::OpenInput(path);
  if (!file) return file.error();
  return wav::InspectWav(disk::FileSource(file.value(), path), path);
}

wav::Result<wav::MarkerSet> ReadWavMarkers(const std::string& path, std::vector<wav::Warning>& warnings) {
  auto file = disk::OpenInput(path);
  if (!file) return file.error();
  const disk::FileSource bytes(file.value(), path);
  auto info = wav::InspectWav(bytes, path);
  if (!info) return info.error();
  return wav::ReadMarkers(bytes, info->layout, path, warnings);
}

std::optional<wav::Warning> ShortDataWarning(const wav::WavInfo& info, const std::string& path) {
  using wav::WarningWhy;
  if (info.data_bytes != 0 && !info.cut_short()) return std::nullopt;
  return wav::Warning{.file = path,
                           .why = info.data_bytes == 0 ? WarningWhy::kInputNoAudio : WarningWhy::kInputCutShort,
                           .count = info.data_present,
                           .most = info.data_bytes,  // whole frames of them
                           .chunk_bytes = info.data_declared};
}

}  // namespace corvane::merge
