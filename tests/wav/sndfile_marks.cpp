#include "tests/wav/sndfile_marks.h"

#include <gtest/gtest.h>
#include <sndfile.h>

namespace corvane::test {

std::optional<std::vector<SfMark>> SndfileMarks(const std::string& path) {
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  if (f == nullptr) {
    ADD_FAILURE() << "libsndfile refuses " << path << ": " << sf_strerror(nullptr);
    return std::vector<SfMark>{};
  }
  std::uint32_t count = 0;
  std::vector<SfMark> marks;
  if (sf_command(f, SFC_GET_CUE_COUNT, &count, sizeof count) == SF_TRUE && count > 0) {
    // Laid out as libsndfile's cue structure, a 32-bit count followed by the points, but sized for
    // the count just read, because SF_CUES has a fixed number of places.
    std::vector<unsigned char> buf(sizeof(std::uint32_t) + count * sizeof(SF_CUE_POINT));
    if (sf_command(f, SFC_GET_CUE, buf.data(), static_cast<int>(buf.size())) == SF_TRUE) {
      const auto* points = reinterpret_cast<const SF_CUE_POINT*>(buf.data() + sizeof(std::uint32_t));
      for (std::uint32_t i = 0; i < count; ++i) {
        marks.push_back({static_cast<std::uint32_t>(points[i].indx), points[i].sample_offset, points[i].name});
      }
    }
  }
  sf_close(f);
  return marks;
}

}  // namespace corvane::test
