#include "cli/cues_table.h"

#include "cli/info_table.h"
#include "disk/file.h"
#include "disk/file_source.h"

namespace corvane::cli {

wav::Result<CueRows> CueRowsOf(const std::string& path) {
  auto file = disk::OpenInput(path);
  if (!file) return file.error();
  // One source for the walk and the markers: the head of the file is read once.
  const disk::FileSource bytes(file.value(), path);
  auto info = wav::InspectWav(bytes, path);
  if (!info) return info.error();
  CueRows rows;
  auto markers = wav::ReadMarkers(bytes, info->layout, path, rows.warnings);
  if (!markers) return markers.error();
  // One walk of the labels for all points: a list may hold a million.
  const auto labels = wav::PointLabels(markers.value());
  const std::string name = TsvField(path);
  for (const wav::CuePoint& p : markers->points) {
    const auto label = labels.find(p.id);
    rows.text += name + '\t' + std::to_string(p.id) + '\t' + std::to_string(p.frame) + '\t' +
                 TsvField(label == labels.end() ? std::string() : label->second) + '\n';
  }
  return rows;
}

}  // namespace corvane::cli
