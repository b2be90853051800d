// The main window: the merge list, the output path, the progress bar and the
// buttons "合并", "退出", "关于". It holds no file logic: the list model reads
// headers, the merge job runs the engine.
#pragma once

#include <QDialog>
#include <QStringList>

#include "ui/merge_job.h"
#include "ui/message_asker.h"

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableView;

namespace corvane::list {
class MergeList;
}

namespace corvane::ui {

class CCorvaneDlg : public QDialog {
  Q_OBJECT

 public:
  explicit CCorvaneDlg(QWidget* parent = nullptr);
  ~CCorvaneDlg() override;

  // Tests answer the message boxes through this seam.
  void SetAsker(MessageAsker asker) { m_asker = std::move(asker); }

  list::MergeList& Model() { return *m_listModel; }
  void AddFiles(const QStringList& paths);
  bool IsMerging() const;

 public slots:
  void OnMerge();
  void OnAbout();

 protected:
  // "退出", Esc and the close box: at once, or, during a merge, after asking
  // whether to cancel it.
  void reject() override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void UpdateMergeButton();
  void SetMerging(bool merging);
  void OnMergeProgress(quint64 done, quint64 total);
  void OnMergeFinished(const MergeOutcome& outcome);
  QMessageBox::StandardButton Ask(const QString& text, const QString& caption,
                                  const QString& detail = {}, bool yes_no = false);
  bool AskToCancel();

  int m_nSelItem = -1;
  list::MergeList* m_listModel = nullptr;
  QTableView* m_listFiles = nullptr;
  QLabel* m_status = nullptr;
  QLineEdit* m_outputFile = nullptr;
  QProgressBar* m_progress = nullptr;
  QPushButton* m_merge = nullptr;
  QPushButton* m_exit = nullptr;
  QPushButton* m_about = nullptr;
  MergeJob* m_job = nullptr;
  MessageAsker m_asker;
  // From the start of a merge until its outcome has been shown.
  bool m_merging = false;
  bool m_closeWhenCancelled = false;
};

}  // namespace corvane::ui
