#include "cli/cues_table.h"

#include "cli/info_table.h"
#include "merge/facts.h"

namespace corvane::cli {

wav::Result<CueRows> CueRowsOf(const std::string& path) {
  CueRows rows;
  auto markers = merge::ReadWavMarkers(path, rows.warnings);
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
