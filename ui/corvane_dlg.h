// The main window: the merge list, the output path, the progress bar and the
// buttons "合并", "退出", "关于". It holds no file logic: the list model reads
// headers, the merge job runs the engine.
#pragma once

#include <QDialog>
#include <QPoint>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

#include "ui/file_dialogs.h"
#include "ui/merge_job.h"
#include "ui/message_asker.h"

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QToolButton;

namespace corvane::list {
class MergeList;
}

class QVBoxLayout;

namespace corvane::ui {

class FileListView;
class ReasonLine;

// Shows a popup at a screen position and returns the item chosen, or null.
using MenuRunner = std::function<QAction*(QMenu& menu, const QPoint& globalPos)>;
// Runs a modal box until it is closed.
using ModalRunner = std::function<void(QDialog& box)>;

class CCorvaneDlg : public QDialog {
  Q_OBJECT

 public:
  explicit CCorvaneDlg(QWidget* parent = nullptr);
  ~CCorvaneDlg() override;

  // Tests answer the message boxes through this seam.
  void SetAsker(MessageAsker asker) { m_asker = std::move(asker); }
  // ... and the file dialogs, the list's popup and the About box through these.
  void SetFileDialogs(FileDialogs dialogs) { m_fileDialogs = std::move(dialogs); }
  void SetMenuRunner(MenuRunner runner) { m_menuRunner = std::move(runner); }
  void SetModalRunner(ModalRunner runner) { m_modalRunner = std::move(runner); }
  // Closes the open cancel question when the merge ends before it is answered.
  void SetQuestionCloser(QuestionCloser closer) { m_closeQuestion = std::move(closer); }
  // Shows a folder in the desktop's file manager ("打开所在文件夹").
  void SetFolderOpener(std::function<void(const QString& folder)> opener) { m_openFolder = std::move(opener); }

  list::MergeList& Model() { return *m_listModel; }
  // Appends the files in the order given (the command line's order), or puts
  // them before row `at`.
  void AddFiles(const QStringList& paths, int at = -1);
  bool IsMerging() const;
  // The row of the latest right-click in the list (or menu key), -1 for none.
  int SelItem() const { return m_nSelItem; }

 public slots:
  void OnMerge();
  void OnAbout();
  // The list menu's commands; each acts on the rows the menu was opened for:
  // the selection, which a right-click outside it makes the clicked row alone.
  void OnAddFiles();
  void OnDeleteFile();
  void OnMoveUp();
  void OnMoveDown();
  void OnBrowseOutput();

 protected:
  // "退出", Esc and the close box: at once, or, during a merge, after asking
  // whether to cancel it; once the merge has ended or stopped, the window
  // closes for good, after its outcome has been shown.
  void reject() override;
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  // The constructor's steps (their order matters: the words before the
  // columns take their widths, the controls before they are laid out).
  void SetUpWindow();
  int SetUpList();
  QLabel* MakeControls();
  QVBoxLayout* LayOutControls(QLabel* outputLabel);
  void SizeToFit(int columnsWidth, const QVBoxLayout* layout);
  void Connect();
  void UpdateMergeButton();
  // Reads again the rows whose file changed; true when one did.
  bool RefreshList();
  // One line per row whose file an earlier row holds too, then one per row
  // whose file holds less audio than its header claims.
  QString RowNotesText() const;
  void SetMerging(bool merging);
  void ResetProgress();
  // After a refused output name: the focus in its field, the name selected.
  void BackToOutputField();
  void OnMergeProgress(quint64 done, quint64 total);
  void OnMergeFinished(const MergeOutcome& outcome);
  void ShowOutcome(const MergeOutcome& outcome);
  QMessageBox::StandardButton Ask(const QString& text, const QString& caption,
                                  const QString& detail = {}, bool yes_no = false);
  void AskToCancel();
  // "取消" and Esc during a merge: it stops, the window and its list stay.
  void CancelMerge();
  // Every way out ends here.
  void Leave();
  void OnRClickFileList(int row, const QPoint& globalPos);
  void DeleteSelectedRows();
  // The selected rows one place up (-1) or down (+1), still selected.
  void MoveSelection(int step);
  // Dragged rows, to the gap before row `at`.
  void MoveRowsTo(const QList<int>& rows, int at);
  void SelectRow(int row);
  std::vector<int> SelectedRows() const;
  // Files added together, from the open dialog or one drop (into the gap
  // before row `at`; -1: at the end).
  void AddFilesTogether(const QStringList& paths, int at = -1);
  QString OpenStartDir() const;

  int m_nSelItem = -1;
  list::MergeList* m_listModel = nullptr;
  FileListView* m_listFiles = nullptr;
  ReasonLine* m_status = nullptr;
  QLineEdit* m_outputFile = nullptr;
  QToolButton* m_browse = nullptr;
  QProgressBar* m_progress = nullptr;
  QPushButton* m_merge = nullptr;
  QPushButton* m_exit = nullptr;
  QPushButton* m_about = nullptr;
  MergeJob* m_job = nullptr;
  MessageAsker m_asker;
  FileDialogs m_fileDialogs;
  MenuRunner m_menuRunner;
  ModalRunner m_modalRunner;
  QuestionCloser m_closeQuestion;
  std::function<void(const QString&)> m_openFolder;
  QString m_mergedOutput;  // the path the latest merge was to make
  QPointer<QWidget> m_focusBeforeMerge;
  bool m_askingToCancel = false;
  std::optional<MergeOutcome> m_outcomeWhileAsking;
  bool m_showingOutcome = false;
  // The user asked to leave during the merge: the window closes once its
  // outcome has been shown.
  bool m_leaveAfterOutcome = false;
  QString m_lastDir;  // where the last file added in this run came from
  // From the start of a merge until it has ended.
  bool m_merging = false;
  // "取消" was pressed: the merge is stopping.
  bool m_cancelRequested = false;
  bool m_lineQueued = false;  // the line is to be worded again
};

}  // namespace corvane::ui
