#include "ui/merge_job.h"

#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

namespace corvane::ui {

MergeJob::MergeJob(QObject* parent) : QObject(parent) {
  qRegisterMetaType<MergeOutcome>();
  connect(&watcher_, &QFutureWatcher<MergeOutcome>::finished, this,
          [this] { emit finished(watcher_.result()); });
}

MergeJob::~MergeJob() {
  // Without the cancel first, Wait would sit through the rest of the merge.
  Cancel();
  Wait();
}

void MergeJob::Start(merge::MergeRequest request) {
  cancel_ = std::make_shared<std::atomic<bool>>(false);
  auto cancel = cancel_;
  QPointer<MergeJob> self(this);
  // Progress crosses to the window's thread as a queued call; the job may be
  // gone by then, hence the guard.
  auto report = [self](std::uint64_t done, std::uint64_t total) {
    QMetaObject::invokeMethod(
        self, [self, done, total] { if (self) emit self->progress(done, total); },
        Qt::QueuedConnection);
  };
  watcher_.setFuture(QtConcurrent::run([request = std::move(request), cancel, report] {
    MergeOutcome outcome;
    auto plan = merge::PlanMerge(request);
    if (!plan) {
      outcome.before_writing = true;
      outcome.error = plan.error();
      return outcome;
    }
    // Stopped while the inputs were being checked: nothing was written yet.
    if (cancel->load()) {
      outcome.before_writing = true;
      outcome.error = wav::MakeError(wav::Reason::kCancelled, "");
      return outcome;
    }
    auto result = merge::RunMerge(std::move(plan.value()), report, cancel.get());
    if (result) {
      outcome.ok = true;
      outcome.summary = result.value();
    } else {
      outcome.error = result.error();
    }
    return outcome;
  }));
}

void MergeJob::Cancel() {
  if (cancel_) cancel_->store(true);
}

void MergeJob::Wait() { watcher_.waitForFinished(); }

}  // namespace corvane::ui
