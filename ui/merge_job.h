// A merge on a worker thread: the window stays responsive, progress arrives as
// signals, and cancel is a flag the engine checks between slices.
#pragma once

#include <QFutureWatcher>
#include <QObject>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "merge/writer.h"

namespace corvane::ui {

struct MergeOutcome {
  bool ok = false;
  // The engine's checks failed before a byte was written, or the output could
  // not be made: the first row's failure in the window's words.
  bool before_writing = false;
  wav::Failure error{wav::Reason::kCancelled};
  merge::MergeSummary summary;

  bool cancelled() const { return !ok && error.code() == wav::WavErrc::kCancelled; }
  // A later row failed while its samples were being added.
  bool later_row_failed() const {
    return !ok && !before_writing && error.input && *error.input >= 1;
  }
};

class MergeJob : public QObject {
  Q_OBJECT

 public:
  explicit MergeJob(QObject* parent = nullptr);
  ~MergeJob() override;

  void Start(merge::MergeRequest request);
  void Cancel();
  // Blocks until the running merge has ended (used when the window closes).
  void Wait();

 signals:
  void progress(quint64 done, quint64 total);
  void finished(const corvane::ui::MergeOutcome& outcome);

 private:
  QFutureWatcher<MergeOutcome> watcher_;
  std::shared_ptr<std::atomic<bool>> cancel_;
};

}  // namespace corvane::ui

Q_DECLARE_METATYPE(corvane::ui::MergeOutcome)
