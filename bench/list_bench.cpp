// Adding files to the merge list must scale linearly: 10,000 files in one
// batch should cost about ten times 1,000.
#include <QCoreApplication>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "list/merge_list.h"
#include "tests/support/wav_shape.h"

namespace {

// CPU time of this thread, kernel time included: the work done, not the
// moments another worker held the core.
double CpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

double Seconds(const QStringList& paths) {
  corvane::list::MergeList model([](const corvane::wav::Failure&) { return QString(); });
  const double start = CpuSeconds();
  model.AddFiles(paths);
  const double s = CpuSeconds() - start;
  if (model.rowCount() != paths.size() || !model.readiness().ready()) {
    std::fprintf(stderr, "list bench: the batch did not come out whole and ready\n");
    std::exit(1);
  }
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QTemporaryDir dir;
  if (!dir.isValid()) {
    std::fprintf(stderr, "list bench: no temporary folder\n");
    return 1;
  }
  const QByteArray bytes = corvane::list::testing::BuildWav({});
  QStringList paths;
  for (int i = 0; i < 10000; ++i) {
    const QString path = dir.filePath(QStringLiteral("f%1.wav").arg(i));
    if (!corvane::list::testing::WriteFile(path, bytes)) {
      std::fprintf(stderr, "list bench: cannot write %s\n", qPrintable(path));
      return 1;
    }
    paths << path;
  }
  const QStringList first = paths.mid(0, 1000);
  Seconds(paths);  // warm the page cache and the allocator
  // The best of several rounds, the two sizes taking turns: the machine is
  // shared, and cache misses after another worker ran still count.
  double t1000 = 1e30;
  double t10000 = 1e30;
  for (int round = 0; round < 5; ++round) {
    t1000 = std::min(t1000, Seconds(first));
    t10000 = std::min(t10000, Seconds(paths));
  }
  std::fprintf(stderr, "list add 1000: %.4f s, 10000: %.4f s\n", t1000, t10000);
  std::printf("list add 10000 vs 1000: ratio %.2f\n", t10000 / t1000);
  return 0;
}
