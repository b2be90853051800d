// The tab-separated facts that `corvane-merge --info` prints.
#pragma once

#include <ostream>
#include <string>

#include "wav/recording.h"
#include "wav/wav_info.h"

namespace corvane::cli {

void PrintInfoHeader(std::ostream& out);
// `recording`: what its bext and iXML say (time reference, start, take).
void PrintInfoRow(std::ostream& out, const std::string& path,
                  const wav::Result<wav::WavInfo>& info, const wav::Recording& recording = {});

// A text as one TSV cell: tabs, newlines and backslashes escaped.
std::string TsvField(const std::string& s);

}  // namespace corvane::cli
