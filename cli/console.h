// What differs between a POSIX terminal and the Windows console: how the
// arguments arrive, which keys cancel, where progress may go, how bytes reach
// standard output.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::cli {

// Before anything else runs or prints (SIGXFSZ ignored; on Windows the console
// set to UTF-8 and standard streams to bytes, not text).
void PrepareProcess();

// The command line as UTF-8, in the argc/argv shape CLI11 takes. On Windows
// it is read again as UTF-16, since argv holds it in the ANSI code page.
class Arguments {
 public:
  Arguments(int argc, char** argv);
  int argc() const { return static_cast<int>(strings_.size()); }
  char** argv() { return pointers_.data(); }

 private:
  std::vector<std::string> strings_;
  std::vector<char*> pointers_;
};

// Interrupts (Ctrl+C, SIGTERM, a closed terminal or console window) set
// `flag`, so that the merge stops at its next slice and cleans up.
void CatchCancel(std::atomic<bool>* flag);

// Whether standard error is a terminal or console, where progress belongs.
bool StderrIsTerminal();

// Writes UTF-8 text to standard error. A Windows console is given it as
// UTF-16, which it shows whatever its code page.
void WriteErr(std::string_view text);

// One write to standard output: the bytes written, or -1 with errno set.
long WriteStdout(const char* data, std::size_t size);

// Closes standard output: 0, or -1 with errno set.
int CloseStdout();

}  // namespace corvane::cli
