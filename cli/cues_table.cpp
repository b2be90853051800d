#include "cli/cues_table.h"

#include "cli/info_table.h"
#include "wav/markers.h"

namespace corvane::cli {

bool PrintCues(std::ostream& out, std::ostream& err, const std::vector<std::string>& files) {
  out << "file\tid\tframe\tlabel\n";
  bool all_read = true;
  for (const std::string& path : files) {
    auto file = wav::OpenInput(path);
    auto info = file ? wav::InspectWav(file.value(), path) : wav::Result<wav::WavInfo>(file.error());
    std::vector<wav::MergeWarning> warnings;
    auto markers = info ? wav::ReadMarkers(file->handle, info->layout, path, warnings)
                        : wav::Result<wav::MarkerSet>(info.error());
    if (!markers) {
      err << "corvane-merge: " << markers.error().Message() << '\n';
      all_read = false;
      continue;
    }
    for (const auto& w : warnings) err << "corvane-merge: warning: " << w.Message() << '\n';
    for (const wav::CuePoint& p : markers->points) {
      out << TsvField(path) << '\t' << p.id << '\t' << p.frame << '\t'
          << TsvField(wav::LabelOf(markers.value(), p.id)) << '\n';
    }
  }
  return all_read;
}

}  // namespace corvane::cli
