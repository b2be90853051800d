#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>

#include "cli/console.h"

namespace corvane::cli {
namespace {

std::atomic<bool>* g_flag = nullptr;

extern "C" void OnSignal(int) {
  if (g_flag) g_flag->store(true);
}

}  // namespace

void PrepareProcess() {
  // Past `ulimit -f` a write then fails with EFBIG and the ordinary error path
  // runs (message, clean-up, exit 1), instead of the process dying unheard.
  std::signal(SIGXFSZ, SIG_IGN);
}

Arguments::Arguments(int argc, char** argv) : strings_(argv, argv + argc) {
  for (auto& s : strings_) pointers_.push_back(s.data());
  pointers_.push_back(nullptr);
}

void CatchCancel(std::atomic<bool>* flag) {
  g_flag = flag;
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  std::signal(SIGHUP, OnSignal);
}

void WriteErr(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stderr); }

bool StderrIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

long WriteStdout(const char* data, std::size_t size) { return ::write(STDOUT_FILENO, data, size); }

int CloseStdout() { return ::close(STDOUT_FILENO); }

}  // namespace corvane::cli
