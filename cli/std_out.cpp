#include "cli/std_out.h"

#include <cerrno>

#include "cli/console.h"

namespace corvane::cli {
namespace {

int g_error = 0;
bool g_wrote = false;

}  // namespace

void WriteOut(std::string_view text) {
  if (g_error != 0 || text.empty()) return;
  g_wrote = true;
  std::size_t done = 0;
  while (done < text.size()) {
    const long n = WriteStdout(text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      g_error = n < 0 ? errno : EIO;
      return;
    }
    done += static_cast<std::size_t>(n);
  }
}

int CloseOut() {
  // Some file systems report a failed write only when the file is closed.
  if (CloseStdout() != 0 && g_error == 0 && (errno != EBADF || g_wrote)) g_error = errno;
  return g_error;
}

}  // namespace corvane::cli
