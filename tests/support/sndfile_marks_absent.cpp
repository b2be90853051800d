// The build without libsndfile (Windows): no second reader to compare with.
#include "tests/support/sndfile_marks.h"

namespace corvane::test {

std::optional<std::vector<SfMark>> SndfileMarks(const std::string&) { return std::nullopt; }
std::optional<std::vector<SfMark>> FfprobeMarks(const std::string&) { return std::nullopt; }

}  // namespace corvane::test
