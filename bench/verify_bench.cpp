// The read-back check on a real join: block compare against one XXH3 hash per
// side, each run with the output dropped from the page cache, and the inputs
// either left warm (as right after a merge) or dropped too.
// Usage: corvane-verify-bench RUNS OUT IN...
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/error_words.h"
#include "disk/file.h"
#include "disk/read_back.h"
#include "merge/verify.h"

namespace {

using corvane::merge::VerifyMethod;

double Seconds(const std::string& out, const corvane::merge::MergeSummary& summary, VerifyMethod method,
               bool cold_inputs) {
  if (cold_inputs) {
    for (const auto& src : summary.sources) {
      auto in = corvane::disk::OpenInput(src.path);
      if (in) (void)corvane::disk::DropCachedPages(in->handle, src.path);
    }
  }
  const auto t0 = std::chrono::steady_clock::now();
  auto r = corvane::merge::VerifyOutput(out, summary, method);
  const auto t1 = std::chrono::steady_clock::now();
  if (!r) {
    std::fprintf(stderr, "verify-bench: %s\n", corvane::cli::ErrorWords(r.error()).c_str());
    std::exit(1);
  }
  return std::chrono::duration<double>(t1 - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s RUNS OUT IN...\n", argv[0]);
    return 2;
  }
  const int runs = std::atoi(argv[1]);
  corvane::merge::MergeRequest request{{argv + 3, argv + argc}, argv[2], true};
  auto summary = corvane::merge::MergeWavFiles(request);
  if (!summary) {
    std::fprintf(stderr, "verify-bench: %s\n", corvane::cli::ErrorWords(summary.error()).c_str());
    return 1;
  }
  for (bool cold : {false, true}) {
    std::vector<double> compare, hash;
    // Interleaved, so a slow spell of a shared disk hits both alike.
    for (int i = 0; i < runs; ++i) {
      compare.push_back(Seconds(request.output, summary.value(), VerifyMethod::kCompare, cold));
      hash.push_back(Seconds(request.output, summary.value(), VerifyMethod::kXxh3, cold));
    }
    std::sort(compare.begin(), compare.end());
    std::sort(hash.begin(), hash.end());
    const double mib = static_cast<double>(summary->data_bytes) / (1 << 20);
    std::printf("verify %.0f MiB, inputs %s, median of %d: compare %.2f s (%.0f MiB/s), xxh3 %.2f s (%.0f MiB/s)\n",
                mib, cold ? "dropped" : "warm", runs, compare[compare.size() / 2], mib / compare[compare.size() / 2],
                hash[hash.size() / 2], mib / hash[hash.size() / 2]);
  }
  return 0;
}
