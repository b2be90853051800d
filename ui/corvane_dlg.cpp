#include "ui/corvane_dlg.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelection>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QToolButton>
#include <QScrollBar>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <utility>

#include "list/layer_path.h"
#include "list/merge_list.h"
#include "list/natural_order.h"
#include "ui/about_dlg.h"
#include "ui/empty_list_hint.h"
#include "ui/error_texts.h"
#include "ui/file_list_view.h"
#include "ui/file_name_delegate.h"
#include "ui/list_menu.h"
#include "ui/list_words.h"
#include "ui/output_name.h"
#include "ui/readiness_text.h"
#include "ui/size_text.h"
#include "ui/reason_line.h"
#include "ui/warning_texts.h"

namespace corvane::ui {
namespace {

// The bar counts in steps of its own; bytes go far beyond an int.
constexpr int kProgressSteps = 10000;

// The window's size in dialog units of old: a quarter of the average character
// width across, an eighth of the line height down.
constexpr int kTemplateWidthDlu = 396;
constexpr int kTemplateHeightDlu = 200;

// The folder's address for the file manager, from its own bytes.
QUrl FolderUrl(const QString& folder) {
#ifdef _WIN32
  return QUrl::fromLocalFile(folder);
#else
  const QByteArray bytes = QByteArray::fromStdString(list::ToLayerPath(folder));
  return QUrl::fromEncoded("file://" + bytes.toPercentEncoding("/"));
#endif
}

// The output's length, when its format tells one.
std::optional<std::uint64_t> OutputMilliseconds(const merge::MergeSummary& s) {
  if (!s.format.is_frame_coded() && !s.fact_samples) return std::nullopt;
  return wav::Milliseconds(s.samples, s.format.sample_rate);
}

// What the inputs cut short were to hold and do not, by their headers' word.
std::uint64_t MissingBytes(const std::vector<wav::Warning>& warnings) {
  std::uint64_t missing = 0;
  for (const wav::Warning& w : warnings) {
    if (w.why != wav::WarningWhy::kInputCutShort && w.why != wav::WarningWhy::kInputNoAudio) continue;
    if (w.chunk_bytes > w.count) missing += w.chunk_bytes - w.count;
  }
  return missing;
}

}  // namespace

CCorvaneDlg::CCorvaneDlg(QWidget* parent)
    : QDialog(parent), m_listModel(new list::MergeList(&ReasonText, this)), m_job(new MergeJob(this)),
      m_asker(DefaultAsker()), m_fileDialogs(DefaultFileDialogs()),
      m_menuRunner([](QMenu& menu, const QPoint& at) { return menu.exec(at); }),
      m_modalRunner([](QDialog& box) { box.exec(); }),
      m_closeQuestion(DefaultQuestionCloser()),
      m_openFolder([](const QString& folder) { QDesktopServices::openUrl(FolderUrl(folder)); }) {
  SetUpWindow();
  const int columnsWidth = SetUpList();
  QLabel* outputLabel = MakeControls();
  const QVBoxLayout* layout = LayOutControls(outputLabel);
  SizeToFit(columnsWidth, layout);
  Connect();
  UpdateMergeButton();
}

// The steps of building the window, in the constructor's order.

void CCorvaneDlg::SetUpWindow() {
  m_listModel->SetWarningWords(&WarningText);
  m_listModel->SetDuplicateWords([](const QString& number) { return tr("已在列表中（序号 %1）").arg(number); });
  setWindowTitle(QStringLiteral("Corvane"));
  // Before the columns take their widths: a translation's headers may need more.
  m_listModel->SetShownWords(ListWords());
  setSizeGripEnabled(true);
}

// The list: its columns at their starting widths, whose sum it returns.
int CCorvaneDlg::SetUpList() {
  m_listFiles = new FileListView(this);
  m_listFiles->setObjectName(QStringLiteral("IDC_FILE_LIST"));
  m_listFiles->setModel(m_listModel);
  m_listFiles->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_listFiles->setSelectionMode(QAbstractItemView::ExtendedSelection);
  // Tab leaves the list for the next control; the arrows move within it.
  m_listFiles->setTabKeyNavigation(false);
  // One line per row, cut in the middle: two long paths that differ only at
  // the end still show their file names (the tooltip has the path whole).
  m_listFiles->setWordWrap(false);
  m_listFiles->setTextElideMode(Qt::ElideMiddle);
  m_listFiles->setItemDelegateForColumn(list::MergeList::kColFile, new FileNameDelegate(m_listFiles));
  m_listFiles->setShowGrid(true);
  m_listFiles->setSortingEnabled(false);
  m_listFiles->verticalHeader()->hide();
  // Rows one line high, as a list of files is.
  m_listFiles->verticalHeader()->setMinimumSectionSize(0);
  m_listFiles->verticalHeader()->setDefaultSectionSize(m_listFiles->fontMetrics().lineSpacing() + 8);
  m_listFiles->horizontalHeader()->setSectionsClickable(false);
  m_listFiles->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
  int columnsWidth = 0;
  for (int c = 0; c < m_listModel->columnCount(); ++c) {
    // The Chinese headers fit the widths of old; a translation may need more.
    const int width = std::max(list::MergeList::DefaultColumnWidth(c),
                               m_listFiles->horizontalHeader()->sectionSizeHint(c));
    m_listFiles->setColumnWidth(c, width);
    columnsWidth += width;
  }
  // Extra width goes to the paths; the other columns keep their widths.
  m_listFiles->horizontalHeader()->setSectionResizeMode(list::MergeList::kColFile, QHeaderView::Stretch);
  m_listFiles->horizontalHeader()->setMinimumSectionSize(list::MergeList::DefaultColumnWidth(0));
  new EmptyListHint(m_listFiles);
  return columnsWidth;
}

// The controls under the list; the output field's label is the layout's to place.
QLabel* CCorvaneDlg::MakeControls() {
  m_status = new ReasonLine(this);
  m_status->setObjectName(QStringLiteral("readinessReason"));
  m_status->setTextFormat(Qt::PlainText);
  // Its line stays reserved, so the list does not jump when a reason comes or goes.
  m_status->setFixedHeight(m_status->fontMetrics().lineSpacing());
  // A long reason is cut at the window's edge (the tooltip has it whole), never widens it.
  m_status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);

  auto* outputLabel = new QLabel(tr("输出文件："), this);
  m_outputFile = new QLineEdit(this);
  m_outputFile->setObjectName(QStringLiteral("IDC_OUTPUT_FILE"));
  outputLabel->setBuddy(m_outputFile);
  m_browse = new QToolButton(this);
  m_browse->setObjectName(QStringLiteral("IDC_BROWSE_OUTPUT"));
  m_browse->setText(QStringLiteral("…"));
  m_browse->setToolTip(tr("选择输出文件"));

  m_progress = new QProgressBar(this);
  m_progress->setObjectName(QStringLiteral("IDC_PROGRESS"));
  m_progress->setRange(0, kProgressSteps);
  m_progress->setValue(0);
  m_progress->setTextVisible(false);

  m_merge = new QPushButton(tr("合并"), this);
  m_merge->setObjectName(QStringLiteral("IDOK"));
  m_exit = new QPushButton(tr("退出"), this);
  m_exit->setObjectName(QStringLiteral("IDCANCEL"));
  m_about = new QPushButton(tr("关于"), this);
  m_about->setObjectName(QStringLiteral("IDC_ABOUT"));
  // Enter always means "合并", wherever the focus is; it never closes the window.
  m_merge->setDefault(true);
  m_exit->setAutoDefault(false);
  m_about->setAutoDefault(false);
  return outputLabel;
}

QVBoxLayout* CCorvaneDlg::LayOutControls(QLabel* outputLabel) {
  auto* outputRow = new QHBoxLayout;
  outputRow->addWidget(outputLabel);
  outputRow->addWidget(m_outputFile, 1);
  outputRow->addWidget(m_browse);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(m_merge);
  buttons->addWidget(m_exit);
  buttons->addWidget(m_about);
  buttons->addStretch(1);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_listFiles, 1);
  layout->addWidget(m_status);
  layout->addLayout(outputRow);
  layout->addWidget(m_progress);
  layout->addLayout(buttons);

  setTabOrder(m_merge, m_exit);
  setTabOrder(m_exit, m_outputFile);
  setTabOrder(m_outputFile, m_browse);
  setTabOrder(m_browse, m_listFiles);
  setTabOrder(m_listFiles, m_about);
  return layout;
}

// The window's size: every column at its starting width where the screen has room.
void CCorvaneDlg::SizeToFit(int columnsWidth, const QVBoxLayout* layout) {
  const QFontMetrics fm(font());
  // Wide enough for every column at its starting width, no horizontal scroll bar.
  const int listFrame = 2 * m_listFiles->frameWidth() + m_listFiles->verticalScrollBar()->sizeHint().width();
  const QMargins margins = layout->contentsMargins();
  const int width = std::max(kTemplateWidthDlu * fm.averageCharWidth() / 4,
                             columnsWidth + listFrame + margins.left() + margins.right());
  QSize size(width, kTemplateHeightDlu * fm.height() / 8);
  // A small or magnified screen: the window fits it, frame and all, and the
  // list scrolls its columns instead.
  if (const QScreen* at = screen()) {
    const QSize room = at->availableGeometry().size() * 9 / 10;
    size = size.boundedTo(room.expandedTo(minimumSizeHint()));
  }
  if (size.width() < width) {
    // The names keep a fair share; the other columns scroll beside them.
    m_listFiles->horizontalHeader()->setSectionResizeMode(list::MergeList::kColFile, QHeaderView::Interactive);
    m_listFiles->setColumnWidth(list::MergeList::kColFile, size.width() * 2 / 5);
  }
  resize(size);
}

void CCorvaneDlg::Connect() {
  // During a merge the same button stops it.
  connect(m_merge, &QPushButton::clicked, this, [this] { IsMerging() ? CancelMerge() : OnMerge(); });
  connect(m_exit, &QPushButton::clicked, this, &CCorvaneDlg::Leave);
  connect(m_about, &QPushButton::clicked, this, &CCorvaneDlg::OnAbout);
  connect(m_browse, &QToolButton::clicked, this, &CCorvaneDlg::OnBrowseOutput);
  new QShortcut(QKeySequence(Qt::Key_F1), this, this, &CCorvaneDlg::OnAbout);
  new QShortcut(QKeySequence::Open, this, this, &CCorvaneDlg::OnAddFiles);
  // The list's own keys act only while it has the focus: Delete in the output
  // field still deletes a character.
  new QShortcut(QKeySequence::Delete, m_listFiles, this, [this] { DeleteSelectedRows(); },
                Qt::WidgetShortcut);
  new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Up), m_listFiles, this,
                [this] { MoveSelection(-1); }, Qt::WidgetShortcut);
  new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Down), m_listFiles, this,
                [this] { MoveSelection(+1); }, Qt::WidgetShortcut);
  connect(m_listFiles, &FileListView::menuRequested, this, &CCorvaneDlg::OnRClickFileList);
  connect(m_listFiles, &FileListView::filesDropped, this, [this](const QStringList& paths, int at) {
    if (IsMerging()) return;
    AddFilesTogether(paths, at);
  });
  connect(m_listFiles, &FileListView::rowsDropped, this, &CCorvaneDlg::MoveRowsTo);
  connect(m_listModel, &list::MergeList::readinessChanged, this, [this] { UpdateMergeButton(); });
  // Queued: the model runs its rule after the rows have changed.
  connect(m_listModel, &QAbstractItemModel::rowsInserted, this, [this] { UpdateMergeButton(); },
          Qt::QueuedConnection);
  connect(m_listModel, &QAbstractItemModel::rowsRemoved, this, [this] { UpdateMergeButton(); },
          Qt::QueuedConnection);
  // A bar left full after a merge would speak of a list that is no more.
  for (auto changed : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved}) {
    connect(m_listModel, changed, this, [this] { ResetProgress(); });
  }
  connect(m_listModel, &QAbstractItemModel::dataChanged, this, [this] {
    ResetProgress();
    // A move changes which of two rows holding one file is the first, and
    // the seams: the line follows, once for a run of moves.
    if (std::exchange(m_lineQueued, true)) return;
    QMetaObject::invokeMethod(
        this, [this] {
          m_lineQueued = false;
          UpdateMergeButton();
        },
        Qt::QueuedConnection);
  });
  connect(m_job, &MergeJob::progress, this, &CCorvaneDlg::OnMergeProgress);
  connect(m_job, &MergeJob::finished, this, &CCorvaneDlg::OnMergeFinished);
}

CCorvaneDlg::~CCorvaneDlg() {
  // Never leave a merge writing behind a closed window.
  m_job->Cancel();
  m_job->Wait();
}

void CCorvaneDlg::AddFiles(const QStringList& paths, int at) {
  // Full paths, as the file dialog gives them, wherever they came from.
  QStringList full;
  full.reserve(paths.size());
  for (const QString& p : paths) full.append(p.isEmpty() ? p : QFileInfo(p).absoluteFilePath());
  if (full.isEmpty()) return;
  // The open dialog starts where the last file came from, however it came.
  if (!full.constLast().isEmpty()) m_lastDir = QFileInfo(full.constLast()).absolutePath();
  m_listModel->InsertFiles(at < 0 ? m_listModel->rowCount() : at, full);
}

void CCorvaneDlg::AddFilesTogether(const QStringList& paths, int at) {
  // Files chosen together have no order of their own: a file manager's.
  const int before = m_listModel->rowCount();
  const int first = at < 0 || at > before ? before : at;
  AddFiles(list::InNaturalOrder(paths), first);
  // The new rows are the selection, in view, and Delete takes them back: in
  // a long list they would land below it unseen, and be dropped in again.
  const int last = first + m_listModel->rowCount() - before - 1;
  if (last < first) return;
  QItemSelectionModel* selection = m_listFiles->selectionModel();
  selection->setCurrentIndex(m_listModel->index(first, 0), QItemSelectionModel::NoUpdate);
  selection->select(QItemSelection(m_listModel->index(first, 0), m_listModel->index(last, 0)),
                    QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  m_listFiles->scrollTo(m_listModel->index(last, 0));
  m_listFiles->scrollTo(m_listModel->index(first, 0));
  m_listFiles->setFocus();
}

bool CCorvaneDlg::IsMerging() const { return m_merging; }

void CCorvaneDlg::ResetProgress() {
  m_progress->setValue(0);
  m_progress->setTextVisible(false);
}

void CCorvaneDlg::UpdateMergeButton() {
  if (IsMerging()) return;
  const bool ready = m_listModel->readiness().ready();
  m_merge->setEnabled(ready);
  // A person must see why "合并" is off; with no rows there is nothing to say.
  const QString why = !ready && m_listModel->rowCount() > 0 ? ReadinessText(*m_listModel) : QString();
  // When it is on, the same line tells what the merge will make, unless a file
  // holds less than its header says: that comes first, the total beneath it.
  const bool hasRows = m_listModel->rowCount() > 0;
  const QString cut = ready ? RowNotesText() : QString();
  QString tip = ready ? TotalText(*m_listModel) : why;
  if (!cut.isEmpty()) tip = cut + QLatin1Char('\n') + tip;
  m_status->SetLine(
      [this, ready, hasRows, first = cut.section(QLatin1Char('\n'), 0, 0)](const LineFit& fit) {
        if (!first.isEmpty()) return first;
        return ready ? TotalText(*m_listModel) : hasRows ? ReadinessText(*m_listModel, fit) : QString();
      },
      tip);
  m_merge->setToolTip(why);
}

QString CCorvaneDlg::RowNotesText() const {
  QStringList twice, cut;
  const auto& rows = m_listModel->Rows();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const QString name = QFileInfo(list::ShownPath(rows[i].path)).fileName() + QLatin1Char(' ');
    if (const int first = m_listModel->DuplicateOf(static_cast<int>(i)); first >= 0) {
      twice << name + tr("已在列表中（序号 %1）").arg(m_listModel->Row(first).number);
    }
    if (rows[i].facts && rows[i].facts->short_data) cut << name + WarningText(*rows[i].facts->short_data);
  }
  // A file added twice is most likely a slip of the hand just made: it comes first.
  return (twice + cut).join(QLatin1Char('\n'));
}

void CCorvaneDlg::SetMerging(bool merging) {
  if (merging) {
    m_focusBeforeMerge = focusWidget();
  }
  m_merging = merging;
  m_cancelRequested = false;
  m_listFiles->setEnabled(!merging);
  m_outputFile->setEnabled(!merging);
  m_browse->setEnabled(!merging);
  m_merge->setText(merging ? tr("取消") : tr("合并"));
  // Enter must neither stop a merge by accident nor start one while it runs:
  // during a merge no button is the default.
  m_merge->setDefault(!merging);
  m_merge->setAutoDefault(!merging);
  if (merging) {
    m_merge->setEnabled(true);
    m_merge->setToolTip(tr("停止合并，不写入任何文件"));
    m_progress->setTextVisible(true);
  } else {
    UpdateMergeButton();
    // Disabled controls lose the focus; give it back where it was.
    if (m_focusBeforeMerge && m_focusBeforeMerge->isEnabled()) m_focusBeforeMerge->setFocus();
    m_focusBeforeMerge = nullptr;
  }
}

QMessageBox::StandardButton CCorvaneDlg::Ask(const QString& text, const QString& caption,
                                             const QString& detail, bool yes_no) {
  return m_asker(this, Message{text, caption, detail, yes_no});
}

bool CCorvaneDlg::RefreshList() {
  if (m_listModel->RefreshChangedRows().empty()) return false;
  // The total may have moved where the verdict did not.
  UpdateMergeButton();
  return true;
}

void CCorvaneDlg::OnMerge() {
  if (IsMerging() || m_listModel->rowCount() < 2) return;
  // What the list says must be what the merge takes: a file changed since it
  // was listed shows what it holds now, and one that no longer fits stops the
  // merge here, its reason on the line.
  if (RefreshList() && !m_listModel->readiness().ready()) return;
  // As meant: quotes, a file:// address, "~/" and a missing ".wav" understood; nothing else trimmed.
  QString output = MeantOutputPath(m_outputFile->text());
  if (output.size() < 4) {
    Ask(tr("请输入正常文件"), tr("错误"));
    BackToOutputField();
    return;
  }
  // A bare name belongs beside the user's files, not in whatever folder the
  // program was started from.
  if (QFileInfo(output).isRelative()) {
    output = QFileInfo(m_listModel->Row(0).path).absoluteDir().filePath(output);
  }
  merge::MergeRequest request;
  request.output = list::ToLayerPath(output);
  for (const QString& p : m_listModel->Paths()) request.inputs.push_back(list::ToLayerPath(p));

  auto target = merge::CheckOutputPath(request.output, request.inputs);
  if (!target) {
    const wav::Failure& e = target.error();
    if (e.input) {
      const int row = static_cast<int>(*e.input);
      Ask(tr("输出文件不能是输入文件\n序号 %1：%2")
              .arg(m_listModel->Row(row).number, list::ShownPath(m_listModel->Row(row).path)),
          tr("错误"), ErrorDetails(e));
    } else {
      Ask(tr("请输入正常文件\n") + ErrorLine(e), tr("错误"), ErrorDetails(e));
    }
    BackToOutputField();
    return;
  }
  if (target->exists &&
      Ask(tr("文件存在，是否替换？"), tr("警告"), {}, true) != QMessageBox::Yes) {
    return;
  }
  m_outputFile->setText(output);
  m_mergedOutput = output;
  // "Yes" means "replace when done": the old file stays until the new one is whole.
  request.replace_existing = target->exists;
  ResetProgress();
  SetMerging(true);
  m_job->Start(std::move(request));
}

void CCorvaneDlg::BackToOutputField() {
  // The name is what must change: the cursor waits there, the name chosen whole.
  m_outputFile->setFocus(Qt::OtherFocusReason);
  m_outputFile->selectAll();
}

void CCorvaneDlg::OnMergeProgress(quint64 done, quint64 total) {
  if (total == 0) return;
  m_progress->setValue(static_cast<int>(done * kProgressSteps / total));
}

void CCorvaneDlg::OnMergeFinished(const MergeOutcome& outcome) {
  const bool stoppedHere = m_cancelRequested;
  SetMerging(false);
  if (outcome.ok) {
    m_progress->setValue(kProgressSteps);
  } else {
    ResetProgress();
  }
  // An input may have changed during the merge (a failure may come from
  // that): the rows show what is there now, behind the box that tells of it.
  RefreshList();
  if (stoppedHere && outcome.cancelled()) {
    // No box for what the user just asked for; the line says it was done.
    const QString line = tr("合并已取消：没有写入任何文件");
    m_status->SetLine([line](const LineFit&) { return line; });
  }
  if (m_askingToCancel) {
    // The question is moot: close it; the outcome is shown once it has gone.
    m_outcomeWhileAsking = outcome;
    m_closeQuestion(this);
    return;
  }
  ShowOutcome(outcome);
}

void CCorvaneDlg::ShowOutcome(const MergeOutcome& outcome) {
  m_showingOutcome = true;
  if (outcome.ok) {
    // What was left out is said, not only printed by the command line: the count
    // in the box, each warning behind its details.
    const merge::MergeSummary& summary = outcome.summary;
    const auto& warnings = summary.warnings;
    QStringList lines{tr("合并完成")};
    if (!warnings.empty()) lines << LeftOutLine(warnings);
    // What was made and where, and a way there.
    lines << QDir::toNativeSeparators(list::ShownPath(m_mergedOutput));
    const QString size = ExactSizeText(summary.output_bytes);
    const auto ms = OutputMilliseconds(summary);
    lines << (ms ? tr("时长 %1，大小 %2").arg(list::MergeList::DurationText(ms), size) : tr("大小 %1").arg(size));
    if (const std::uint64_t missing = MissingBytes(warnings); missing > 0) {
      const std::uint16_t align = summary.format.block_align;
      const auto short_ms = summary.format.is_frame_coded() && align > 0
                                ? wav::Milliseconds(missing / align, summary.format.sample_rate)
                                : std::nullopt;
      lines << (short_ms ? tr("比各文件头部声称的短 %1（%2 字节）").arg(list::MergeList::DurationText(short_ms)).arg(missing)
                         : tr("比各文件头部声称的少 %1 字节").arg(missing));
    }
    Message done{lines.join(QLatin1Char('\n')), tr("成功"), WarningDetails(warnings)};
    done.action = tr("打开所在文件夹");
    if (m_asker(this, done) == QMessageBox::Open) m_openFolder(QFileInfo(m_mergedOutput).absolutePath());
  } else if (!outcome.cancelled()) {
    const QString head =
        outcome.later_row_failed() ? tr("合并出错") : tr("合并新建出错");
    Ask(head + QLatin1Char('\n') + ErrorLine(outcome.error), tr("错误"), ErrorDetails(outcome.error));
  }
  m_showingOutcome = false;
  if (std::exchange(m_leaveAfterOutcome, false)) QDialog::reject();
}

void CCorvaneDlg::AskToCancel() {
  if (m_askingToCancel) return;
  m_askingToCancel = true;
  Message question;
  question.text = tr("取消合并？");
  question.caption = tr("警告");
  question.yes_no = true;
  // Enter must not throw away a long merge by accident.
  question.default_yes = false;
  const auto answer = m_asker(this, question);
  m_askingToCancel = false;
  if (m_outcomeWhileAsking) {
    // The merge ended first and closed the question: say how, then leave as
    // asked, unless 否 came before the question closed.
    const MergeOutcome outcome = *std::exchange(m_outcomeWhileAsking, std::nullopt);
    m_leaveAfterOutcome = answer != QMessageBox::No;
    ShowOutcome(outcome);
    return;
  }
  if (answer != QMessageBox::Yes) return;
  // Should the merge end before the cancel reaches it, its outcome is shown first.
  m_leaveAfterOutcome = true;
  m_job->Cancel();
}

void CCorvaneDlg::CancelMerge() {
  if (!IsMerging() || m_cancelRequested) return;
  m_cancelRequested = true;
  // Pressed once is enough; the merge stops at its next slice.
  m_merge->setEnabled(false);
  m_job->Cancel();
}

void CCorvaneDlg::Leave() {
  if (IsMerging()) {
    AskToCancel();
  } else if (m_showingOutcome) {
    // The merge has just ended: its box is open, and the window goes with it.
    m_leaveAfterOutcome = true;
  } else {
    QDialog::reject();
  }
}

// Esc during a merge is "取消"; otherwise the way out, as 退出.
void CCorvaneDlg::reject() {
  if (IsMerging()) {
    CancelMerge();
  } else {
    Leave();
  }
}

void CCorvaneDlg::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  // Back from the file manager or a terminal: the files may have changed there.
  if (event->type() == QEvent::ActivationChange && isActiveWindow() && !IsMerging() && !m_showingOutcome) {
    RefreshList();
  }
}

void CCorvaneDlg::closeEvent(QCloseEvent* event) {
  if (IsMerging() || m_showingOutcome) {
    event->ignore();
    // Not from inside the close event: a window hidden while that event is
    // being handled never counts as closed, and the program would run on
    // without one.
    QMetaObject::invokeMethod(this, [this] { Leave(); }, Qt::QueuedConnection);
    return;
  }
  QDialog::closeEvent(event);
}

void CCorvaneDlg::OnAbout() {
  // A new box each time: nothing survives from one opening to the next.
  CAboutDlg box(this);
  m_modalRunner(box);
}

void CCorvaneDlg::OnRClickFileList(int row, const QPoint& globalPos) {
  if (IsMerging()) return;
  m_nSelItem = row;
  // As in a file manager: a row outside the selection becomes the selection
  // alone; a row inside it keeps the selection whole, and the menu acts on all.
  if (row >= 0 && !m_listFiles->selectionModel()->isRowSelected(row)) SelectRow(row);
  QMenu menu(this);
  const std::vector<int> rows = row >= 0 ? SelectedRows() : std::vector<int>{};
  ListMenuState state = ListMenuEnabling(rows, m_listModel->rowCount());
  state.sort_by_time = m_listModel->TimedRowCount() >= 2;
  const ListMenuActions items = BuildListMenu(menu, state);
  // The command runs once the menu has closed.
  QAction* chosen = m_menuRunner(menu, globalPos);
  if (!chosen || !chosen->isEnabled()) return;
  if (chosen == items.add) {
    OnAddFiles();
  } else if (chosen == items.remove) {
    OnDeleteFile();
  } else if (chosen == items.up) {
    OnMoveUp();
  } else if (chosen == items.down) {
    OnMoveDown();
  } else if (chosen == items.sort_by_time) {
    m_listModel->SortByTime();
  }
}

QString CCorvaneDlg::OpenStartDir() const {
  // Never the program's own folder, where a dialog with no start would open.
  return m_lastDir.isEmpty() ? QDir::homePath() : m_lastDir;
}

void CCorvaneDlg::OnAddFiles() {
  if (IsMerging()) return;
  const QStringList paths = m_fileDialogs.open(this, OpenStartDir());
  if (paths.isEmpty()) return;
  AddFilesTogether(paths);
}

void CCorvaneDlg::OnDeleteFile() { DeleteSelectedRows(); }
void CCorvaneDlg::OnMoveUp() { MoveSelection(-1); }
void CCorvaneDlg::OnMoveDown() { MoveSelection(+1); }

std::vector<int> CCorvaneDlg::SelectedRows() const {
  std::vector<int> rows;
  for (const QModelIndex& index : m_listFiles->selectionModel()->selectedRows()) rows.push_back(index.row());
  std::sort(rows.begin(), rows.end());
  return rows;
}

void CCorvaneDlg::SelectRow(int row) {
  if (row < 0 || row >= m_listModel->rowCount()) return;
  // This row alone, whatever modifier the key that moved it was pressed with.
  m_listFiles->selectionModel()->setCurrentIndex(m_listModel->index(row, 0),
                                                 QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void CCorvaneDlg::DeleteSelectedRows() {
  if (IsMerging()) return;
  std::vector<int> rows = SelectedRows();
  if (rows.empty()) return;
  // From the bottom up, so the rows still to go keep their places.
  std::sort(rows.begin(), rows.end(), std::greater<>());
  for (int row : rows) m_listModel->DeleteFile(row);
  // The selection stays where it was, on the row that took the first deleted one's place.
  SelectRow(std::min(rows.back(), m_listModel->rowCount() - 1));
}

void CCorvaneDlg::MoveSelection(int step) {
  if (IsMerging()) return;
  const std::vector<int> rows = SelectedRows();
  if (rows.empty()) return;
  const QModelIndex current = m_listFiles->currentIndex();
  const std::vector<int> wentTo = m_listModel->MoveRows(rows, step);
  // The selection and the focus follow their files, so that the key can be
  // pressed again.
  QItemSelection moved;
  for (int row : rows) {
    const QModelIndex at = m_listModel->index(wentTo[static_cast<std::size_t>(row)], 0);
    moved.select(at, at);
  }
  QItemSelectionModel* selection = m_listFiles->selectionModel();
  if (current.isValid()) {
    const int row = wentTo[static_cast<std::size_t>(current.row())];
    selection->setCurrentIndex(m_listModel->index(row, current.column()), QItemSelectionModel::NoUpdate);
  }
  selection->select(moved, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  if (current.isValid()) m_listFiles->scrollTo(m_listFiles->currentIndex());
}

void CCorvaneDlg::MoveRowsTo(const QList<int>& rows, int at) {
  if (IsMerging() || rows.isEmpty()) return;
  const QModelIndex current = m_listFiles->currentIndex();
  const std::vector<int> wentTo = m_listModel->MoveRowsTo(std::vector<int>(rows.begin(), rows.end()), at);
  // The moved rows stay the selection, the focus on the row it was on.
  QItemSelection moved;
  for (int row : rows) {
    const QModelIndex index = m_listModel->index(wentTo[static_cast<std::size_t>(row)], 0);
    moved.select(index, index);
  }
  QItemSelectionModel* selection = m_listFiles->selectionModel();
  if (current.isValid()) {
    selection->setCurrentIndex(m_listModel->index(wentTo[static_cast<std::size_t>(current.row())], current.column()),
                               QItemSelectionModel::NoUpdate);
  }
  selection->select(moved, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void CCorvaneDlg::OnBrowseOutput() {
  if (IsMerging()) return;
  QString start = m_outputFile->text();
  if (start.isEmpty() && m_listModel->rowCount() > 0) {
    start = QFileInfo(m_listModel->Row(0).path).absolutePath();
  }
  const QString chosen = m_fileDialogs.save(this, start);
  if (chosen.isEmpty()) return;
  m_outputFile->setText(QDir::toNativeSeparators(WithWavExtension(chosen)));
}

}  // namespace corvane::ui
