// The main window driven as a person would: rows in the list, a path typed, the
// buttons pressed, the message boxes answered through the window's one seam.
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QScrollBar>
#include <QApplication>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QUrl>
#include <algorithm>
#include <deque>
#include <filesystem>
#include <vector>

#include "list/layer_path.h"
#include "list/merge_list.h"
#include "tests/support/wav_builder.h"
#include "ui/corvane_dlg.h"
#include "ui/output_name.h"
#include "ui/file_list_view.h"
#include "ui/merge_job.h"

using corvane::test::Format;
using corvane::test::Pattern;
using corvane::test::TempDir;
using corvane::test::WavBuilder;
using corvane::ui::CCorvaneDlg;
using corvane::ui::MergeJob;
using corvane::ui::MergeOutcome;
using corvane::ui::Message;

namespace {

// Records every box the window shows and answers from a script (Yes, then Ok by default).
struct ScriptedAsker {
  std::vector<Message> shown;
  std::deque<QMessageBox::StandardButton> answers;

  corvane::ui::MessageAsker Seam() {
    return [this](QWidget*, const Message& m) {
      shown.push_back(m);
      if (!answers.empty()) {
        auto a = answers.front();
        answers.pop_front();
        return a;
      }
      return m.yes_no ? QMessageBox::Yes : QMessageBox::Ok;
    };
  }
  QStringList Texts() const {
    QStringList t;
    for (const auto& m : shown) t << m.caption + "|" + m.text.section('\n', 0, 0);
    return t;
  }
};

std::string WriteWav(const TempDir& dir, const std::string& name, std::size_t bytes, unsigned seed,
                     std::uint32_t rate = 44100) {
  const std::string path = dir / name;
  Format f;
  f.rate = rate;
  WavBuilder().Fmt(f).Data(Pattern(bytes, seed)).WriteTo(path);
  return path;
}

// A header declaring `bytes` of samples, the file extended sparsely to hold them.
std::string WriteSparseWav(const TempDir& dir, const std::string& name, std::uint32_t bytes) {
  const std::string path = dir / name;
  WavBuilder b;
  b.Fmt(Format{}).Data({}, bytes);
  b.WriteTo(path);
  if (::truncate(path.c_str(), static_cast<off_t>(b.size() + bytes)) != 0) std::abort();
  return path;
}

// A path from the file layer as Qt writes it: "/" between names, on Windows too.
QString Q(const std::string& s) { return QDir::fromNativeSeparators(corvane::list::FromLayerText(s)); }
// A path as the window shows it: with backslashes on Windows.
QString Shown(const QString& path) { return QDir::toNativeSeparators(path); }

class Fixture {
 public:
  Fixture() {
    dlg.SetAsker(asker.Seam());
    output = dlg.findChild<QLineEdit*>("IDC_OUTPUT_FILE");
    merge = dlg.findChild<QPushButton*>("IDOK");
    progress = dlg.findChild<QProgressBar*>("IDC_PROGRESS");
    job = dlg.findChild<MergeJob*>();
  }
  // Presses "合并" and waits for the merge, if one starts.
  void Merge() {
    QSignalSpy done(job, &MergeJob::finished);
    dlg.OnMerge();
    if (dlg.IsMerging()) QVERIFY(done.wait(20000));
  }

  TempDir dir;
  ScriptedAsker asker;
  CCorvaneDlg dlg;
  QLineEdit* output = nullptr;
  QPushButton* merge = nullptr;
  QProgressBar* progress = nullptr;
  MergeJob* job = nullptr;
};

}  // namespace

class CorvaneDlgTest : public QObject {
  Q_OBJECT

 private slots:
  void opensEmptyWithMergeDisabled() {
    Fixture f;
    QCOMPARE(f.dlg.windowTitle(), QString("Corvane"));
    QVERIFY(f.merge && f.output && f.progress && f.job);
    QCOMPARE(f.merge->text(), QString("合并"));
    QCOMPARE(f.dlg.findChild<QPushButton*>("IDCANCEL")->text(), QString("退出"));
    QCOMPARE(f.dlg.findChild<QPushButton*>("IDC_ABOUT")->text(), QString("关于"));
    QVERIFY(f.merge->isDefault());
    QVERIFY(!f.merge->isEnabled());
    auto* model = f.dlg.findChild<QTableView*>("IDC_FILE_LIST")->model();
    QCOMPARE(model->rowCount(), 0);
    // The system's own headers (the repeated 文件 intended), as the window words them.
    QStringList headers;
    for (int c = 0; c < model->columnCount(); ++c) headers << model->headerData(c, Qt::Horizontal).toString();
    QCOMPARE(headers, (QStringList{"序号", "声音文件文件", "类型", "格式", "通道", "大小", "采样率", "位数", "时长", "开始时间"}));
    bool label = false;
    for (auto* l : f.dlg.findChildren<QLabel*>()) label |= l->text() == QString("输出文件：");
    QVERIFY(label);
  }

  void showsWhyMergeIsOff() {
    Fixture f;
    f.dlg.AddFiles({Q(WriteWav(f.dir, "a.wav", 400, 1)), Q(WriteWav(f.dir, "b.wav", 400, 2, 22050))});
    QVERIFY(!f.merge->isEnabled());
    auto* why = f.dlg.findChild<QLabel*>("readinessReason");
    QVERIFY(!why->isHidden());
    QCOMPARE(why->text(), QString("b.wav 与 a.wav 不同：采样率 22050 对 44100"));
    QCOMPARE(f.merge->toolTip(), why->text());
  }

  // Files that cannot be read never offer 合并, not even beside one another;
  // the reason names the first such row.
  void unreadableRowsNeverOfferMerge() {
    Fixture f;
    auto* why = f.dlg.findChild<QLabel*>("readinessReason");
    f.dlg.AddFiles({Q(f.dir / "notes.txt"), Q(f.dir / "readme.txt")});
    QTRY_COMPARE(why->text(), QString("notes.txt 的文件名不以“.wav”结尾"));
    QVERIFY(!f.merge->isEnabled());
    f.dlg.Model().DeleteFile(1);
    f.dlg.Model().DeleteFile(0);
    corvane::test::WriteFile(f.dir / "a.wav", {'t', 'e', 'x', 't'});
    corvane::test::WriteFile(f.dir / "b.wav", {'t', 'e', 'x', 't'});
    f.dlg.AddFiles({Q(f.dir / "a.wav"), Q(f.dir / "b.wav")});
    QTRY_COMPARE(why->text(), QString("a.wav 无法读取：文件只有 4 字节，WAV 文件头需要 12 字节"));
    QVERIFY(!f.merge->isEnabled());
  }

  // The box names what was made, how long and how large, and offers its
  // folder; nothing was left out, so nothing more is said.
  void mergesAndReportsSuccessOnly() {
    Fixture f;
    QStringList opened;
    f.dlg.SetFolderOpener([&opened](const QString& folder) { opened << folder; });
    f.dlg.AddFiles({Q(WriteWav(f.dir, "a.wav", 1000, 1)), Q(WriteWav(f.dir, "b.wav", 3000, 2))});
    QVERIFY(f.merge->isEnabled());
    f.output->setText(Q(f.dir / "out.wav"));
    f.asker.answers = {QMessageBox::Open};
    f.Merge();
    QCOMPARE(f.asker.Texts(), QStringList{"成功|合并完成"});
    QCOMPARE(f.asker.shown.at(0).text, "合并完成\n" + QDir::toNativeSeparators(Q(f.dir / "out.wav")) +
                                           "\n时长 0:00:00.023，大小 4.0 kB（4044 字节）");
    QCOMPARE(f.asker.shown.at(0).action, QString("打开所在文件夹"));
    QCOMPARE(opened, QStringList{Q(f.dir.path())});
    QVERIFY(f.asker.shown.at(0).details.isEmpty());
    QCOMPARE(f.progress->value(), f.progress->maximum());
    const auto out = corvane::test::ReadAll(f.dir / "out.wav");
    QCOMPARE(out.size(), std::size_t{4044});
    QCOMPARE(corvane::test::Le32(out, 40), 4000u);
    QVERIFY(f.merge->isEnabled());  // the rule, run again after the merge
  }

  // The name as meant: quotes and a file:// address understood, ".wav" added
  // where no extension was typed; shorter than four characters it is refused,
  // and the cursor waits in the field with the name chosen.
  void checksPathLength_data() {
    QTest::addColumn<QString>("path");  // DIR: the test's folder; URL: a file address in it
    QTest::addColumn<QString>("file");  // what is written, in DIR; empty: refused
    QTest::newRow("empty") << "" << "";
    QTest::newRow("3 characters") << "a.w" << "";
    QTest::newRow("4 characters") << "a.wa" << "a.wa";
    QTest::newRow("no extension") << "take" << "take.wav";
    QTest::newRow("a hidden name is no extension") << ".take" << ".take.wav";
    QTest::newRow("quoted") << "\"DIR/q r.wav\"" << "q r.wav";
    QTest::newRow("quoted, with spaces around") << "  'DIR/q.wav' " << "q.wav";
    QTest::newRow("a file address") << "URLu v.wav" << "u v.wav";
    QTest::newRow("4 spaces are not trimmed") << "    " << "    .wav";
  }
  void checksPathLength() {
    QFETCH(QString, path);
    QFETCH(QString, file);
    Fixture f;
    f.dlg.AddFiles({Q(WriteWav(f.dir, "a.wav", 100, 1)), Q(WriteWav(f.dir, "b.wav", 100, 2))});
    const QString old = QDir::currentPath();
    QDir::setCurrent(Q(f.dir.path()));
    if (path.startsWith("URL")) path = QUrl::fromLocalFile(Q(f.dir.path()) + "/" + path.mid(3)).toString();
    f.output->setText(path.replace("DIR", Q(f.dir.path())));
    f.merge->setFocus();
    f.Merge();
    QDir::setCurrent(old);
    QCOMPARE(f.asker.Texts(), !file.isEmpty() ? QStringList{"成功|合并完成"} : QStringList{"错误|请输入正常文件"});
    if (!file.isEmpty()) {
      QVERIFY(QFile::exists(Q(f.dir / file.toStdString())));
    } else {
      QCOMPARE(f.dlg.focusWidget(), f.output);
      QCOMPARE(f.output->selectedText(), f.output->text());
    }
  }

  void meansTheHomeFolder() {
    const QString home = QDir::homePath();
    QCOMPARE(corvane::ui::MeantOutputPath("~/takes/all"), home + "/takes/all.wav");
    QCOMPARE(corvane::ui::MeantOutputPath("~"), home);
    QCOMPARE(corvane::ui::MeantOutputPath("a~/b.wav"), QString("a~/b.wav"));
    QCOMPARE(corvane::ui::MeantOutputPath("out/"), QString("out/"));
  }

  void asksBeforeReplacing() {
    for (auto answer : {QMessageBox::No, QMessageBox::Yes}) {
      Fixture f;
      f.dlg.AddFiles({Q(WriteWav(f.dir, "a.wav", 100, 1)), Q(WriteWav(f.dir, "b.wav", 100, 2))});
      const std::string out = f.dir / "out.wav";
      corvane::test::WriteFile(out, Pattern(77, 9));
      const auto before = corvane::test::HashFile(out);
      f.output->setText(Q(out));
      f.asker.answers = {answer};
      f.Merge();
      QCOMPARE(f.asker.shown.at(0).text, QString("文件存在，是否替换？"));
      QCOMPARE(f.asker.shown.at(0).caption, QString("警告"));
      QVERIFY(f.asker.shown.at(0).yes_no);
      QVERIFY(f.asker.shown.at(0).default_yes);  // the old file is kept until the new one is whole
      if (answer == QMessageBox::No) {
        QCOMPARE(f.asker.shown.size(), std::size_t{1});
        QCOMPARE(corvane::test::HashFile(out), before);
      } else {
        QCOMPARE(f.asker.Texts().last(), QString("成功|合并完成"));
        QCOMPARE(corvane::test::ReadAll(out).size(), std::size_t{44 + 200});
      }
      QCOMPARE(f.dir.List(), (std::vector<std::string>{"a.wav", "b.wav", "out.wav"}));
    }
  }

  // a, b, c of one second each are listed; then c changes outside the window
  // and 合并 is pressed. The rows are read again first: c's row, the line and
  // 合并 say what is true now, and the merge starts only when the rows still fit.
  void changedFilesAreReadAgainBeforeTheMerge_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("size");  // c's size cell afterwards
    QTest::addColumn<QString>("line");
    QTest::addColumn<qint64>("merged");  // the output's data bytes; -1: no merge
    QTest::newRow("deleted") << "deleted" << "" << "c.wav 无法读取：无法打开：文件或文件夹不存在" << qint64(-1);
    QTest::newRow("rewritten as another format") << "22050 Hz" << "176400"
                                                 << "c.wav 与 a.wav 不同：采样率 22050 对 44100" << qint64(-1);
    QTest::newRow("grown") << "2 s" << "352800" << "共 3 个文件，总时长 0:00:04.000，输出 705.6 kB" << qint64(4 * 176400);
    // A recorder that lost power writes such files: the merge takes what is there.
    QTest::newRow("cut short") << "56 bytes" << "56" << "c.wav 不完整：头部声称 176400 字节，只有 56 字节"
                               << qint64(2 * 176400 + 56);
  }
  void changedFilesAreReadAgainBeforeTheMerge() {
    QFETCH(QString, change);
    QFETCH(QString, size);
    QFETCH(QString, line);
    QFETCH(qint64, merged);
    Fixture f;
    const std::string c = f.dir / "c.wav";
    f.dlg.AddFiles({Q(WriteWav(f.dir, "a.wav", 176400, 1)), Q(WriteWav(f.dir, "b.wav", 176400, 2)),
                    Q(WriteWav(f.dir, "c.wav", 176400, 3))});
    auto* why = f.dlg.findChild<QLabel*>("readinessReason");
    QTRY_COMPARE(why->text(), QString("共 3 个文件，总时长 0:00:03.000，输出 529.2 kB"));
    // As an editor saves: a new file put in the old one's place.
    const auto replace = [&](std::size_t bytes, std::uint32_t rate) {
      WriteWav(f.dir, "c.new", bytes, 4, rate);
      std::error_code failed;  // std::rename will not replace a file on Windows
      std::filesystem::rename(corvane::test::FsPath(f.dir / "c.new"), corvane::test::FsPath(c), failed);
      QVERIFY2(!failed, failed.message().c_str());
    };
    if (change == "deleted") QVERIFY(::unlink(c.c_str()) == 0);
    if (change == "22050 Hz") replace(176400, 22050);
    if (change == "2 s") replace(2 * 176400, 44100);
    if (change == "56 bytes") QVERIFY(::truncate(c.c_str(), 44 + 56) == 0);
    f.output->setText(Q(f.dir / "out.wav"));
    f.Merge();
    const QModelIndex cell = f.dlg.Model().index(2, corvane::list::MergeList::kColSize);
    QCOMPARE(cell.data().toString(), size);
    QCOMPARE(f.dlg.Model().Row(2).number, QString("2"));
    QCOMPARE(f.merge->isEnabled(), merged >= 0);
    if (merged < 0) {
      QCOMPARE(why->text(), line);
      QVERIFY(f.asker.shown.empty());
      QVERIFY(!QFile::exists(Q(f.dir / "out.wav")));
    } else {
      QCOMPARE(f.asker.Texts(), QStringList{"成功|合并完成"});
      QCOMPARE(why->text(), line);
      QCOMPARE(corvane::test::Le32(corvane::test::ReadAll(f.dir / "out.wav"), 40), std::uint32_t(merged));
      // The box says how much less there is than the headers claimed.
      const bool cut = change == "56 bytes";
      QCOMPARE(f.asker.shown.at(0).text.contains("比各文件头部声称的短 0:00:01.000（176344 字节）"), cut);
      QCOMPARE(cell.data(corvane::list::MergeList::kShortDataRole).toBool(), cut);
      if (cut) QVERIFY(cell.data(Qt::ToolTipRole).toString().contains("不完整：头部声称 176400 字节，只有 56 字节"));
    }
  }

  // An input rewritten as another format while the merge runs: the merge
  // fails, the old output stays, and the rows say what the files hold now.
  void failingMergeKeepsTheOldOutputAndRereadsTheRows() {
    Fixture f;
    // a is long enough that the merge is still in it when b is rewritten.
    f.dlg.AddFiles({Q(WriteSparseWav(f.dir, "a.wav", 1u << 30)), Q(WriteSparseWav(f.dir, "b.wav", 1u << 20))});
    const std::string out = f.dir / "out.wav";
    corvane::test::WriteFile(out, Pattern(77, 9));
    const auto before = corvane::test::HashFile(out);
    f.output->setText(Q(out));
    bool replaced = false;
    connect(f.job, &MergeJob::progress, this, [&](quint64, quint64) {
      if (std::exchange(replaced, true)) return;
      // Written over in place: the merge holds this very file open.
      WriteWav(f.dir, "b.wav", 1000, 4, 22050);
    });
    f.Merge();
    QVERIFY(replaced);
    QCOMPARE(f.asker.Texts(), (QStringList{"警告|文件存在，是否替换？", "错误|合并出错"}));
    QVERIFY(f.asker.shown.back().text.contains(Shown(Q(f.dir / "b.wav"))));
    QCOMPARE(corvane::test::HashFile(out), before);
    QCOMPARE(f.progress->value(), 0);
    QCOMPARE(f.dir.List(), (std::vector<std::string>{"a.wav", "b.wav", "out.wav"}));
    QCOMPARE(f.dlg.Model().index(1, corvane::list::MergeList::kColRate).data().toString(), QString("22050"));
    QCOMPARE(f.dlg.findChild<QLabel*>("readinessReason")->text(), QString("b.wav 与 a.wav 不同：采样率 22050 对 44100"));
    QVERIFY(!f.merge->isEnabled());
  }

  void laterRowFailureSaysSo() {
    // A later row that fails while its samples are copied (it changed after
    // the checks) is "合并出错"; anything before writing is "合并新建出错".
    Fixture f;
    MergeOutcome later;
    later.error = corvane::wav::MakeError(corvane::wav::Reason::kEndedEarly, "/x/c.wav", {.present = 10, .needed = 20});
    later.error.input = 2;
    MergeOutcome checked = later;
    checked.before_writing = true;
    emit f.job->finished(later);
    emit f.job->finished(checked);
    QCOMPARE(f.asker.Texts(), (QStringList{"错误|合并出错", "错误|合并新建出错"}));
    QVERIFY(f.asker.shown.at(0).text.contains(Shown("/x/c.wav")));
  }

  void refusesAnInputAsOutput() {
    Fixture f;
    const std::string b = WriteWav(f.dir, "b.wav", 100, 2);
    f.dlg.AddFiles({Q(WriteWav(f.dir, "a.wav", 100, 1)), Q(b)});
    const auto before = corvane::test::HashFile(b);
#ifdef _WIN32
    // Another case, and the system's own separators.
    std::string back = b;
    std::replace(back.begin(), back.end(), '/', '\\');
    const std::vector<std::string> spellings = {b, f.dir / "./b.wav", f.dir / "B.WAV", back};
#else
    const std::string link = f.dir / "link.wav";
    QVERIFY(::symlink(b.c_str(), link.c_str()) == 0);
    const std::vector<std::string> spellings = {b, f.dir / "./b.wav", link};
#endif
    for (const std::string& spelling : spellings) {
      f.asker.shown.clear();
      f.output->setText(Q(spelling));
      f.Merge();
      QCOMPARE(f.asker.Texts(), QStringList{"错误|输出文件不能是输入文件"});
      // The row, on the box's second line: no need to open the details.
      QCOMPARE(f.asker.shown.at(0).text.section('\n', 1), "序号 1：" + Shown(Q(b)));
    }
    f.asker.shown.clear();
    f.output->setText(Q(f.dir.path()));
    f.Merge();
    QCOMPARE(f.asker.Texts(), QStringList{"错误|请输入正常文件"});
    QCOMPARE(corvane::test::HashFile(b), before);
  }

  void fewerThanTwoRowsDoNothing() {
    Fixture f;
    f.dlg.AddFiles({Q(WriteWav(f.dir, "a.wav", 100, 1))});
    f.output->setText(Q(f.dir / "out.wav"));
    QTest::keyClick(&f.dlg, Qt::Key_Return);
    f.dlg.OnMerge();
    QVERIFY(f.asker.shown.empty());
    QVERIFY(!QFile::exists(Q(f.dir / "out.wav")));
  }

  void enterMergesAndNeverCloses() {
    Fixture f;
    f.dlg.show();
    f.dlg.AddFiles({Q(WriteWav(f.dir, "a.wav", 100, 1)), Q(WriteWav(f.dir, "b.wav", 100, 2))});
    f.output->setText(Q(f.dir / "out.wav"));
    f.output->setFocus();
    QSignalSpy done(f.job, &MergeJob::finished);
    QTest::keyClick(f.output, Qt::Key_Return);
    QVERIFY(done.wait(20000));
    QVERIFY(f.dlg.isVisible());
    QCOMPARE(f.asker.Texts(), QStringList{"成功|合并完成"});
    // The field was disabled while merging; the focus comes back to it.
    QCOMPARE(f.dlg.focusWidget(), f.output);
  }

  // Tab and Shift+Tab leave the list for the next control; arrows stay in it.
  void tabLeavesTheList() {
    Fixture f;
    f.dlg.show();
    QVERIFY(QTest::qWaitForWindowActive(&f.dlg));
    f.dlg.AddFiles({Q(WriteWav(f.dir, "a.wav", 100, 1)), Q(WriteWav(f.dir, "b.wav", 100, 2))});
    auto* list = f.dlg.findChild<QTableView*>("IDC_FILE_LIST");
    for (auto key : {Qt::Key_Tab, Qt::Key_Backtab}) {
      list->setFocus();
      list->setCurrentIndex(list->model()->index(0, 0));
      QTest::keyClick(list, Qt::Key_Down);
      QCOMPARE(list->currentIndex().row(), 1);
      QCOMPARE(QApplication::focusWidget(), list);
      QTest::keyClick(list, key);
      QVERIFY2(QApplication::focusWidget() != list, key == Qt::Key_Tab ? "Tab" : "Shift+Tab");
    }
  }

  // The keyboard alone: Tab into a list with nothing selected, and Ctrl+Down
  // and Delete act on the row in the focus frame; a selection is kept.
  void tabbingIntoTheListGivesItsKeysARow() {
    Fixture f;
    f.dlg.show();
    QVERIFY(QTest::qWaitForWindowActive(&f.dlg));
    const QStringList paths{Q(WriteWav(f.dir, "a.wav", 100, 1)), Q(WriteWav(f.dir, "b.wav", 100, 1)),
                            Q(WriteWav(f.dir, "c.wav", 100, 1))};
    f.dlg.AddFiles(paths);
    auto* list = f.dlg.findChild<QTableView*>("IDC_FILE_LIST");
    auto* browse = f.dlg.findChild<QWidget*>("IDC_BROWSE_OUTPUT");
    QVERIFY(browse);
    list->clearSelection();
    browse->setFocus();
    QTest::keyClick(browse, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), list);
    QTest::keyClick(list, Qt::Key_Down, Qt::ControlModifier);
    QCOMPARE(f.dlg.Model().Paths(), (QStringList{paths[1], paths[0], paths[2]}));
    QTest::keyClick(list, Qt::Key_Delete);
    QCOMPARE(f.dlg.Model().Paths(), (QStringList{paths[1], paths[2]}));

    list->selectionModel()->select(list->model()->index(1, 0),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    browse->setFocus();
    QTest::keyClick(browse, Qt::Key_Tab);
    QTest::keyClick(list, Qt::Key_Delete);
    QCOMPARE(f.dlg.Model().Paths(), (QStringList{paths[1]}));
  }

  // A merge that ends while 取消合并？ is open: the question goes, the outcome
  // is shown, and the window closes as the user asked.
  void mergeEndsUnderTheCancelQuestion() {
    Fixture f;
    f.dlg.show();
    f.dlg.AddFiles({Q(WriteSparseWav(f.dir, "a.wav", 1u << 28)), Q(WriteSparseWav(f.dir, "b.wav", 1u << 28))});
    f.output->setText(Q(f.dir / "out.wav"));
    QSignalSpy done(f.job, &MergeJob::finished);
    int closed = 0;
    f.dlg.SetQuestionCloser([&closed](QWidget*) { ++closed; });
    // The user leaves the question open until the merge has ended, then says 是.
    f.dlg.SetAsker([&](QWidget*, const Message& m) {
      f.asker.shown.push_back(m);
      if (m.text == "取消合并？") {
        if (done.isEmpty()) done.wait(60000);
        return QMessageBox::Yes;
      }
      return QMessageBox::Ok;
    });
    f.dlg.OnMerge();
    QVERIFY(f.dlg.IsMerging());
    f.dlg.findChild<QPushButton*>("IDCANCEL")->click();
    QCOMPARE(done.count(), 1);
    QCOMPARE(closed, 1);
    QCOMPARE(f.asker.Texts(), (QStringList{"警告|取消合并？", "成功|合并完成"}));
    QVERIFY(!f.asker.shown.at(0).default_yes);
    QVERIFY(!f.dlg.isVisible());
    QCOMPARE(QFileInfo(Q(f.dir / "out.wav")).size(), qint64{44} + (qint64{2} << 28));
  }

  // A bare name goes beside the first input, not into the current folder,
  // and the field shows where.
  void bareOutputNameGoesBesideTheInputs() {
    Fixture f;
    TempDir elsewhere;
    f.dlg.AddFiles({Q(WriteWav(f.dir, "a.wav", 100, 1)), Q(WriteWav(f.dir, "b.wav", 100, 2))});
    const QString old = QDir::currentPath();
    QDir::setCurrent(Q(elsewhere.path()));
    f.output->setText("out.wav");
    f.Merge();
    QDir::setCurrent(old);
    QCOMPARE(f.asker.Texts(), QStringList{"成功|合并完成"});
    QCOMPARE(f.output->text(), Q(f.dir / "out.wav"));
    QVERIFY(QFile::exists(Q(f.dir / "out.wav")));
    QVERIFY(elsewhere.List().empty());
  }

  // Every column at its width at the first size; extra width goes to the paths.
  void firstSizeShowsEveryColumn() {
    int columns = 0;
    for (int c = 0; c < corvane::list::MergeList::kColumnCount; ++c) columns += corvane::list::MergeList::DefaultColumnWidth(c);
    if (QGuiApplication::primaryScreen()->availableGeometry().width() < columns) {
      QSKIP("the screen is narrower than the columns; the window fits it instead (ui_fit_tests)");
    }
    Fixture f;
    QStringList paths;
    for (int i = 0; i < 6; ++i) paths << Q(WriteWav(f.dir, "a" + std::to_string(i) + ".wav", 100, 1));
    f.dlg.AddFiles(paths);
    f.dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.dlg));
    auto* list = f.dlg.findChild<QTableView*>("IDC_FILE_LIST");
    using corvane::list::MergeList;
    QVERIFY(!list->horizontalScrollBar()->isVisible());
    for (int c = 0; c < MergeList::kColumnCount; ++c) {
      if (c != MergeList::kColFile) QCOMPARE(list->columnWidth(c), MergeList::DefaultColumnWidth(c));
    }
    QVERIFY(list->columnWidth(MergeList::kColFile) >= MergeList::DefaultColumnWidth(MergeList::kColFile));
    const int file = list->columnWidth(MergeList::kColFile);
    f.dlg.resize(f.dlg.width() + 200, f.dlg.height());
    QTRY_COMPARE(list->columnWidth(MergeList::kColFile), file + 200);
    QCOMPARE(list->columnWidth(MergeList::kColSize), MergeList::DefaultColumnWidth(MergeList::kColSize));
    QCOMPARE(list->textElideMode(), Qt::ElideMiddle);
  }

  // The reason line keeps its place; a full bar empties when the list changes.
  void reasonLineAndProgressFollowTheList() {
    Fixture f;
    f.dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.dlg));
    auto* list = f.dlg.findChild<QTableView*>("IDC_FILE_LIST");
    auto* why = f.dlg.findChild<QLabel*>("readinessReason");
    const QRect before = list->geometry();
    f.dlg.AddFiles({Q(WriteWav(f.dir, "a.wav", 100, 1)), Q(WriteWav(f.dir, "b.wav", 100, 2, 22050))});
    QTRY_VERIFY(!why->text().isEmpty());
    QCOMPARE(list->geometry(), before);
    f.dlg.Model().DeleteFile(1);
    f.dlg.AddFiles({Q(WriteWav(f.dir, "c.wav", 100, 3))});
    // With 合并 on, the same line says what the merge will make.
    QTRY_COMPARE(why->text(), QString("共 2 个文件，总时长 0:00:00.001，输出 244 字节"));
    QCOMPARE(list->geometry(), before);
    f.output->setText(Q(f.dir / "out.wav"));
    f.Merge();
    QCOMPARE(f.progress->value(), f.progress->maximum());
    f.dlg.AddFiles({Q(WriteWav(f.dir, "d.wav", 100, 4))});
    QCOMPARE(f.progress->value(), 0);
  }

  // Several rows selected, Delete removes them all.
  void deleteRemovesEverySelectedRow() {
    Fixture f;
    f.dlg.show();
    QStringList paths;
    QVERIFY(QTest::qWaitForWindowActive(&f.dlg));
    for (int i = 0; i < 5; ++i) paths << Q(WriteWav(f.dir, "r" + std::to_string(i) + ".wav", 100, 1));
    f.dlg.AddFiles(paths);
    auto* list = f.dlg.findChild<QTableView*>("IDC_FILE_LIST");
    QCOMPARE(list->selectionMode(), QAbstractItemView::ExtendedSelection);
    list->setFocus();
    list->selectionModel()->select(list->model()->index(1, 0),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    list->selectionModel()->select(list->model()->index(3, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QTest::keyClick(list, Qt::Key_Delete);
    QCOMPARE(f.dlg.Model().Paths(), (QStringList{paths[0], paths[2], paths[4]}));
  }

  // Paths from the command line and from a drop are listed in full, and a
  // dropped folder gets a row and its reason, as from anywhere else.
  void pathsAreFullAndFoldersGetARow() {
    Fixture f;
    WriteWav(f.dir, "a.wav", 100, 1);
    QVERIFY(QDir().mkpath(Q(f.dir / "sub.wav")));
    const QString old = QDir::currentPath();
    QDir::setCurrent(Q(f.dir.path()));
    f.dlg.AddFiles({"a.wav"});
    QDir::setCurrent(old);
    QCOMPARE(f.dlg.Model().Row(0).path, Q(f.dir / "a.wav"));
    auto* view = f.dlg.findChild<corvane::ui::FileListView*>("IDC_FILE_LIST");
    emit view->filesDropped({Q(f.dir / "sub.wav")}, 1);
    QCOMPARE(f.dlg.Model().rowCount(), 2);
    QCOMPARE(f.dlg.findChild<QLabel*>("readinessReason")->text(), QString("sub.wav 无法读取：是一个文件夹，不是文件"));
    // The tooltip speaks the window's language too.
    const QModelIndex cell = f.dlg.Model().index(1, corvane::list::MergeList::kColFile);
    QCOMPARE(cell.data(Qt::ToolTipRole).toString(), Shown(Q(f.dir / "sub.wav")) + "\n是一个文件夹，不是文件");
  }

  // Stopping a 2 GiB merge, at several moments and by every way: "取消" and
  // Esc stop it at once and keep the window; 退出 and the close box ask first
  // and then close it. Stopped, the old output is as it was and nothing new is
  // in the folder; answered No, the merge goes on to the end.
  void stoppingAMerge_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<qint64>("after_mib");  // -1: at once
    QTest::addColumn<bool>("yes");          // the answer to 取消合并？, when asked
    QTest::newRow("取消 at once") << "取消" << qint64(-1) << true;
    QTest::newRow("取消 after 64 MiB") << "取消" << qint64(64) << true;
    QTest::newRow("Esc in the second file") << "esc" << qint64(1100) << true;
    QTest::newRow("退出 at once") << "退出" << qint64(-1) << true;
    QTest::newRow("close box in the second file") << "close" << qint64(1100) << true;
    QTest::newRow("退出 answered No") << "退出" << qint64(-1) << false;
  }
  void stoppingAMerge() {
    QFETCH(QString, how);
    QFETCH(qint64, after_mib);
    QFETCH(bool, yes);
    Fixture f;
    f.dlg.show();
    f.dlg.AddFiles({Q(WriteSparseWav(f.dir, "a.wav", 1u << 30)), Q(WriteSparseWav(f.dir, "b.wav", 1u << 30))});
    const std::string out = f.dir / "out.wav";
    corvane::test::WriteFile(out, Pattern(77, 9));
    const auto before = corvane::test::HashFile(out);
    f.output->setText(Q(out));
    QSignalSpy done(f.job, &MergeJob::finished);
    quint64 reached = 0;
    connect(f.job, &MergeJob::progress, this, [&reached](quint64 d, quint64) { reached = d; });
    f.asker.answers = {QMessageBox::Yes, yes ? QMessageBox::Yes : QMessageBox::No};
    f.dlg.OnMerge();
    QVERIFY(f.dlg.IsMerging());
    QVERIFY(!f.output->isEnabled());
    // The button that started the merge now stops it; Enter does neither.
    QCOMPARE(f.merge->text(), QString("取消"));
    QVERIFY(f.merge->isEnabled());
    QVERIFY(!f.merge->isDefault());
    QTest::keyClick(&f.dlg, Qt::Key_Return);
    QVERIFY(f.dlg.IsMerging());
    if (after_mib >= 0) {
      QTRY_VERIFY_WITH_TIMEOUT(reached >= quint64(after_mib) << 20 || !done.isEmpty(), 20000);
      QVERIFY2(done.isEmpty(), "the merge ended before it could be stopped");
      QVERIFY(f.progress->isTextVisible());
      QCOMPARE(f.progress->text(), QString::number(f.progress->value() * 100 / f.progress->maximum()) + "%");
    }
    if (how == "取消") f.merge->click();
    if (how == "esc") QTest::keyClick(&f.dlg, Qt::Key_Escape);
    if (how == "退出") f.dlg.findChild<QPushButton*>("IDCANCEL")->click();
    if (how == "close") f.dlg.close();
    QVERIFY(done.wait(60000));
    const QStringList asked{"警告|文件存在，是否替换？", "警告|取消合并？"};
    if (how == "取消" || how == "esc") {
      QCOMPARE(f.asker.Texts(), QStringList{asked.first()});
      QVERIFY(f.dlg.isVisible());
      QCOMPARE(f.dlg.Model().rowCount(), 2);
      QCOMPARE(f.merge->text(), QString("合并"));
      QVERIFY(f.merge->isEnabled() && f.merge->isDefault());
      QCOMPARE(f.progress->value(), 0);
      QCOMPARE(f.dlg.findChild<QLabel*>("readinessReason")->text(), QString("合并已取消：没有写入任何文件"));
      QCOMPARE(corvane::test::HashFile(out), before);
    } else if (yes) {
      QCOMPARE(f.asker.Texts(), asked);
      QVERIFY(!f.asker.shown.at(1).default_yes);
      QVERIFY(!f.dlg.isVisible());
      QCOMPARE(corvane::test::HashFile(out), before);
    } else {
      QCOMPARE(f.asker.Texts(), asked + QStringList{"成功|合并完成"});
      QVERIFY(f.dlg.isVisible());
      QCOMPARE(QFileInfo(Q(out)).size(), qint64{44} + (qint64{2} << 30));
    }
    QCOMPARE(f.dir.List(), (std::vector<std::string>{"a.wav", "b.wav", "out.wav"}));
  }

  void exitWhenIdleClosesAtOnce() {
    Fixture f;
    f.dlg.show();
    f.dlg.AddFiles({Q(WriteWav(f.dir, "a.wav", 100, 1))});
    QTest::keyClick(&f.dlg, Qt::Key_Escape);
    QVERIFY(!f.dlg.isVisible());
    QVERIFY(f.asker.shown.empty());
  }
};

QTEST_MAIN(CorvaneDlgTest)
#include "corvane_dlg_test.moc"
