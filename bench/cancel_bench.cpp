// What a user sees on a slow device: how long after the merge starts writing
// the bar first moves, the longest wait between two moves, and how long a
// cancel takes to end the merge (its clean-up included), as the window runs it:
// the merge on a worker thread, the cancel as a flag set from outside.
// Usage: corvane-cancel-bench RUNS CANCEL_AFTER_SECONDS OUT IN...
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cli/error_words.h"
#include "merge/writer.h"

namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point t0, Clock::time_point t1) { return std::chrono::duration<double>(t1 - t0).count(); }

struct Run {
  double first_move = -1;  // from the start of the copy (the bar at 0) to the first bytes counted
  double longest_gap = 0;  // between two calls, the first move included
  double cancel = -1;      // from the flag to the merge's end
  double rate = 0;         // bytes per second written before the cancel
};

Run Once(corvane::merge::MergePlan plan, double cancel_after) {
  Run run;
  std::atomic<bool> cancel{false};
  std::mutex m;
  Clock::time_point started{}, last{};
  std::uint64_t done_at_cancel = 0, last_done = 0;
  auto progress = [&](std::uint64_t done, std::uint64_t) {
    std::lock_guard<std::mutex> lock(m);
    const auto now = Clock::now();
    if (started == Clock::time_point{}) {
      started = last = now;  // the writer's call at 0: the bar is shown empty
      return;
    }
    if (run.first_move < 0 && done > 0) run.first_move = Since(started, now);
    run.longest_gap = std::max(run.longest_gap, Since(last, now));
    last = now;
    last_done = done;
  };
  Clock::time_point flagged{}, ended{};
  bool ok = true;
  std::thread worker([&] {
    auto r = corvane::merge::RunMerge(std::move(plan), progress, &cancel);
    ended = Clock::now();
    ok = !r.ok() && r.error().code() == corvane::wav::WavErrc::kCancelled;
    if (!ok) std::fprintf(stderr, "cancel-bench: %s\n", r.ok() ? "ended before the cancel" : corvane::cli::ErrorWords(r.error()).c_str());
  });
  // The cancel comes a fixed time after the copy began, wherever the copy is.
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::lock_guard<std::mutex> lock(m);
    if (started != Clock::time_point{} && Since(started, Clock::now()) >= cancel_after) {
      done_at_cancel = last_done;
      flagged = Clock::now();
      cancel = true;
      break;
    }
  }
  worker.join();
  if (!ok) std::exit(1);
  run.cancel = Since(flagged, ended);
  run.rate = static_cast<double>(done_at_cancel) / Since(started, flagged);
  return run;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: %s RUNS CANCEL_AFTER_SECONDS OUT IN...\n", argv[0]);
    return 2;
  }
  const int runs = std::max(1, std::atoi(argv[1]));
  const double cancel_after = std::atof(argv[2]);
  corvane::merge::MergeRequest request{{argv + 4, argv + argc}, argv[3], true};
  std::vector<double> first, gap, cancel, rate;
  for (int i = 0; i < runs; ++i) {
    // A plan per run: the run's writer takes the plan's open files. The
    // timing starts at the copy, so planning is not measured.
    auto plan = corvane::merge::PlanMerge(request);
    if (!plan) {
      std::fprintf(stderr, "cancel-bench: %s\n", corvane::cli::ErrorWords(plan.error()).c_str());
      return 1;
    }
    const Run r = Once(std::move(plan.value()), cancel_after);
    first.push_back(r.first_move);
    gap.push_back(r.longest_gap);
    cancel.push_back(r.cancel);
    rate.push_back(r.rate);
    std::printf("# run %d: first move %.3f s, longest gap %.3f s, cancel %.3f s, %.2f MB/s\n", i + 1, r.first_move,
                r.longest_gap, r.cancel, r.rate / 1e6);
  }
  std::printf("slow device at %.2f MB/s, median of %d: bar first moves %.3f s after the copy starts, "
              "(worst %.3f s), longest gap %.3f s, cancel ends the merge in %.3f s (worst %.3f s)\n",
              Median(rate) / 1e6, runs, Median(first), *std::max_element(first.begin(), first.end()), Median(gap),
              Median(cancel), *std::max_element(cancel.begin(), cancel.end()));
  return 0;
}
