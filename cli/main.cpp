// corvane-merge: the merge engine without a window.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <iostream>

#include "cli/cues_table.h"
#include "cli/info_table.h"
#include "wav/merge_engine.h"
#include "wav/verify.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

std::atomic<bool> g_cancel{false};

extern "C" void OnSignal(int) { g_cancel.store(true); }

int PrintInfo(const std::vector<std::string>& files) {
  corvane::cli::PrintInfoHeader(std::cout);
  int status = kExitOk;
  for (const auto& path : files) {
    auto info = corvane::wav::ReadWavInfo(path);
    if (!info) status = kExitFailed;
    corvane::cli::PrintInfoRow(std::cout, path, info);
  }
  return status;
}

int Merge(const std::vector<std::string>& inputs, const std::string& output, bool force,
          corvane::wav::Rf64Mode rf64, bool join_markers, bool verify) {
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  std::signal(SIGHUP, OnSignal);
  const bool show_progress = ::isatty(STDERR_FILENO) == 1;
  int last_percent = -1;
  auto progress = [&](std::uint64_t done, std::uint64_t total) {
    if (!show_progress) return;
    const int percent = total == 0 ? 100 : static_cast<int>(done * 100 / total);
    if (percent == last_percent) return;
    last_percent = percent;
    std::fprintf(stderr, "\r%3d%%  %llu of %llu MiB", percent,
                 static_cast<unsigned long long>(done >> 20),
                 static_cast<unsigned long long>(total >> 20));
  };
  corvane::wav::MergeRequest request{inputs, output, force, rf64, join_markers};
  auto result = corvane::wav::MergeWavFiles(request, progress, &g_cancel);
  if (show_progress && last_percent >= 0) std::fputc('\n', stderr);
  if (!result) {
    const auto& e = result.error();
    std::cerr << "corvane-merge: " << e.Message();
    if (e.code == corvane::wav::WavErrc::kOutputExists) std::cerr << " (use --force to replace it)";
    std::cerr << '\n';
    return kExitFailed;
  }
  for (const auto& w : result->warnings) std::cerr << "corvane-merge: warning: " << w.Message() << '\n';
  if (verify) {
    // A mismatch leaves the output in place: it is complete, and the user decides.
    auto checked = corvane::wav::VerifyOutput(output, result.value());
    if (!checked) {
      std::cerr << "corvane-merge: " << checked.error().Message() << '\n';
      return kExitFailed;
    }
    std::cout << "verified: " << checked.value() << " bytes\n";
  }
  return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Joins WAV files into one, losslessly, without decoding audio.\n"
               "The output takes the first file's format and chunks; every file's samples\n"
               "follow one another in one data chunk.",
               "corvane-merge"};
  app.set_version_flag("--version", "corvane-merge 1.0.0.1");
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
  app.add_option("files", files, "WAV files, in merge order")->required();
  app.footer(
      "Exit status: 0 done; 1 a file was unreadable, the inputs do not match, or the merge\n"
      "failed (the reason is on stderr); 2 wrong usage.");
  try {
    app.parse(argc, argv);
    if (info && (!output.empty() || force)) throw CLI::ValidationError("--info takes no -o or --force");
    if (cues && (info || !output.empty() || force || join_markers || verify)) {
      throw CLI::ValidationError("--cues takes no --info, -o, --force, --join-markers or --verify");
    }
    if (!info && !cues && output.empty()) throw CLI::RequiredError("-o,--output");
  } catch (const CLI::Success& e) {
    return app.exit(e) == 0 ? kExitOk : kExitUsage;
  } catch (const CLI::ParseError& e) {
    app.exit(e);
    return kExitUsage;
  }
  using corvane::wav::Rf64Mode;
  const Rf64Mode mode = rf64 == "always" ? Rf64Mode::kAlways
                        : rf64 == "never" ? Rf64Mode::kNever
                                          : Rf64Mode::kAuto;
  if (cues) return corvane::cli::PrintCues(std::cout, std::cerr, files) ? kExitOk : kExitFailed;
  return info ? PrintInfo(files) : Merge(files, output, force, mode, join_markers, verify);
}
