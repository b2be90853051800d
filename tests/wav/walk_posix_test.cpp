// What only a POSIX system can put at a path.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "tests/support/wav_builder.h"
#include "merge/facts.h"
#include "wav/wav_info.h"

namespace corvane::wav {
namespace {

using merge::ReadWavInfo;

// A FIFO must be refused, not waited on.
TEST(ReadWavInfo, RefusesAFifo) {
  test::TempDir dir;
  const std::string fifo = dir / "pipe.wav";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto info = ReadWavInfo(fifo);
  ASSERT_FALSE(info.ok());
  EXPECT_EQ(info.error().code(), WavErrc::kOpenFailed);
  EXPECT_EQ(info.error().file, fifo);
  EXPECT_EQ(info.error().why, Reason::kNotRegular);
}

}  // namespace
}  // namespace corvane::wav
