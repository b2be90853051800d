// ReadWavInfo reads chunk headers only, so its cost per file must not grow with
// the file. Files are sparse: a 1 GiB file costs an inode, not a gigabyte.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/error_words.h"
#include "merge/facts.h"
#include "wav/wav_info.h"

namespace {

constexpr int kFiles = 10000;
constexpr int kPasses = 5;

void PutLe(unsigned char* p, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// 16-bit stereo; the data chunk runs to the end of the file.
bool MakeFile(const std::string& path, std::uint64_t size) {
  const auto data = static_cast<std::uint32_t>((size - 44) / 4 * 4);
  unsigned char h[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
  PutLe(h + 4, 36 + data, 4);
  PutLe(h + 16, 16, 4);
  PutLe(h + 20, 1, 2);
  PutLe(h + 22, 2, 2);
  PutLe(h + 24, 44100, 4);
  PutLe(h + 28, 44100 * 4, 4);
  PutLe(h + 32, 4, 2);
  PutLe(h + 34, 16, 2);
  std::memcpy(h + 36, "data", 4);
  PutLe(h + 40, data, 4);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const bool ok = ::write(fd, h, sizeof h) == static_cast<ssize_t>(sizeof h) &&
                  ::ftruncate(fd, static_cast<off_t>(size)) == 0;
  return ::close(fd) == 0 && ok;
}

struct Set {
  const char* label;
  std::uint64_t size;
  std::vector<std::string> paths;
  std::vector<double> us_per_file;
};

// One pass over a set; a file read wrongly would make any time meaningless.
bool TimePass(Set& set) {
  const std::uint64_t want = (set.size - 44) / 4 * 4;
  const auto t0 = std::chrono::steady_clock::now();
  for (const auto& p : set.paths) {
    auto info = corvane::merge::ReadWavInfo(p);
    if (!info || info->data_bytes != want) {
      std::fprintf(stderr, "corvane-info-bench: %s: %s\n", p.c_str(),
                   info ? "wrong data_bytes" : corvane::cli::ReasonWords(info.error()).c_str());
      return false;
    }
  }
  const std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - t0;
  set.us_per_file.push_back(took.count() / static_cast<double>(set.paths.size()));
  return true;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: corvane-info-bench SCRATCH_DIR\n");
    return 2;
  }
  namespace fs = std::filesystem;
  const fs::path root = argv[1];
  std::vector<Set> sets = {{"1MiB", std::uint64_t{1} << 20, {}, {}},
                           {"1GiB", std::uint64_t{1} << 30, {}, {}}};
  int status = 0;
  for (auto& set : sets) {
    const fs::path dir = root / set.label;
    fs::create_directories(dir);
    for (int i = 0; i < kFiles; ++i) {
      set.paths.push_back((dir / (std::to_string(i) + ".wav")).string());
      if (!MakeFile(set.paths.back(), set.size)) {
        std::perror(set.paths.back().c_str());
        status = 1;
        break;
      }
    }
  }
  // Passes alternate between the sets, so drift on a shared machine hits both.
  for (int pass = 0; pass < kPasses && status == 0; ++pass)
    for (auto& set : sets)
      if (!TimePass(set)) status = 1;
  if (status == 0) {
    const double small = Median(sets[0].us_per_file);
    const double large = Median(sets[1].us_per_file);
    std::printf("read info %d files: 1MiB %.1f us/file, 1GiB %.1f us/file, ratio %.2f\n", kFiles,
                small, large, large / small);
  }
  std::error_code ec;
  fs::remove_all(root, ec);
  return status;
}
