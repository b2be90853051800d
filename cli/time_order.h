// --order=time: the inputs as they were recorded.
#pragma once

#include <string>
#include <vector>

#include "wav/failure.h"

namespace corvane::cli {

// `files` by their recording time (merge::TimeOrder); a file that cannot be
// read is the error, as the merge would refuse it.
wav::Result<std::vector<std::string>> InTimeOrder(const std::vector<std::string>& files);

}  // namespace corvane::cli
