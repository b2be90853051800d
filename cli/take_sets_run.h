// corvane-merge --sets: a card's files grouped into takes and each joined
// into a folder, one output per take; a take that fails does not stop the rest.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "merge/plan.h"

namespace corvane::cli {

struct SetsRequest {
  std::vector<std::string> inputs;  // files, or folders searched for .wav files
  std::string folder;               // where the outputs go
  bool force = false;
  merge::Rf64Mode rf64 = merge::Rf64Mode::kAuto;
  bool join_markers = false;
  bool dry_run = false;  // print the plan, write nothing
};

// The .wav files of `inputs`: files as given, folders searched through, each
// folder's files in name order.
std::vector<std::string> SetFiles(const std::vector<std::string>& inputs);

// Plans, joins and reports; the exit status: 0, or 1 when a take failed.
int RunSets(const SetsRequest& request, const std::atomic<bool>* cancel);

}  // namespace corvane::cli
