// Every way of leaving the window, in every order of events around a merge:
// the program ends, with status 0, once the merge has ended or stopped. The
// window runs as the program runs it (RunWindow), headless; the boxes are
// answered through the window's seam as a person would, or left open.
#include <unistd.h>

#include <QDir>
#include <QApplication>
#include <QFile>
#include <QPushButton>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <cerrno>
#include <functional>

#include "list/layer_path.h"
#include "tests/support/wav_builder.h"
#include "disk/fault_door.h"
#include "ui/corvane_dlg.h"
#include "ui/merge_job.h"
#include "ui/run_window.h"

using corvane::test::Format;
using corvane::test::TempDir;
using corvane::test::WavBuilder;
using corvane::ui::CCorvaneDlg;
using corvane::ui::MergeJob;
using corvane::ui::Message;

namespace {

// A path from the file layer as Qt writes it: "/" between names, on Windows too.
QString Q(const std::string& s) { return QDir::fromNativeSeparators(corvane::list::FromLayerText(s)); }

// A header declaring `bytes` of samples, the file extended sparsely to hold them.
std::string WriteSparseWav(const TempDir& dir, const std::string& name, std::uint32_t bytes) {
  const std::string path = dir / name;
  WavBuilder b;
  b.Fmt(Format{}).Data({}, bytes);
  b.WriteTo(path);
  if (::truncate(path.c_str(), static_cast<off_t>(b.size() + bytes)) != 0) std::abort();
  return path;
}

// Long enough that a merge is still running one turn of the event loop after
// it started (the close box's question waits for that turn).
constexpr std::uint32_t kInputBytes = 128u << 20;

}  // namespace

class CloseTest : public QObject {
  Q_OBJECT

 private slots:
  void everyWayOutEndsTheProgram_data() {
    QTest::addColumn<QString>("way");
    // What the user does with 取消合并？: "idle" (no merge), 是, 否, leaves it
    // "unanswered" until the merge ends, says 是 "too late" (the merge had just
    // ended), or the merge "ended first", before the way out was taken.
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("fails");  // the disk fails during the merge
    QTest::addColumn<QStringList>("boxes");
    const QString ask = "警告|取消合并？", done = "成功|合并完成", failed = "错误|合并新建出错";
    // Esc during a merge is "取消", not a way out (ui_tests): it leaves only an idle window.
    QTest::newRow("Esc, idle") << "Esc" << "idle" << false << QStringList{};
    for (const QString way : {"退出", "close box"}) {
      // The name is copied by newRow while the array still lives.
      auto row = [&](const QString& what) { return (way + ", " + what).toUtf8(); };
      QTest::newRow(row("idle").constData()) << way << "idle" << false << QStringList{};
      QTest::newRow(row("是").constData()) << way << "是" << false << QStringList{ask};
      QTest::newRow(row("否, then again once it has ended").constData()) << way << "否" << false << QStringList{ask, done};
      QTest::newRow(row("unanswered until the merge ends").constData()) << way << "unanswered" << false << QStringList{ask, done};
      QTest::newRow(row("unanswered until the merge fails").constData()) << way << "unanswered" << true << QStringList{ask, failed};
      QTest::newRow(row("是 after the merge ended").constData()) << way << "too late" << false << QStringList{ask, done};
      // The close box asks once its event is over: by then the outcome is in.
      QTest::newRow(row("the merge ended first").constData()) << way << "ended first" << false
                                                  << (way == "close box" ? QStringList{done} : QStringList{ask, done});
    }
  }
  void everyWayOutEndsTheProgram() {
    QFETCH(QString, way);
    QFETCH(QString, answer);
    QFETCH(bool, fails);
    QFETCH(QStringList, boxes);

    TempDir dir;
    CCorvaneDlg dlg;
    auto* job = dlg.findChild<MergeJob*>();
    dlg.AddFiles({Q(WriteSparseWav(dir, "a.wav", kInputBytes)), Q(WriteSparseWav(dir, "b.wav", kInputBytes))});
    dlg.findChild<QLineEdit*>("IDC_OUTPUT_FILE")->setText(Q(dir / "out.wav"));

    auto leave = [&dlg, way] {
      if (way == "退出") dlg.findChild<QPushButton*>("IDCANCEL")->click();
      if (way == "Esc") QTest::keyClick(&dlg, Qt::Key_Escape);
      if (way == "close box") dlg.windowHandle()->close();  // as the window system asks
    };
    bool questionClosed = false;
    dlg.SetQuestionCloser([&questionClosed](QWidget*) { questionClosed = true; });
    QStringList shown;
    dlg.SetAsker([&](QWidget*, const Message& m) {
      shown << m.caption + "|" + m.text.section('\n', 0, 0);
      if (fails && m.text == "取消合并？") {
        // The disk fails while the question is open.
        static corvane::disk::InjectedFaults readFails;
        readFails.copy_slice = {1, EIO};
        corvane::disk::SetInjectedFaults(&readFails);
      }
      // A modal box runs the event loop while it is open.
      QCoreApplication::processEvents();
      if (m.text != "取消合并？") {
        if (answer == "否" && shown.size() == 2) QTimer::singleShot(0, &dlg, leave);  // leave again
        return QMessageBox::Ok;
      }
      if (answer == "是") return QMessageBox::Yes;
      if (answer == "否") return QMessageBox::No;
      if (answer == "too late") {
        job->Wait();
        return QMessageBox::Yes;
      }
      QDeadlineTimer patience(30000);
      while (!questionClosed && !patience.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
      }
      return QMessageBox::NoButton;
    });

    QTimer::singleShot(0, &dlg, [&] {
      if (answer != "idle") {
        dlg.OnMerge();
        QVERIFY(dlg.IsMerging());
      }
      if (answer == "ended first") job->Wait();
      leave();
    });
    QSignalSpy lastClosed(qApp, &QGuiApplication::lastWindowClosed);
    // Should the program run on, the test says so rather than hang.
    QTimer::singleShot(60000, &dlg, [] { QCoreApplication::exit(99); });
    const int status = corvane::ui::RunWindow(dlg);
    corvane::disk::SetInjectedFaults(nullptr);

    QCOMPARE(status, 0);
    QCOMPARE(shown, boxes);
    QVERIFY(!dlg.isVisible());
    QVERIFY(!dlg.IsMerging());
    QCOMPARE(lastClosed.count(), 1);  // closed for good, not merely hidden
    if (answer == "是") {
      QCOMPARE(dir.List(), (std::vector<std::string>{"a.wav", "b.wav"}));
    } else if (!fails && answer != "idle") {
      QCOMPARE(QFile(Q(dir / "out.wav")).size(), qint64{44} + 2 * qint64{kInputBytes});
    }
  }
};

QTEST_MAIN(CloseTest)
#include "close_test.moc"
