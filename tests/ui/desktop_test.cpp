// The list's menu, its keys and drops, the output's "…" button and the About
// box, driven through the window's seams: no real menu loop, file dialog or
// browser.
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QItemSelection>
#include <QStyleFactory>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QTextDocument>
#include <QToolButton>
#include <QUrl>

#include "list/layer_path.h"
#include "list/merge_list.h"
#include "tests/support/wav_builder.h"
#include "ui/about_dlg.h"
#include "ui/corvane_dlg.h"
#include "ui/file_dialogs.h"
#include "ui/file_list_view.h"
#include "ui/focus_style.h"
#include "ui/list_menu.h"

using corvane::test::Format;
using corvane::test::Pattern;
using corvane::test::TempDir;
using corvane::test::WavBuilder;
using corvane::ui::CAboutDlg;
using corvane::ui::CCorvaneDlg;
using corvane::ui::FileListView;
using corvane::ui::ListMenuState;

namespace {

// A path from the file layer as Qt writes it: "/" between names, on Windows too.
QString Q(const std::string& s) { return QDir::fromNativeSeparators(corvane::list::FromLayerText(s)); }
// A path as the window shows it: with backslashes on Windows.
QString Shown(const QString& path) { return QDir::toNativeSeparators(path); }

// What the popup looked like when it was asked to show.
struct ShownMenu {
  QStringList texts;
  QList<bool> enabled;
  QPoint at;
  bool sort_by_time = false;  // the item after the four, on or off
};

class Fixture {
 public:
  Fixture() {
    dlg.SetAsker([](QWidget*, const corvane::ui::Message&) { return QMessageBox::Ok; });
    dlg.SetMenuRunner([this](QMenu& menu, const QPoint& at) -> QAction* {
      ShownMenu shown{{}, {}, at};
      for (QAction* a : menu.actions()) {
        if (a->isSeparator()) continue;
        if (a->objectName() == "ID_SORT_BY_TIME") {
          shown.sort_by_time = a->isEnabled();
          continue;
        }
        shown.texts << a->text();
        shown.enabled << a->isEnabled();
      }
      menus.push_back(shown);
      return choose.isEmpty() ? nullptr : menu.findChild<QAction*>(choose);
    });
    corvane::ui::FileDialogs dialogs;
    dialogs.open = [this](QWidget*, const QString& startDir) {
      openStarts << startDir;
      return toOpen;
    };
    dialogs.save = [this](QWidget*, const QString& start) {
      saveStarts << start;
      return toSave;
    };
    dlg.SetFileDialogs(dialogs);
    dlg.SetModalRunner([this](QDialog& box) {
      auto* about = qobject_cast<CAboutDlg*>(&box);
      QVERIFY(about);
      abouts << about->windowTitle();
    });
    view = dlg.findChild<FileListView*>("IDC_FILE_LIST");
    output = dlg.findChild<QLineEdit*>("IDC_OUTPUT_FILE");
  }

  // Three small files a, b, c, numbered 0, 1, 2; the window shown and active.
  void ThreeRows() {
    dlg.AddFiles({File("a.wav"), File("b.wav"), File("c.wav")});
    Show();
  }
  void Show() {
    dlg.show();
    dlg.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&dlg));
  }
  // A 48 kHz mono piece of one second whose bext puts its first sample `tr`
  // samples after midnight.
  QString TimedFile(const std::string& name, std::uint64_t tr) {
    const std::string path = dir / name;
    WavBuilder()
        .Fmt(Format{1, 1, 48000, 16})
        .Chunk("bext", corvane::test::BextBody({.time_reference = tr}))
        .Data(Pattern(96000))
        .WriteTo(path);
    return Q(path);
  }
  QString File(const std::string& name) {
    const std::string path = dir / name;
    WavBuilder().Fmt(Format{}).Data(Pattern(64, static_cast<unsigned>(name.size()))).WriteTo(path);
    return Q(path);
  }
  // "number:name" of each row, top to bottom.
  QStringList Rows() const {
    QStringList rows;
    auto& model = const_cast<CCorvaneDlg&>(dlg).Model();
    for (int r = 0; r < model.rowCount(); ++r) {
      rows << model.Row(r).number + ":" + model.Row(r).path.section('/', -1);
    }
    return rows;
  }
  QPoint RowCenter(int row) const { return view->visualRect(view->model()->index(row, 1)).center(); }
  QPoint BelowLastRow() const {
    const int last = view->model()->rowCount() - 1;
    return RowCenter(last) + QPoint(0, view->rowHeight(last) * 2);
  }
  // A right press, then the context-menu event the window makes of it.
  void RightClick(const QPoint& pos, bool release = true) {
    QTest::mousePress(view->viewport(), Qt::RightButton, {}, pos);
    QContextMenuEvent click(QContextMenuEvent::Mouse, pos, view->viewport()->mapToGlobal(pos));
    QCoreApplication::sendEvent(view->viewport(), &click);
    if (release) QTest::mouseRelease(view->viewport(), Qt::RightButton, {}, pos);
  }
  // One row selected and current, as a plain click leaves it (selectRow would
  // heed whatever modifier an earlier key press left behind).
  void SelectOnly(int row) {
    view->selectionModel()->setCurrentIndex(view->model()->index(row, 0),
                                            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }
  int SelectedRow() const {
    const auto rows = view->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
  }
  QList<int> SelectedRows() const {
    QList<int> rows;
    for (const QModelIndex& index : view->selectionModel()->selectedRows()) rows << index.row();
    std::sort(rows.begin(), rows.end());
    return rows;
  }

  // Declared before dlg and therefore destroyed after it, so the files are there for as long as
  // the window is.
  TempDir dir;
  CCorvaneDlg dlg;
  // Owned by dlg, like output; both are looked up once in the constructor.
  FileListView* view = nullptr;
  QLineEdit* output = nullptr;
  std::vector<ShownMenu> menus;
  QString choose;  // object name of the item the user picks; empty dismisses
  // toOpen is the next answer of the open dialog; the other three gain one entry per call, so
  // their size tells how often a dialog was asked for.
  QStringList toOpen, openStarts, saveStarts, abouts;
  // Answer of the save dialog; empty stands for cancelled.
  QString toSave;
};

// Each with the key that does the same, after the tab that puts it at the menu's right edge.
const QStringList kMenuTexts{"增加文件 (&A)\tCtrl+O", "删除文件 (&D)\tDel", "上移文件 (&U)\tCtrl+↑",
                             "下移文件 (&D)\tCtrl+↓"};

// Puts the flags in menu order so that they compare directly with ShownMenu::enabled.
QList<bool> AsList(const ListMenuState& s) { return {s.add, s.remove, s.up, s.down}; }

// Sends what a drag over the list and a drop at `pos` deliver, in that order.
Qt::DropAction Drop(QWidget* viewport, const QPoint& pos, QMimeData* mime) {
  // Both actions are on offer, so the action that comes back is the list's own choice: copy for
  // files, move for its rows.
  const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction;
  QDragEnterEvent enter(pos, offered, mime, Qt::LeftButton, {});
  QCoreApplication::sendEvent(viewport, &enter);
  QDragMoveEvent move(pos, offered, mime, Qt::LeftButton, {});
  QCoreApplication::sendEvent(viewport, &move);
  QDropEvent drop(QPointF(pos), offered, mime, Qt::LeftButton, {});
  QCoreApplication::sendEvent(viewport, &drop);
  // Drop owns the mime data: the events merely point to it, so it goes once all three have been
  // handled. Callers pass a heap object and must not touch it afterwards.
  delete mime;
  // An event holds some action even when nobody accepted it, so a refusal is reported as
  // IgnoreAction.
  return drop.isAccepted() ? drop.dropAction() : Qt::IgnoreAction;
}

}  // namespace

class DesktopTest : public QObject {
  Q_OBJECT

 private slots:
  // The pieces of a take, added out of order: the menu sorts them by their
  // time references, and the line under the list tells each seam.
  void sortByRecordingTimeAndTheSeams() {
    Fixture f;
    const std::uint64_t t0 = 3600 * 48000ull;
    f.dlg.AddFiles({f.TimedFile("c.wav", t0 + 96000 + 60000), f.TimedFile("a.wav", t0), f.TimedFile("b.wav", t0 + 48000)});
    f.Show();
    auto* line = f.dlg.findChild<QLabel*>("readinessReason");
    QTRY_VERIFY2(line->text().endsWith("，第 2 个文件与前一个重叠 4.250 秒"), qPrintable(line->text()));
    f.choose = "ID_SORT_BY_TIME";
    f.RightClick(f.RowCenter(0));
    QVERIFY(f.menus.back().sort_by_time);
    QCOMPARE(f.Rows(), (QStringList{"0:a.wav", "1:b.wav", "2:c.wav"}));
    QTRY_VERIFY2(line->text().endsWith("，第 3 个文件前缺 1.250 秒"), qPrintable(line->text()));
    f.dlg.Model().DeleteFile(2);
    QTRY_VERIFY(line->text().endsWith("，首尾相接"));
    // One timed row and an untimed one: nothing to sort by, nothing claimed.
    f.dlg.Model().DeleteFile(1);
    f.dlg.AddFiles({f.File("plain.wav")});
    f.choose.clear();
    f.RightClick(f.RowCenter(0));
    QVERIFY(!f.menus.back().sort_by_time);
  }

  void enabling_data() {
    QTest::addColumn<int>("selItem");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QList<bool>>("expected");  // add, delete, up, down
    QTest::newRow("empty list") << -1 << 0 << QList<bool>{true, false, false, false};
    QTest::newRow("one row, on it") << 0 << 1 << QList<bool>{true, true, false, false};
    QTest::newRow("three rows, on the first") << 0 << 3 << QList<bool>{true, true, false, true};
    QTest::newRow("three rows, on the second") << 1 << 3 << QList<bool>{true, true, true, true};
    QTest::newRow("three rows, on the last") << 2 << 3 << QList<bool>{true, true, true, false};
    QTest::newRow("below the last row") << -1 << 3 << QList<bool>{true, false, false, false};
    QTest::newRow("a row that is gone") << 3 << 3 << QList<bool>{true, false, false, false};
  }
  void enabling() {
    QFETCH(int, selItem);
    QFETCH(int, rows);
    QFETCH(QList<bool>, expected);
    QCOMPARE(AsList(corvane::ui::ListMenuEnabling({selItem}, rows)), expected);
  }

  void rightClickRecordsTheRowAndShowsTheMenuThere_data() {
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("clicked");  // -1: below the last row
    QTest::newRow("empty list") << 0 << -1;
    QTest::newRow("one row") << 1 << 0;
    QTest::newRow("three rows, first") << 3 << 0;
    QTest::newRow("three rows, second") << 3 << 1;
    QTest::newRow("three rows, last") << 3 << 2;
    QTest::newRow("three rows, below the last") << 3 << -1;
  }
  void rightClickRecordsTheRowAndShowsTheMenuThere() {
    QFETCH(int, rows);
    QFETCH(int, clicked);
    Fixture f;
    QStringList files;
    for (int r = 0; r < rows; ++r) files << f.File(std::string(1, char('a' + r)) + ".wav");
    f.dlg.AddFiles(files);
    f.Show();
    QCOMPARE(f.dlg.SelItem(), -1);
    const QPoint pos = clicked >= 0 ? f.RowCenter(clicked) : rows > 0 ? f.BelowLastRow() : QPoint(20, 20);
    f.RightClick(pos);
    QCOMPARE(f.menus.size(), std::size_t{1});
    QCOMPARE(f.dlg.SelItem(), clicked);
    QCOMPARE(f.menus[0].texts, kMenuTexts);
    QCOMPARE(f.menus[0].enabled, AsList(corvane::ui::ListMenuEnabling({clicked}, rows)));
    QCOMPARE(f.menus[0].at, f.view->viewport()->mapToGlobal(pos));
    // Dismissed: nothing changed, and the row stays recorded.
    QCOMPARE(f.Rows().size(), rows);
    QCOMPARE(f.dlg.SelItem(), clicked);
  }

  // An empty list says how to fill it, lets the pointer through to the list
  // beneath, and goes with the first row, to come back with the last one gone.
  void emptyListSaysHowToAddFiles() {
    Fixture f;
    f.Show();
    auto* hint = f.view->viewport()->findChild<QLabel*>("emptyListHint");
    QVERIFY(hint);
    QCOMPARE(hint->text(), QString("右键单击或把文件拖到这里，或按 Ctrl+O 添加文件"));
    QVERIFY(hint->isVisible());
    QVERIFY(f.view->viewport()->rect().contains(hint->geometry()));
    QCOMPARE(f.view->viewport()->childAt(f.view->viewport()->rect().center()), nullptr);
    f.dlg.AddFiles({f.File("a.wav")});
    QVERIFY(!hint->isVisible());
    f.SelectOnly(0);
    f.dlg.OnDeleteFile();
    QVERIFY(hint->isVisible());
  }

  void menuCommands_data() {
    QTest::addColumn<QString>("item");
    QTest::addColumn<int>("clicked");
    QTest::addColumn<QStringList>("rows");
    // The dialog hands over e.wav before d.wav, yet d.wav gets row 3: files chosen together are
    // put in name order.
    QTest::newRow("add") << "ID_ADD_FILES" << 1 << QStringList{"0:a.wav", "1:b.wav", "2:c.wav", "3:d.wav", "4:e.wav"};
    // Deleting does not renumber: c.wav moves up to row 1 and keeps its 2.
    QTest::newRow("delete") << "ID_DELETE_FILE" << 1 << QStringList{"0:a.wav", "2:c.wav"};
    // A move, unlike a delete, leaves the numbers in their places: b.wav takes 0 and a.wav takes
    // 1.
    QTest::newRow("up") << "ID_MOVE_UP" << 1 << QStringList{"0:b.wav", "1:a.wav", "2:c.wav"};
    QTest::newRow("down") << "ID_MOVE_DOWN" << 1 << QStringList{"0:a.wav", "1:c.wav", "2:b.wav"};
    QTest::newRow("up, greyed on the first row") << "ID_MOVE_UP" << 0 << QStringList{"0:a.wav", "1:b.wav", "2:c.wav"};
    QTest::newRow("down, greyed on the last row") << "ID_MOVE_DOWN" << 2 << QStringList{"0:a.wav", "1:b.wav", "2:c.wav"};
    QTest::newRow("delete, greyed below the rows") << "ID_DELETE_FILE" << -1 << QStringList{"0:a.wav", "1:b.wav", "2:c.wav"};
  }
  void menuCommands() {
    QFETCH(QString, item);
    QFETCH(int, clicked);
    QFETCH(QStringList, rows);
    Fixture f;
    f.ThreeRows();
    f.toOpen = {f.File("e.wav"), f.File("d.wav")};
    f.choose = item;
    // choose and toOpen have to be set by now, as the whole command runs within this call.
    f.RightClick(clicked >= 0 ? f.RowCenter(clicked) : f.BelowLastRow());
    QCOMPARE(f.Rows(), rows);
    QCOMPARE(f.dlg.SelItem(), clicked);  // the command leaves the record alone
    QCOMPARE(f.openStarts.size(), item == "ID_ADD_FILES" ? 1 : 0);
    // The dialog is to start in the folder the listed files are in.
    if (item == "ID_ADD_FILES") QCOMPARE(f.openStarts[0], Q(f.dir.path()));
  }

  // Deleting the last of three rows leaves the record at 2 with rows 0 and 1 left. The next click
  // must replace it with 1, and down is greyed because row 1 is now the last.
  void afterADeleteTheNextClickRecordsAnew() {
    Fixture f;
    f.ThreeRows();
    f.choose = "ID_DELETE_FILE";
    f.RightClick(f.RowCenter(2));
    QCOMPARE(f.Rows(), (QStringList{"0:a.wav", "1:b.wav"}));
    f.choose.clear();
    f.RightClick(f.RowCenter(1));
    QCOMPARE(f.dlg.SelItem(), 1);
    QCOMPARE(f.menus.back().enabled, (QList<bool>{true, true, true, false}));
  }

  // A menu opened by key has no clicked row, so the current one has to be recorded in its place.
  void menuFromTheKeyboardIsForTheCurrentRow() {
    Fixture f;
    f.ThreeRows();
    f.view->setFocus();
    f.SelectOnly(1);
    // Shift+F10 is ours; the Menu key reaches the list as the platform's
    // keyboard context-menu event.
    QTest::keyClick(f.view, Qt::Key_F10, Qt::ShiftModifier);
    QCOMPARE(f.menus.size(), std::size_t{1});
    QCOMPARE(f.dlg.SelItem(), 1);
    QCOMPARE(f.menus[0].enabled, (QList<bool>{true, true, true, true}));
    // The exact spot is left open; it must just fall inside the list.
    QVERIFY(f.view->viewport()->rect().contains(f.view->viewport()->mapFromGlobal(f.menus[0].at)));

    f.SelectOnly(2);
    // The event's own position is the view's corner, far from row 2. That SelItem becomes 2 shows
    // that the current row counts here and not the point.
    QContextMenuEvent menuKey(QContextMenuEvent::Keyboard, QPoint(1, 1), f.view->mapToGlobal(QPoint(1, 1)));
    QCoreApplication::sendEvent(f.view, &menuKey);
    QCOMPARE(f.menus.size(), std::size_t{2});
    QCOMPARE(f.dlg.SelItem(), 2);
    QCOMPARE(f.menus[1].enabled, (QList<bool>{true, true, true, false}));
  }

  // Follows a.wav from the top: two presses of Ctrl+Down take it to row 2, a third changes
  // nothing, and Ctrl+Up brings it back to row 1.
  void listKeys() {
    Fixture f;
    f.ThreeRows();
    f.view->setFocus();
    f.SelectOnly(0);
    QTest::keyClick(f.view, Qt::Key_Down, Qt::ControlModifier);
    QTest::keyClick(f.view, Qt::Key_Down, Qt::ControlModifier);
    QCOMPARE(f.Rows(), (QStringList{"0:b.wav", "1:c.wav", "2:a.wav"}));
    QCOMPARE(f.SelectedRow(), 2);  // the selection followed the file
    QTest::keyClick(f.view, Qt::Key_Down, Qt::ControlModifier);  // already last
    QTest::keyClick(f.view, Qt::Key_Up, Qt::ControlModifier);
    QCOMPARE(f.Rows(), (QStringList{"0:b.wav", "1:a.wav", "2:c.wav"}));
    QCOMPARE(f.SelectedRow(), 1);
    // Takes a.wav out of row 1. The selection stays on row 1, which is now c.wav, still numbered
    // 2.
    QTest::keyClick(f.view, Qt::Key_Delete);
    QCOMPARE(f.Rows(), (QStringList{"0:b.wav", "2:c.wav"}));
    QCOMPARE(f.SelectedRow(), 1);
    QCOMPARE(f.dlg.SelItem(), -1);  // keys act on the selection, not on the menu's record

    // In the output field Delete edits the text and leaves the list alone.
    f.output->setText("out.wav");
    f.output->setFocus();
    f.output->setCursorPosition(0);
    // The cursor stands before the "o", so Delete turns "out.wav" into "ut.wav".
    QTest::keyClick(f.output, Qt::Key_Delete);
    QCOMPARE(f.output->text(), QString("ut.wav"));
    QCOMPARE(f.Rows().size(), 2);
    QVERIFY(f.menus.empty());
  }

  // Natural order reads digits as numbers, so take2 comes before take10, and the capital in Take1
  // does not matter.
  void ctrlOAddsFilesInNaturalOrder() {
    Fixture f;
    f.Show();
    f.toOpen = {f.File("take10.wav"), f.File("take2.wav"), f.File("Take1.wav")};
    QTest::keyClick(&f.dlg, Qt::Key_O, Qt::ControlModifier);
    QCOMPARE(f.Rows(), (QStringList{"0:Take1.wav", "1:take2.wav", "2:take10.wav"}));
    f.toOpen.clear();  // cancelled
    QTest::keyClick(&f.dlg, Qt::Key_O, Qt::ControlModifier);
    QCOMPARE(f.Rows().size(), 3);
    // The cancelled dialog was opened too, so there are two calls but still three rows.
    QCOMPARE(f.openStarts.size(), 2);
  }

  // With more rows than the view shows, what is dropped or opened lands in
  // view (a drop where it points, Ctrl+O at the end, scrolled to), selected,
  // the list focused; a file already listed is added again
  // (joining a take twice may be meant) and pointed out in its row and on the
  // line; Delete takes it back.
  void addedRowsAreShownAndTwiceIsPointedOut() {
    Fixture f;
    QStringList takes;
    for (int i = 1; i <= 12; ++i) takes << f.File("take" + std::to_string(i) + ".wav");
    f.dlg.AddFiles(takes);
    f.Show();
    f.output->setFocus();
    const auto shown = [&f](int row) {
      return f.view->viewport()->rect().contains(f.view->visualRect(f.view->model()->index(row, 1)));
    };
    QVERIFY2(!shown(11), "the view must be too short for twelve rows");
    auto* why = f.dlg.findChild<QLabel*>("readinessReason");
    auto drop = [&f](const QStringList& files) {
      auto* mime = new QMimeData;
      QList<QUrl> urls;
      for (const QString& file : files) urls << QUrl::fromLocalFile(file);
      mime->setUrls(urls);
      return Drop(f.view->viewport(), f.RowCenter(0), mime);
    };
    // Dropped below take1's middle: it goes there, not out of sight.
    QCOMPARE(drop({takes[11]}), Qt::CopyAction);
    QCOMPARE(f.Rows().mid(0, 2), (QStringList{"0:take1.wav", "12:take12.wav"}));
    QCOMPARE(f.SelectedRows(), QList<int>{1});
    QVERIFY(shown(1));
    QCOMPARE(QApplication::focusWidget(), f.view);
    QTRY_COMPARE(why->text(), QString("take12.wav 已在列表中（序号 11）"));
    // The copy is marked, not the row it copies.
    QVERIFY(!f.view->model()->index(12, 1).data(corvane::list::MergeList::kDuplicateOfRole).isValid());
    const QModelIndex again = f.view->model()->index(1, 1);
    QVERIFY(again.data(Qt::ToolTipRole).toString().endsWith("\n已在列表中（序号 11）"));
    QTest::keyClick(f.view, Qt::Key_Delete);
    QCOMPARE(f.Rows().size(), 12);
    QTRY_VERIFY(why->text().startsWith("共 12 个文件，"));

    // From the open dialog: all the new rows, the first one in view.
    f.toOpen = {f.File("take13.wav"), f.File("take14.wav")};
    f.view->scrollToTop();
    f.dlg.OnAddFiles();
    QCOMPARE(f.SelectedRows(), (QList<int>{12, 13}));
    QCOMPARE(f.view->currentIndex().row(), 12);
    QVERIFY(shown(12) && shown(13));
    QVERIFY(!shown(0));
  }

  // A GBK name (not UTF-8) from the command line or a drop names its file,
  // as it does for corvane-merge, and a merge takes it; a name that reached
  // the window already undecodable is said to be so, not missing.
  void namesThatAreNotUtf8() {
#ifdef _WIN32
    QSKIP("Windows names are UTF-16: no bytes that are not text");
#else
    Fixture f;
    const QString a = f.File("a.wav");
    const std::string gbk = "\xC4\xE3\xBA\xC3.wav";  // 你好.wav in GBK
    WavBuilder().Fmt(Format{}).Data(Pattern(64, 7)).WriteTo(f.dir / gbk);
    char program[] = "corvane";
    std::string named = f.dir / gbk;
    char* argv[] = {program, named.data()};
    const QStringList arguments = corvane::list::ArgumentPaths(2, argv);
    f.dlg.AddFiles({a, arguments.at(1)});
    f.Show();
    auto* mime = new QMimeData;
    mime->setData("text/uri-list", "file://" + QByteArray::fromStdString(f.dir / gbk).toPercentEncoding("/") + "\r\n");
    QCOMPARE(Drop(f.view->viewport(), f.BelowLastRow(), mime), Qt::CopyAction);
    const auto& model = f.dlg.Model();
    QCOMPARE(model.rowCount(), 3);
    for (int row : {1, 2}) {
      QVERIFY2(model.Row(row).facts.has_value(), qPrintable(model.ReadError(row)));
      QCOMPARE(model.index(row, 1).data().toString(), Q(f.dir.path()) + "/\uFFFD\uFFFD\uFFFD\uFFFD.wav");
    }
    f.output->setText(Q(f.dir / "out.wav"));
    f.dlg.OnMerge();
    QTRY_VERIFY(!f.dlg.IsMerging());
    QCOMPARE(corvane::test::ReadAll(f.dir / "out.wav").size(), std::size_t{44 + 3 * 64});

    // The same name as a dialog that lists names as text would hand it over.
    f.dlg.AddFiles({Q(f.dir.path()) + "/\uFFFD\uFFFD\uFFFD\uFFFD.wav"});
    QCOMPARE(model.ReadError(3), QString("无法打开：文件名中有无法解码的字符，按此名称找不到文件"));
    QCOMPARE(model.Row(3).read_error->why, corvane::wav::Reason::kNameNotDecodable);
#endif
  }

  // Back in the window after changing a file elsewhere: its row, the line
  // and 合并 say what the file holds now, before anything is pressed.
  void comingBackToTheWindowRereadsChangedRows() {
    Fixture f;
    f.dlg.AddFiles({f.File("a.wav"), f.File("b.wav")});
    f.Show();
    auto* why = f.dlg.findChild<QLabel*>("readinessReason");
    auto* merge = f.dlg.findChild<QPushButton*>("IDOK");
    QTRY_VERIFY(merge->isEnabled());
    QWidget elsewhere;
    elsewhere.show();
    elsewhere.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&elsewhere));
    Format low;
    low.rate = 22050;
    WavBuilder().Fmt(low).Data(Pattern(100, 3)).WriteTo(f.dir / "b.wav");
    f.dlg.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&f.dlg));
    QTRY_COMPARE(why->text(), QString("b.wav 与 a.wav 不同：采样率 22050 对 44100"));
    QVERIFY(!merge->isEnabled());
    QCOMPARE(f.view->model()->index(1, corvane::list::MergeList::kColRate).data().toString(), QString("22050"));
  }

  // The open dialog starts in the folder of the last file added in this run,
  // by any way, else in the home folder: never the program's own.
  void openDialogStartsWhereTheLastFileCameFrom() {
    Fixture f;
    f.Show();
    QVERIFY(QDir().mkpath(Q(f.dir / "dropped")) && QDir().mkpath(Q(f.dir / "opened")));
    f.dlg.OnAddFiles();
    f.dlg.AddFiles({f.File("a.wav")});
    f.dlg.OnAddFiles();
    auto* mime = new QMimeData;
    mime->setUrls({QUrl::fromLocalFile(f.File("dropped/b.wav"))});
    Drop(f.view->viewport(), f.RowCenter(0), mime);
    f.toOpen = {f.File("opened/c.wav")};
    f.dlg.OnAddFiles();
    // The list emptied, the run still knows.
    for (int row = f.dlg.Model().rowCount() - 1; row >= 0; --row) f.dlg.Model().DeleteFile(row);
    f.dlg.OnAddFiles();
    QCOMPARE(f.openStarts, (QStringList{QDir::homePath(), Q(f.dir.path()), Q(f.dir / "dropped"), Q(f.dir / "opened")}));
  }

  // Files added together (the open dialog, one drop) come in a file manager's
  // order and after the rows there; the command line's keep the order given.
  void filesAddedTogetherComeInNaturalOrder_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<QStringList>("rows");
    // Plain text order would put take10 before take2. a.wav was there first and keeps row 0.
    const QStringList natural{"0:a.wav", "1:take1.wav", "2:take2.wav", "3:take10.wav"};
    QTest::newRow("open dialog") << "open" << natural;
    QTest::newRow("one drop") << "drop" << natural;
    QTest::newRow("command line") << "command line" << QStringList{"0:a.wav", "1:take10.wav", "2:take2.wav", "3:take1.wav"};
  }
  void filesAddedTogetherComeInNaturalOrder() {
    QFETCH(QString, how);
    QFETCH(QStringList, rows);
    Fixture f;
    f.dlg.AddFiles({f.File("a.wav")});
    f.Show();
    const QStringList files{f.File("take10.wav"), f.File("take2.wav"), f.File("take1.wav")};
    if (how == "open") {
      f.toOpen = files;
      // Calls the command itself; ctrlOAddsFilesInNaturalOrder covers the key that leads to it.
      f.dlg.OnAddFiles();
    } else if (how == "drop") {
      auto* mime = new QMimeData;
      QList<QUrl> urls;
      for (const QString& file : files) urls << QUrl::fromLocalFile(file);
      mime->setUrls(urls);
      // Row 0 is only where the pointer is: files dropped there still go after the existing rows.
      QCOMPARE(Drop(f.view->viewport(), f.RowCenter(0), mime), Qt::CopyAction);
    } else {
      f.dlg.AddFiles(files);
    }
    QCOMPARE(f.Rows(), rows);
  }

  void droppedFilesAreAddedInOrder() {
    Fixture f;
    f.ThreeRows();
    const QString y = f.File("y.wav"), x = f.File("x.wav");
    QDir(Q(f.dir.path())).mkdir("folder.wav");
    auto* mime = new QMimeData;
    mime->setUrls({QUrl::fromLocalFile(y), QUrl("https://example.org/remote.wav"),
                   QUrl::fromLocalFile(Q(f.dir / "folder.wav")), QUrl::fromLocalFile(x)});
    // Copied in, never moved: the file manager keeps its files.
    QCOMPARE(Drop(f.view->viewport(), f.RowCenter(0), mime), Qt::CopyAction);
    // Into the gap below a's middle, in name order; a folder gets a row and
    // its reason, as from the command line or Ctrl+O.
    QCOMPARE(f.Rows(), (QStringList{"0:a.wav", "3:folder.wav", "4:x.wav", "5:y.wav", "1:b.wav", "2:c.wav"}));
    QCOMPARE(f.SelectedRows(), (QList<int>{1, 2, 3}));
  }

  // Dragged rows (the selection, when the row pressed is in it, as Ctrl+Up
  // takes it) go into the gap the drop points at, in their own order; the
  // numbers stay in place, and the rows stay the selection.
  void droppedRowsMoveAsTheMovesDo_data() {
    QTest::addColumn<QList<int>>("dragged");
    QTest::addColumn<int>("onto");    // -1: below the last row
    QTest::addColumn<int>("offset");  // pixels from the row's middle
    QTest::addColumn<QString>("order");
    QTest::newRow("a onto e, lower half") << QList<int>{0} << 4 << 4 << "bcdea";
    QTest::newRow("a onto e, upper half") << QList<int>{0} << 4 << -4 << "bcdae";
    QTest::newRow("e onto a, upper half") << QList<int>{4} << 0 << -4 << "eabcd";
    QTest::newRow("b below the rows") << QList<int>{1} << -1 << 0 << "acdeb";
    QTest::newRow("c onto itself") << QList<int>{2} << 2 << 4 << "abcde";
    QTest::newRow("c just below itself") << QList<int>{2} << 3 << -4 << "abcde";
    QTest::newRow("b and d onto e, lower half") << QList<int>{1, 3} << 4 << 4 << "acebd";
    QTest::newRow("b and d onto a, upper half") << QList<int>{1, 3} << 0 << -4 << "bdace";
    QTest::newRow("b and d into the gap between them") << QList<int>{1, 3} << 2 << -4 << "abdce";
    QTest::newRow("a, b and e below the rows") << QList<int>{0, 1, 4} << -1 << 0 << "cdabe";
  }
  void droppedRowsMoveAsTheMovesDo() {
    QFETCH(QList<int>, dragged);
    QFETCH(int, onto);
    QFETCH(int, offset);
    QFETCH(QString, order);
    Fixture f;
    QStringList files;
    for (QChar letter : QString("abcde")) files << f.File(QString(letter).toStdString() + ".wav");
    f.dlg.AddFiles(files);
    f.Show();
    QItemSelection chosen;
    for (int row : dragged) chosen.select(f.view->model()->index(row, 0), f.view->model()->index(row, 0));
    f.view->selectionModel()->select(chosen, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // A press on one of them keeps them all selected: it may start a drag.
    QTest::mousePress(f.view->viewport(), Qt::LeftButton, {}, f.RowCenter(dragged.last()));
    QCOMPARE(f.SelectedRows(), dragged);
    const QPoint pos = onto >= 0 ? f.RowCenter(onto) + QPoint(0, offset) : f.BelowLastRow();
    QCOMPARE(Drop(f.view->viewport(), pos, f.view->RowDragData(dragged)), Qt::MoveAction);
    QString now;
    for (const QString& row : f.Rows()) now += row.section(':', 1).at(0);
    QCOMPARE(now, order);
    QCOMPARE(f.Rows().first().section(':', 0, 0), QString("0"));
    QCOMPARE(f.Rows().last().section(':', 0, 0), QString("4"));
    QList<int> landed;
    for (int row : dragged) landed << int(order.indexOf(QChar('a' + row)));
    QCOMPARE(f.SelectedRows(), landed);
    QCOMPARE(f.view->currentIndex().row(), landed.last());
  }

  // A press on a row of a larger selection that starts no drag is a click:
  // that row alone is selected.
  void clickInASelectionSelectsTheRowAlone() {
    Fixture f;
    f.ThreeRows();
    f.view->selectAll();
    QTest::mouseClick(f.view->viewport(), Qt::LeftButton, {}, f.RowCenter(1));
    QCOMPARE(f.SelectedRows(), QList<int>{1});
    QCOMPARE(f.view->currentIndex().row(), 1);
  }

  void rowsFromAnotherListAreRefused() {
    Fixture f;
    f.ThreeRows();
    FileListView other;
    other.setModel(f.view->model());
    QCOMPARE(Drop(f.view->viewport(), f.RowCenter(2), other.RowDragData({0})), Qt::IgnoreAction);
    QCOMPARE(f.Rows(), (QStringList{"0:a.wav", "1:b.wav", "2:c.wav"}));
  }

  void browseButtonFillsTheOutput_data() {
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("field");
    QTest::newRow("no extension") << "/music/out" << "/music/out.wav";
    QTest::newRow("wav in capitals") << "/music/out.WAV" << "/music/out.WAV";
    QTest::newRow("another extension") << "/music/out.bwf" << "/music/out.bwf";
    QTest::newRow("dot only in the folder") << "/music/v1.2/out" << "/music/v1.2/out.wav";
    QTest::newRow("hidden name") << "/music/.take" << "/music/.take.wav";
    QTest::newRow("cancelled") << "" << "typed.wav";
  }
  void browseButtonFillsTheOutput() {
    QFETCH(QString, chosen);
    QFETCH(QString, field);
    Fixture f;
    f.output->setText("typed.wav");
    f.toSave = chosen;
    auto* browse = f.dlg.findChild<QToolButton*>("IDC_BROWSE_OUTPUT");
    QVERIFY(browse);
    QCOMPARE(browse->text(), QString("…"));
    browse->click();
    QCOMPARE(f.saveStarts, QStringList{"typed.wav"});
    QCOMPARE(f.output->text(), Shown(field));
  }

  void fileDialogsFilterWavInAnyCase() {
    TempDir dir;
    for (const char* name : {"a.wav", "B.WAV", "c.Wav", "notes.txt", "take"}) {
      corvane::test::WriteFile(dir / name, Pattern(4));
    }
    for (bool save : {false, true}) {
      auto dialog = save ? corvane::ui::MakeSaveDialog(nullptr, Q(dir.path()))
                         : corvane::ui::MakeOpenDialog(nullptr, Q(dir.path()));
      QCOMPARE(dialog->nameFilters(), (QStringList{"WAV 文件 (*.wav)", "所有(*.*)"}));
      if (!save) QCOMPARE(dialog->fileMode(), QFileDialog::ExistingFiles);
      auto* model = dialog->findChild<QFileSystemModel*>();
      QVERIFY(model);
      const QModelIndex root = model->index(Q(dir.path()));
      QTRY_COMPARE(model->rowCount(root), 3);  // the three spellings of .wav
      dialog->selectNameFilter("所有(*.*)");
      emit dialog->filterSelected("所有(*.*)");
      QTRY_COMPARE(model->rowCount(root), 5);  // every file, a name without a dot too
    }
  }

  // Names typed into the open dialog's field, Enter pressed: every one of
  // them is chosen, quoted or not, whatever the filter shows.
  void typedNamesAreAllChosen_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("chosen");
    QTest::newRow("three quoted") << R"("a.wav" "b.wav" "mono.wav")" << QStringList{"a.wav", "b.wav", "mono.wav"};
    QTest::newRow("in another order") << R"("mono.wav" "a.wav")" << QStringList{"a.wav", "mono.wav"};
    QTest::newRow("a name with a space") << R"("take 1.wav" "b.wav")" << QStringList{"b.wav", "take 1.wav"};
    QTest::newRow("one, bare") << "b.wav" << QStringList{"b.wav"};
  }
  void typedNamesAreAllChosen() {
    QFETCH(QString, typed);
    QFETCH(QStringList, chosen);
    TempDir dir;
    for (const char* name : {"a.wav", "b.wav", "mono.wav", "take 1.wav", "notes.txt"}) {
      corvane::test::WriteFile(dir / name, Pattern(4));
    }
    auto dialog = corvane::ui::MakeOpenDialog(nullptr, Q(dir.path()));
    auto* model = dialog->findChild<QFileSystemModel*>();
    QTRY_COMPARE(model->rowCount(model->index(Q(dir.path()))), 4);
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    auto* field = dialog->findChild<QLineEdit*>("fileNameEdit");
    QVERIFY(field);
    field->setFocus();
    // Typed key by key: the dialog selects as it goes, and that was where names were lost.
    QTest::keyClicks(field, typed);
    QTest::keyClick(field, Qt::Key_Return);
    QCOMPARE(dialog->result(), int(QDialog::Accepted));
    QStringList got;
    for (const QString& path : dialog->selectedFiles()) got << QFileInfo(path).fileName();
    got.sort();
    QCOMPARE(got, chosen);
  }

  void aboutBoxTexts() {
    // The second argument is what opens a link; this one does nothing, so no browser starts.
    CAboutDlg box(nullptr, [](const QUrl&) {});
    QCOMPARE(box.windowTitle(), QString("关于Corvane"));
    QCOMPARE(corvane::ui::HomePage(), QString(CORVANE_HOME_PAGE));
    auto* icon = box.findChild<QLabel*>("IDR_MAINFRAME");
    QVERIFY(icon && !icon->pixmap().isNull());
    QCOMPARE(box.findChild<QLabel*>("aboutName")->text(), QString("Corvane，1.0 版"));
    auto* link = box.findChild<QLabel*>("IDC_HOMEPAGE_LINK");
    // The label's text is rich text; the document strips the markup and leaves what a reader sees.
    QTextDocument doc;
    doc.setHtml(link->text());
    QCOMPARE(doc.toPlainText(), "最新版：" + corvane::ui::HomePage());
    auto* ok = box.findChild<QPushButton*>("IDOK");
    QCOMPARE(ok->text(), QString("确定"));
    // The default button is the one Enter presses.
    QVERIFY(ok->isDefault());
  }

  void linkClickOpensTheHomePageEachTime() {
    QList<QUrl> opened;
    CAboutDlg box(nullptr, [&opened](const QUrl& url) { opened << url; });
    box.show();
    // The label needs its final size before a click point can be worked out from it.
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    auto* link = box.findChild<QLabel*>("IDC_HOMEPAGE_LINK");
    const QFontMetrics fm(link->font());
    // The middle of the address: with a prefix 50 pixels wide and an address of 120, x is 50 + 60
    // = 110.
    const QPoint onLink(fm.horizontalAdvance("最新版：") + fm.horizontalAdvance(corvane::ui::HomePage()) / 2,
                        link->height() / 2);
    QTest::mouseClick(link, Qt::LeftButton, {}, onLink);
    QCOMPARE(opened, QList<QUrl>{QUrl(corvane::ui::HomePage())});
    QVERIFY(box.isVisible());
    // A second click must work like the first, and the box must stay open through both.
    QTest::mouseClick(link, Qt::LeftButton, {}, onLink);
    QCOMPARE(opened.size(), 2);
    QCOMPARE(opened[1], QUrl(corvane::ui::HomePage()));
    QVERIFY(box.isVisible());
    QTest::mouseClick(link, Qt::LeftButton, {}, QPoint(2, link->height() / 2));  // on "最新版："
    QCOMPARE(opened.size(), 2);
  }

  // Only the button accepts; Esc and the close box both reject.
  void aboutBoxCloses_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("result");
    QTest::newRow("确定") << "ok" << int(QDialog::Accepted);
    QTest::newRow("Esc") << "esc" << int(QDialog::Rejected);
    QTest::newRow("close box") << "close" << int(QDialog::Rejected);
  }
  void aboutBoxCloses() {
    QFETCH(QString, how);
    QFETCH(int, result);
    // Closing must not open the home page, so a call to the opener fails the test.
    CAboutDlg box(nullptr, [](const QUrl&) { QFAIL("nothing is opened"); });
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    if (how == "ok") box.findChild<QPushButton*>("IDOK")->click();
    if (how == "esc") QTest::keyClick(&box, Qt::Key_Escape);
    if (how == "close") box.close();
    QVERIFY(!box.isVisible());
    QCOMPARE(box.result(), result);
  }

  // Both ways lead through the modal runner, which notes the title and returns, so two equal
  // titles mean that each opened the box once.
  void aboutOpensFromTheButtonAndF1() {
    Fixture f;
    f.ThreeRows();
    f.output->setText("out.wav");
    f.dlg.findChild<QPushButton*>("IDC_ABOUT")->click();
    QTest::keyClick(&f.dlg, Qt::Key_F1);
    QCOMPARE(f.abouts, (QStringList{"关于Corvane", "关于Corvane"}));
    QCOMPARE(f.Rows(), (QStringList{"0:a.wav", "1:b.wav", "2:c.wav"}));
    QCOMPARE(f.output->text(), QString("out.wav"));
    QVERIFY(f.dlg.isVisible());
  }

  // Rows b and d of a..e selected, the focus on one of them: the keys and the
  // menu move them together, keep them selected and the focus on its file,
  // and a block at the edge stays whole. A right-click outside the selection
  // makes that row the selection first.
  void selectedRowsMoveTogether_data() {
    QTest::addColumn<QList<int>>("selected");
    QTest::addColumn<int>("focus");
    QTest::addColumn<QString>("how");  // "Ctrl+Up", "Ctrl+Down", or a menu item right-clicked on row N: "ID_MOVE_UP@N"
    QTest::addColumn<QString>("order");
    QTest::addColumn<QList<int>>("selectedAfter");
    QTest::addColumn<int>("focusAfter");
    // Each selected row trades places with the one above: b passes a and d passes c, so abcde
    // becomes badce with the pair in rows 0 and 2. The focus goes with d from 3 to 2.
    QTest::newRow("Ctrl+Up") << QList<int>{1, 3} << 3 << "Ctrl+Up" << "badce" << QList<int>{0, 2} << 2;
    QTest::newRow("Ctrl+Down") << QList<int>{1, 3} << 1 << "Ctrl+Down" << "acbed" << QList<int>{2, 4} << 2;
    // b could pass a, but that would turn the block around; with its top row stuck, the block
    // stays as it is.
    QTest::newRow("Ctrl+Up, block at the top") << QList<int>{0, 1} << 1 << "Ctrl+Up" << "abcde" << QList<int>{0, 1} << 1;
    QTest::newRow("Ctrl+Down, block at the bottom") << QList<int>{3, 4} << 3 << "Ctrl+Down" << "abcde" << QList<int>{3, 4} << 3;
    // Only rows touching the edge are held: a stays in row 0 while d passes c.
    QTest::newRow("Ctrl+Up, top row stays, d moves") << QList<int>{0, 3} << 3 << "Ctrl+Up" << "abdce" << QList<int>{0, 2} << 2;
    // The right-click moves the focus to the row clicked, as a left one would.
    QTest::newRow("menu 上移文件 on a selected row") << QList<int>{1, 3} << 3 << "ID_MOVE_UP@1" << "badce" << QList<int>{0, 2} << 0;
    QTest::newRow("menu 下移文件 on a selected row") << QList<int>{1, 3} << 3 << "ID_MOVE_DOWN@3" << "acbed" << QList<int>{2, 4} << 4;
    // Deleting b and d leaves one row selected: row 1, where the first of them was.
    QTest::newRow("menu 删除文件 on a selected row") << QList<int>{1, 3} << 3 << "ID_DELETE_FILE@3" << "ace" << QList<int>{1} << 1;
    // Row 2 is outside the selection, so c alone becomes the selection and moves; b and d are not
    // carried along.
    QTest::newRow("menu 上移文件 on an unselected row") << QList<int>{1, 3} << 3 << "ID_MOVE_UP@2" << "acbde" << QList<int>{1} << 1;
    // e was the last row, so the selection falls to the new last one, 3.
    QTest::newRow("menu 删除文件 on an unselected row") << QList<int>{1, 3} << 3 << "ID_DELETE_FILE@4" << "abcd" << QList<int>{3} << 3;
  }
  void selectedRowsMoveTogether() {
    QFETCH(QList<int>, selected);
    QFETCH(int, focus);
    QFETCH(QString, how);
    QFETCH(QString, order);
    QFETCH(QList<int>, selectedAfter);
    QFETCH(int, focusAfter);
    Fixture f;
    QStringList files;
    for (QChar letter : QString("abcde")) files << f.File(QString(letter).toStdString() + ".wav");
    f.dlg.AddFiles(files);
    f.Show();
    f.view->setFocus();
    // A click on the focus row, then Ctrl+clicks on the others, as a user selects.
    QTest::mouseClick(f.view->viewport(), Qt::LeftButton, {}, f.RowCenter(selected.first()));
    for (int row : selected.mid(1)) QTest::mouseClick(f.view->viewport(), Qt::LeftButton, Qt::ControlModifier, f.RowCenter(row));
    // The last Ctrl+click left the focus on the last selected row. NoUpdate moves it to the wanted
    // row without touching the selection.
    f.view->selectionModel()->setCurrentIndex(f.view->model()->index(focus, 1), QItemSelectionModel::NoUpdate);
    QCOMPARE(f.SelectedRows(), selected);

    if (how.startsWith("Ctrl")) {
      QTest::keyClick(f.view, how.endsWith("Up") ? Qt::Key_Up : Qt::Key_Down, Qt::ControlModifier);
    } else {
      // "ID_MOVE_UP@1" splits into the item to pick, ID_MOVE_UP, and the row to right-click, 1.
      f.choose = how.section('@', 0, 0);
      // The release goes to the menu, which has the mouse by then.
      f.RightClick(f.RowCenter(how.section('@', 1).toInt()), false);
      QCOMPARE(f.menus.size(), std::size_t{1});
    }
    QString now;
    // Keeps the first letter of each name: "0:b.wav" adds "b".
    for (const QString& row : f.Rows()) now += row.section(':', 1).at(0);
    QCOMPARE(now, order);
    QCOMPARE(f.SelectedRows(), selectedAfter);
    QCOMPARE(f.view->currentIndex().row(), focusAfter);
    // The list must keep the keyboard focus, or the next key would go elsewhere.
    QCOMPARE(QApplication::focusWidget(), f.view);
  }

  // The menu's items for the selection it acts on.
  void menuEnablingForASelection_data() {
    QTest::addColumn<QList<int>>("selected");
    QTest::addColumn<int>("clicked");
    QTest::addColumn<QList<bool>>("expected");  // add, delete, up, down
    QTest::newRow("b and d") << QList<int>{1, 3} << 3 << QList<bool>{true, true, true, true};
    QTest::newRow("a block at the top") << QList<int>{0, 1} << 1 << QList<bool>{true, true, false, true};
    QTest::newRow("a block at the bottom") << QList<int>{3, 4} << 4 << QList<bool>{true, true, true, false};
    // With every row selected there is nowhere to move, so up and down are both greyed.
    QTest::newRow("every row") << QList<int>{0, 1, 2, 3, 4} << 2 << QList<bool>{true, true, false, false};
    // a cannot go up but e can, and e cannot go down but a can; one movable row is enough to
    // enable an item.
    QTest::newRow("top and bottom rows") << QList<int>{0, 4} << 0 << QList<bool>{true, true, true, true};
    // The click makes row 4 the whole selection, so the flags are those of a single last row and
    // not of the block at the top.
    QTest::newRow("outside the selection, the last row") << QList<int>{0, 1} << 4 << QList<bool>{true, true, true, false};
  }
  void menuEnablingForASelection() {
    QFETCH(QList<int>, selected);
    QFETCH(int, clicked);
    QFETCH(QList<bool>, expected);
    Fixture f;
    QStringList files;
    for (QChar letter : QString("abcde")) files << f.File(QString(letter).toStdString() + ".wav");
    f.dlg.AddFiles(files);
    f.Show();
    QItemSelection chosen;
    // One cell per row is enough, since the Rows flag in the select call widens it.
    for (int row : selected) chosen.select(f.view->model()->index(row, 0), f.view->model()->index(row, 0));
    f.view->selectionModel()->select(chosen, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    f.RightClick(f.RowCenter(clicked));
    QCOMPARE(f.menus.back().enabled, expected);
  }

  // Two takes deep in the same folder, told apart at a glance: one line per
  // row, cut in the middle, so the ends (the file names) differ on screen.
  void longPathsAreToldApart() {
    Fixture f;
    const std::string deep = "recordings-2026/the-spring-concert-series/second-evening-with-the-orchestra";
    QVERIFY(QDir().mkpath(Q(f.dir / deep)));
    f.dlg.AddFiles({f.File(deep + "/take-07-final-mix-A.wav"), f.File(deep + "/take-07-final-mix-B.wav")});
    f.Show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.dlg));
    const QFontMetrics fm(f.view->font());
    const auto path = [&](int row) { return f.view->model()->index(row, 1); };
    QVERIFY2(fm.horizontalAdvance(path(0).data().toString()) > f.view->columnWidth(1), "the paths must not fit");
    QVERIFY2(f.view->rowHeight(0) < 2 * fm.lineSpacing(), "one line per row");
    const QImage a = f.view->viewport()->grab(f.view->visualRect(path(0))).toImage();
    const QImage b = f.view->viewport()->grab(f.view->visualRect(path(1))).toImage();
    // Cut at the end, or wrapped, the two would look the same.
    QVERIFY(a != b);
    QCOMPARE(path(1).data(Qt::ToolTipRole).toString(), Shown(Q(f.dir / deep) + "/take-07-final-mix-B.wav"));
  }

  // A folder dropped in gets a row that says it is a folder, whatever its name ends in.
  void droppedFolderIsCalledAFolder_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("no .wav") << "takes";
    QTest::newRow(".wav") << "takes.wav";
    QTest::newRow(".WAV") << "takes.WAV";
  }
  void droppedFolderIsCalledAFolder() {
    QFETCH(QString, name);
    Fixture f;
    f.dlg.AddFiles({f.File("a.wav")});
    f.Show();
    const QString folder = Q(f.dir.path()) + "/" + name;
    QVERIFY(QDir().mkdir(folder));
    auto* mime = new QMimeData;
    mime->setUrls({QUrl::fromLocalFile(folder)});
    QCOMPARE(Drop(f.view->viewport(), f.RowCenter(0), mime), Qt::CopyAction);
    QCOMPARE(f.dlg.findChild<QLabel*>("readinessReason")->text(), name + " 无法读取：是一个文件夹，不是文件");
    QCOMPARE(f.view->model()->index(1, 1).data(Qt::ToolTipRole).toString(), Shown(folder) + "\n是一个文件夹，不是文件");
  }

  // Fusion outlines the default button and the focused one alike; the window's
  // style tells them apart.
  void focusedButtonIsToldFromTheDefault() {
    // setStyle does not take ownership, so the style has to outlive the buttons; they are gone
    // when look returns.
    corvane::ui::FocusFrameStyle style(QStyleFactory::create("Fusion"));
    // Draws the same button in a fresh dialog for the given state, so two images differ only by
    // what the style makes of default and focus.
    const auto look = [&style](bool isDefault, bool focused) {
      QDialog box;
      auto* button = new QPushButton("确定", &box);
      auto* other = new QPushButton("退出", &box);
      for (auto* b : {button, other}) {
        b->setStyle(&style);
        // An auto-default button becomes the default when it gets the focus, which would mix up
        // the two states compared here.
        b->setAutoDefault(false);
      }
      button->setDefault(isDefault);
      box.show();
      // QVERIFY cannot be used in a lambda that returns a value, so a null image reports the
      // failure and is checked for below.
      if (!QTest::qWaitForWindowActive(&box)) return QImage();
      (focused ? button : other)->setFocus(Qt::TabFocusReason);
      box.setAttribute(Qt::WA_KeyboardFocusChange);  // as after Tab
      return button->grab().toImage();
    };
    const QImage asDefault = look(true, false);
    const QImage asFocused = look(false, true);
    QVERIFY(!asDefault.isNull() && !asFocused.isNull());
    QVERIFY(asDefault != asFocused);
    // A focused button must also differ from a plain one, or the focus could not be seen at all.
    QVERIFY(look(false, false) != asFocused);
  }

  // The link sits just under the icon, with no empty band between; the box
  // keeps its size.
  void aboutLinkSitsUnderTheIcon() {
    CAboutDlg box(nullptr, [](const QUrl&) {});
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    auto* icon = box.findChild<QLabel*>("IDR_MAINFRAME");
    auto* link = box.findChild<QLabel*>("IDC_HOMEPAGE_LINK");
    // QRect::bottom() is top + height - 1, so widgets that touch give 1: an icon at 10 with height
    // 32 ends at 41, and the link starts at 42. The gap may be at most one line of the link's
    // text.
    const int gap = link->geometry().top() - icon->geometry().bottom();
    QVERIFY2(gap >= 0 && gap <= link->fontMetrics().height(), qPrintable(QString::number(gap)));
    // Equal limits mean that the box cannot be resized.
    QCOMPARE(box.minimumSize(), box.maximumSize());
  }
};

// Supplies main with a QApplication and runs the slots. The class is declared in a .cpp file, so
// the moc output has to be included below it.
QTEST_MAIN(DesktopTest)
#include "desktop_test.moc"
