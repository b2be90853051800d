// libsndfile's half of the checks: not built where there is no libsndfile (Windows).
#include <sndfile.h>

#include "tests/support/checks.h"

namespace corvane::test {

SndfileRead ReadWithSndfile(const std::string& path, bool with_samples) {
  SndfileRead r;
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  if (!f) {
    r.error = sf_strerror(nullptr);
    return r;
  }
  r.frames = info.frames;
  r.channels = info.channels;
  r.rate = info.samplerate;
  if (with_samples) {
    r.samples.resize(static_cast<std::size_t>(info.frames * info.channels));
    const sf_count_t got = sf_readf_int(f, r.samples.data(), info.frames);
    r.samples.resize(static_cast<std::size_t>(got * info.channels));
  }
  sf_close(f);
  return r;
}

}  // namespace corvane::test
