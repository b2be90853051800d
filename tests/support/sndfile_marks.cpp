#include "tests/support/sndfile_marks.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstdio>
#include <cstdlib>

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

std::optional<std::vector<SfMark>> FfprobeMarks(const std::string& path) {
  // One chapter a line: "id,start" and ",title" when it has one; start in samples.
  const std::string command =
      "ffprobe -v error -show_entries chapter=id,start:chapter_tags=title -of csv=p=0 '" + path + "'";
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) {
    ADD_FAILURE() << "cannot run ffprobe";
    return std::vector<SfMark>{};
  }
  std::vector<SfMark> marks;
  char buf[4096];
  while (std::fgets(buf, sizeof buf, p)) {
    std::string line(buf);
    while (!line.empty() && line.back() == '\n') line.pop_back();
    const auto comma = line.find(',');
    const auto second = line.find(',', comma + 1);
    SfMark m{static_cast<std::uint32_t>(std::strtoul(line.c_str(), nullptr, 10)),
             static_cast<std::uint32_t>(std::strtoul(line.c_str() + comma + 1, nullptr, 10)),
             second == std::string::npos ? "" : line.substr(second + 1)};
    marks.push_back(m);
  }
  EXPECT_EQ(::pclose(p), 0) << "ffprobe failed on " << path;
  return marks;
}

}  // namespace corvane::test
