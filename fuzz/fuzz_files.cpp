/*
 * Prepares and tidies the disk side of a fuzz run with plain POSIX calls. A failed create, open,
 * write or listing aborts, while a failed removal is ignored.
 */
#include "fuzz/fuzz_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

namespace corvane::fuzz {

const std::string& ScratchDir() {
  static const std::string dir = [] {
    std::string tmpl = (::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
    tmpl += "/corvane-fuzz-XXXXXX";
    // mkdtemp replaces the X's inside tmpl itself, so the string returned below is the real folder
    // name.
    if (!::mkdtemp(tmpl.data())) std::abort();
    return tmpl;
  }();
  return dir;
}

void WriteBytes(const std::string& path, const std::uint8_t* data, std::size_t size) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) std::abort();
  std::size_t done = 0;
  // write may take fewer bytes than asked, so each round resumes at done.
  while (done < size) {
    ssize_t n = ::write(fd, data + done, size - done);
    if (n <= 0) std::abort();
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

std::size_t CountEntries(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) std::abort();
  std::size_t n = 0;
  while (dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") ++n;
  }
  ::closedir(d);
  return n;
}

void RemoveFile(const std::string& path) { ::unlink(path.c_str()); }

}  // namespace corvane::fuzz
