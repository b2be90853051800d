// What a merge's markers cost, counted by the bytes the heap holds at its
// peak, not timed: a file whose markers are as large as the reader allows,
// listed many times, costs its markers once. This program counts every
// operator new, so it is a test program of its own.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "cli/error_words.h"
#include "cli/cues_table.h"
#include "merge/writer.h"
#include "tests/support/wav_builder.h"

namespace {

std::atomic<std::size_t> g_live{0}, g_peak{0};

// Each block carries its size before it, so that delete knows what it frees.
constexpr std::size_t kHead = alignof(std::max_align_t);

void* Take(std::size_t n) {
  auto* p = static_cast<unsigned char*>(std::malloc(n + kHead));
  if (p == nullptr) throw std::bad_alloc();
  *reinterpret_cast<std::size_t*>(p) = n;
  const std::size_t live = g_live.fetch_add(n) + n;
  std::size_t peak = g_peak.load();
  while (live > peak && !g_peak.compare_exchange_weak(peak, live)) {
  }
  return p + kHead;
}

void Give(void* q) noexcept {
  if (q == nullptr) return;
  auto* p = static_cast<unsigned char*>(q) - kHead;
  g_live.fetch_sub(*reinterpret_cast<std::size_t*>(p));
  std::free(p);
}

}  // namespace

void* operator new(std::size_t n) { return Take(n); }
void* operator new[](std::size_t n) { return Take(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return Take(n);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p) noexcept { Give(p); }
void operator delete[](void* p) noexcept { Give(p); }
void operator delete(void* p, std::size_t) noexcept { Give(p); }
void operator delete[](void* p, std::size_t) noexcept { Give(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Give(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Give(p); }

namespace corvane::merge {
namespace {

using namespace wav;

using test::Bytes;
using cli::ErrorWords;

void Put32(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

// As many points as a cue chunk may hold, and a label list as large as the
// reader takes, of the smallest labels there are (an id and no text): about
// 1.4 million entries, none naming a point.
std::string Crafted(const test::TempDir& dir) {
  Bytes cue;
  Put32(cue, kMaxCuePoints);
  for (std::uint32_t i = 0; i < kMaxCuePoints; ++i) {
    for (std::uint32_t v : {i + 1, i, 0x61746164u, 0u, 0u, i}) Put32(cue, v);
  }
  Bytes adtl = {'a', 'd', 't', 'l'};
  for (std::uint32_t id = kMaxCuePoints + 1; adtl.size() + 12 <= kMaxAdtlBytes; ++id) {
    adtl.insert(adtl.end(), {'l', 'a', 'b', 'l', 4, 0, 0, 0});
    Put32(adtl, id);
  }
  const std::string path = dir / "crafted.wav";
  test::WavBuilder()
      .Fmt(test::Format{})
      .Data(test::Pattern(kMaxCuePoints * 4))
      .Chunk("cue ", cue)
      .Chunk("LIST", adtl)
      .WriteTo(path);
  return path;
}

// The most the heap held above what it held before, while `run` ran.
template <typename Run>
std::size_t PeakOf(Run&& run) {
  const std::size_t before = g_live.load();
  g_peak.store(before);
  run();
  return g_peak.load() - before;
}

class MarkerMemory : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new test::TempDir;
    path_ = new std::string(Crafted(*dir_));
  }
  static void TearDownTestSuite() {
    delete path_;
    delete dir_;
  }
  // The plan of a merge of the crafted file listed `times` times: the points
  // and labels it would write, and the heap's peak while planning.
  static std::size_t PlanPeak(std::size_t times, bool join_markers, std::size_t* points = nullptr,
                              std::uint64_t* adtl = nullptr) {
    MergeRequest request{std::vector<std::string>(times, *path_), *dir_ / "out.wav", true, Rf64Mode::kAuto,
                         join_markers};
    return PeakOf([&] {
      auto plan = PlanMerge(request);
      ASSERT_TRUE(plan.ok()) << ErrorWords(plan.error());
      ASSERT_TRUE(plan->markers.has_value());
      if (points) *points = (plan->markers->cue_body_size() - 4) / kCuePointSize;
      if (adtl) *adtl = plan->markers->adtl_body_size();
    });
  }
  static test::TempDir* dir_;
  static std::string* path_;
};
test::TempDir* MarkerMemory::dir_ = nullptr;
std::string* MarkerMemory::path_ = nullptr;

// Before, each listing held its own copy of 1.4 million labels (about 100 MB);
// now one listing's list and the merged one are held, however many there are.
TEST_F(MarkerMemory, AFileListedManyTimesCostsItsMarkersOnce) {
  std::size_t points = 0;
  std::uint64_t adtl = 0;
  const std::size_t twice = PlanPeak(2, false);
  const std::size_t many = PlanPeak(12, true, &points, &adtl);
  RecordProperty("peak_bytes_2", std::to_string(twice));
  RecordProperty("peak_bytes_12", std::to_string(many));
  EXPECT_EQ(points, kMaxCuePoints);
  EXPECT_LE(adtl, kMaxAdtlBytes);
  EXPECT_LE(many, 4 * kMaxAdtlBytes) << "bytes at the peak";
  // Ten more listings add no more than their paths and warnings.
  EXPECT_LE(many, twice + (1u << 20)) << "twice: " << twice << " bytes, twelve times: " << many;
}

// The --cues table of the same file: its labels are held once, the points'
// labels looked up, not searched for.
TEST_F(MarkerMemory, CuesTableHoldsTheListOnce) {
  std::size_t rows = 0;
  const std::size_t peak = PeakOf([&] {
    auto table = cli::CueRowsOf(*path_);
    ASSERT_TRUE(table.ok()) << ErrorWords(table.error());
    for (char c : table->text) rows += c == '\n' ? 1 : 0;
  });
  RecordProperty("peak_bytes", std::to_string(peak));
  EXPECT_EQ(rows, kMaxCuePoints);
  EXPECT_LE(peak, 2 * kMaxAdtlBytes) << "bytes at the peak";
}

}  // namespace
}  // namespace corvane::merge
