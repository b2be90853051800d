// corvane-merge: the merge engine without a window.
#include <CLI/CLI.hpp>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <optional>
#include <sstream>

#include "cli/console.h"
#include "cli/cues_table.h"
#include "cli/error_words.h"
#include "cli/info_table.h"
#include "cli/quote.h"
#include "cli/std_out.h"
#include "cli/take_sets_run.h"
#include "cli/time_order.h"
#include "cli/verify_words.h"
#include "corvane_version.h"
#include "merge/facts.h"
#include "merge/recording.h"
#include "merge/verify.h"
#include "merge/writer.h"

namespace {

// Parses the command line, then either lists header facts, lists markers or merges, and turns the
// outcome into the exit status. Listings, help text and the verify line go to standard output;
// errors, warnings and progress go to standard error. main prepares the process and rebuilds the
// arguments before parsing, and hands each job's status to FinishOut, which can still turn it into
// a failure. A merge runs plan, write and optional read-back in that order, with one cancel flag
// shared between the interrupt handler and the writer.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// Global because the interrupt handler keeps its address, and atomic because it is set while the
// merge reads it. Nothing clears it, so one interrupt holds for the rest of the process.
std::atomic<bool> g_cancel{false};

// One line on stderr, whatever the names in it hold.
void Say(const std::string& text, const std::vector<std::string>& names) {
  const std::string line = "corvane-merge: " + corvane::cli::SafeMessage(text, names) + "\n";
  corvane::cli::WriteErr(line);
}

void SayError(const corvane::wav::Failure& e, std::vector<std::string> names, const std::string& hint = "") {
  names.push_back(e.file);
  std::string line = "corvane-merge: ";
  if (!e.file.empty()) line += corvane::cli::QuoteName(e.file) + ": ";
  line += corvane::cli::SafeMessage(corvane::cli::ReasonWords(e) + hint, names) + "\n";
  corvane::cli::WriteErr(line);
}

void SayWarning(const corvane::wav::Warning& w, std::vector<std::string> names) {
  names.push_back(w.file);
  std::string line = "corvane-merge: warning: ";
  if (!w.file.empty()) line += corvane::cli::QuoteName(w.file) + ": ";
  line += corvane::cli::SafeMessage(corvane::cli::WarningReasonWords(w), names) + "\n";
  corvane::cli::WriteErr(line);
}

// Standard output is closed last; a write or close that failed turns success
// into failure, or a listing that ends early would pass for a whole one.
int FinishOut(int status) {
  // CloseOut gives back an errno value, with 0 for success. The message goes to standard error, so
  // it can still be shown once standard output has failed.
  if (const int err = corvane::cli::CloseOut(); err != 0) {
    Say(std::string("cannot write to standard output: ") + std::strerror(err), {});
    return kExitFailed;
  }
  return status;
}

int PrintInfo(const std::vector<std::string>& files) {
  std::ostringstream header;
  corvane::cli::PrintInfoHeader(header);
  corvane::cli::WriteOut(header.str());
  int status = kExitOk;
  for (const auto& path : files) {
    auto info = corvane::merge::ReadWavInfo(path);
    if (!info) status = kExitFailed;
    corvane::wav::Recording recording;
    if (info) {
      std::vector<corvane::wav::Warning> warnings;
      if (auto r = corvane::merge::ReadRecordingOf(path, info->layout, warnings)) recording = std::move(r.value());
      for (const auto& w : warnings) SayWarning(w, {});
    }
    std::ostringstream row;
    corvane::cli::PrintInfoRow(row, path, info, recording);
    corvane::cli::WriteOut(row.str());
  }
  return status;
}

// Unlike PrintInfo, an unreadable file gets no row here; its reason goes to standard error. A
// readable file without cue points adds no rows and counts as success.
int PrintCues(const std::vector<std::string>& files) {
  corvane::cli::WriteOut(corvane::cli::kCuesHeader);
  int status = kExitOk;
  for (const auto& path : files) {
    auto rows = corvane::cli::CueRowsOf(path);
    if (!rows) {
      SayError(rows.error(), {});
      status = kExitFailed;
      continue;
    }
    for (const auto& w : rows->warnings) SayWarning(w, {});
    corvane::cli::WriteOut(rows->text);
  }
  return status;
}

int Merge(const std::vector<std::string>& inputs, const std::string& output, bool force,
          corvane::merge::Rf64Mode rf64, bool join_markers, bool verify, bool require_continuous) {
  corvane::cli::CatchCancel(&g_cancel);
  std::vector<std::string> names = inputs;
  names.push_back(output);
  const bool show_progress = corvane::cli::StderrIsTerminal();
  int last_percent = -1;
  auto progress = [&](std::uint64_t done, std::uint64_t total) {
    if (!show_progress) return;
    const int percent = total == 0 ? 100 : static_cast<int>(done * 100 / total);
    if (percent == last_percent) return;
    last_percent = percent;
    char line[64];
    std::snprintf(line, sizeof line, "\r%3d%%  %llu of %llu MiB", percent,
                  static_cast<unsigned long long>(done >> 20), static_cast<unsigned long long>(total >> 20));
    corvane::cli::WriteErr(line);
  };
  corvane::merge::MergeRequest request{inputs, output, force, rf64, join_markers, require_continuous};
  // The read-back must find the file this merge wrote, not one put at its name since.
  request.hold_output = verify;
  auto plan = corvane::merge::PlanMerge(request);
  if (plan) names.push_back(plan->output);
  auto result = plan ? corvane::merge::RunMerge(std::move(plan.value()), progress, &g_cancel)
                     : corvane::wav::Result<corvane::merge::MergeSummary>(plan.error());
  if (show_progress && last_percent >= 0) corvane::cli::WriteErr("\n");
  if (!result) {
    const auto& e = result.error();
    SayError(e, names, e.code() == corvane::wav::WavErrc::kOutputExists ? " (use --force to replace it)" : "");
    return kExitFailed;
  }
  for (const auto& w : result->warnings) SayWarning(w, names);
  if (verify) {
    // A mismatch leaves the output in place: it is complete, and the user decides.
    auto checked = corvane::merge::VerifyOutput(output, result.value());
    if (!checked) {
      SayError(checked.error(), names);
      return kExitFailed;
    }
    // Saying exactly what was read: "verified" only where the medium was.
    const auto& source = checked->source;
    const std::string line = corvane::cli::VerifiedWords(source, checked->bytes);
    corvane::cli::WriteOut(corvane::cli::SafeMessage(line, {source.medium, source.behind, source.what}) + "\n");
  }
  return kExitOk;
}

// An empty argument is most often a variable that was never set.
std::optional<std::string> EmptyName(const std::vector<std::string>& files, bool has_output,
                                     const std::string& output) {
  // An absent -o and an empty one both leave output empty; has_output tells them apart, so a
  // listing without -o passes.
  if (has_output && output.empty()) return "the output name (-o) is empty";
  for (std::size_t i = 0; i < files.size(); ++i) {
    // Counted from 1 as a user would: for a.wav followed by an empty argument, the message names
    // file 2.
    if (files[i].empty()) return "the name of file " + std::to_string(i + 1) + " is empty";
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  corvane::cli::PrepareProcess();
  corvane::cli::Arguments args(argc, argv);
  argc = args.argc();
  argv = args.argv();
  CLI::App app{"Joins WAV files into one, losslessly, without decoding audio.\n"
               "The output takes the first file's format and chunks; every file's samples\n"
               "follow one another in one data chunk.",
               "corvane-merge"};
  app.set_version_flag("--version", "corvane-merge " CORVANE_VERSION);
  // A name such as /music/a.wav is a path on Windows too, never an option.
  app.allow_windows_style_options(false);
  std::string output;
  bool force = false;
  bool info = false;
  std::vector<std::string> files;
  app.add_option("-o,--output", output, "the merged WAV file to write");
  app.add_flag("-f,--force", force, "replace OUT if it exists (only once the merge succeeded)");
  std::string rf64 = "auto";
  app.add_option("--rf64", rf64,
                 "64-bit RF64 output: auto (only past 4 GiB), always, or never (refuse such merges)")
      ->check(CLI::IsMember({"auto", "always", "never"}));
  app.add_flag("--info", info, "print each FILE's header facts as tab-separated text, merge nothing");
  bool cues = false;
  bool join_markers = false;
  bool verify = false;
  app.add_flag("--cues", cues, "print each FILE's markers as tab-separated text, merge nothing");
  app.add_flag("--join-markers", join_markers, "add a marker at the first frame of every input, named after it");
  app.add_flag("--verify", verify, "read the output's samples back from the disk and compare them with the inputs'");
  bool require_continuous = false;
  std::string order = "given";
  app.add_flag("--require-continuous", require_continuous,
               "refuse the merge unless every file starts where the one before ends, by their time references");
  app.add_option("--order", order,
                 "given (as listed) or time: by each file's recording time (bext date and time reference); "
                 "files without one follow in the order given")
      ->check(CLI::IsMember({"given", "time"}));
  bool sets = false;
  bool dry_run = false;
  app.add_flag("--sets", sets,
               "group the FILEs (and the .wav files in FILEs that are folders) into takes and join each into "
               "the folder OUT, named after its first piece");
  app.add_flag("--dry-run", dry_run, "with --sets: print the takes found, their pieces in order and outputs; write nothing");
  app.add_option("files", files, "WAV files, in merge order")->required();
  app.footer(
      "Options end at --: a file whose name begins with a dash goes after it\n"
      "(corvane-merge -o all.wav -- -take1.wav), or is written ./-take1.wav.\n"
      "--help and --version take no other arguments.\n"
      "Exit status: 0 done; 1 a file was unreadable, the inputs do not match, or the merge\n"
      "failed (the reason is on stderr); 2 wrong usage.");
  try {
    app.parse(argc, argv);
    if (info && (!output.empty() || force)) throw CLI::ValidationError("--info takes no -o or --force");
    if (info && (join_markers || verify)) throw CLI::ValidationError("--info takes no --join-markers or --verify");
    if (cues && (info || !output.empty() || force || join_markers || verify)) {
      throw CLI::ValidationError("--cues takes no --info, -o, --force, --join-markers or --verify");
    }
    if (sets && (info || cues || verify || require_continuous || order != "given")) {
      throw CLI::ValidationError("--sets takes no --info, --cues, --verify, --require-continuous or --order");
    }
    if (dry_run && !sets) throw CLI::ValidationError("--dry-run goes with --sets");
    if (auto empty = EmptyName(files, app.count("-o") > 0, output)) throw CLI::ValidationError(*empty);
    if (!info && !cues && output.empty()) throw CLI::RequiredError("-o,--output");
  } catch (const CLI::Success& e) {
    // A help request among inputs and -o is most likely a file named like
    // an option: merging nothing and exiting 0 would hide that.
    if (argc > 2) {
      Say("--help and --version take no other arguments; a file whose name "
          "begins with a dash goes after --",
          {});
      return kExitUsage;
    }
    std::ostringstream out;
    const int status = app.exit(e, out);
    corvane::cli::WriteOut(out.str());
    return FinishOut(status == 0 ? kExitOk : kExitUsage);
  } catch (const CLI::ParseError& e) {
    std::vector<std::string> names(argv + 1, argv + argc);
    Say(e.what(), names);
    corvane::cli::WriteErr("Run with --help for more information.\n");
    return kExitUsage;
  }
  using corvane::merge::Rf64Mode;
  const Rf64Mode mode = rf64 == "always" ? Rf64Mode::kAlways
                        : rf64 == "never" ? Rf64Mode::kNever
                                          : Rf64Mode::kAuto;
  if (cues) return FinishOut(PrintCues(files));
  if (info) return FinishOut(PrintInfo(files));
  if (sets) {
    corvane::cli::CatchCancel(&g_cancel);
    return FinishOut(corvane::cli::RunSets({files, output, force, mode, join_markers, dry_run}, &g_cancel));
  }
  if (order == "time") {
    auto ordered = corvane::cli::InTimeOrder(files);
    if (!ordered) {
      SayError(ordered.error(), files);
      return FinishOut(kExitFailed);
    }
    files = std::move(ordered.value());
  }
  return FinishOut(Merge(files, output, force, mode, join_markers, verify, require_continuous));
}
