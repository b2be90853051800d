// Long names in a narrow window: the reason under the list stays whole and
// the names give way; two names that differ only deep inside still read
// differently, in the line and in the rows.
#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QStyleOptionViewItem>
#include <QScreen>
#include <QTableView>
#include <QTest>

#include "list/layer_path.h"
#include "list/merge_list.h"
#include "tests/support/wav_builder.h"
#include "ui/corvane_dlg.h"
#include "ui/distinct_elide.h"
#include "ui/error_texts.h"
#include "ui/file_name_delegate.h"
#include "ui/readiness_text.h"
#include "ui/translations.h"

using corvane::test::Format;
using corvane::test::Pattern;
using corvane::test::TempDir;
using corvane::test::WavBuilder;
using corvane::ui::ElideDistinct;

namespace {

const QString kTake1 = "Interview with the mayor about the new harbour bridge, take 1 (raw, unedited, left mic).wav";
const QString kTake2 = "Interview with the mayor about the new harbour bridge, take 2 (raw, unedited, left mic).wav";

QString Q(const std::string& path) { return corvane::list::FromLayerText(path); }

// The file column's text as the delegate hands it to the style.
class ShownText : public corvane::ui::FileNameDelegate {
 public:
  QString At(const QModelIndex& index, int width) const {
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, width, 20);
    option.fontMetrics = QFontMetrics(QApplication::font());
    initStyleOption(&option, index);
    return option.text;
  }
};

}  // namespace

class FitTest : public QObject {
  Q_OBJECT

 private slots:
  void elidesWhereNamesDiffer_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("others");
    QTest::addColumn<int>("chars");  // the room, in average characters
    QTest::addColumn<QString>("keeps");  // what the cut text still holds; empty: cut in the middle
    QTest::newRow("fits") << "a.wav" << QStringList{"b.wav"} << 40 << "a.wav";
    QTest::newRow("take 1 beside take 2") << kTake1 << QStringList{kTake2} << 40 << "take 1";
    QTest::newRow("take 2 beside take 1") << kTake2 << QStringList{kTake1} << 40 << "take 2";
    QTest::newRow("the most alike of many") << kTake1 << QStringList{"take.wav", kTake2, "Interview.wav"} << 40
                                            << "take 1";
    QTest::newRow("nothing alike") << kTake1 << QStringList{"take.wav"} << 40 << "";
    QTest::newRow("alike only at the start") << kTake1 << QStringList{"Interview with the mayor, notes.wav"} << 40
                                             << "";
  }
  void elidesWhereNamesDiffer() {
    QFETCH(QString, text);
    QFETCH(QStringList, others);
    QFETCH(int, chars);
    QFETCH(QString, keeps);
    const QFontMetrics fm = QFontMetrics(QApplication::font());
    const int width = chars * fm.averageCharWidth();
    const QString cut = ElideDistinct(text, others, fm, width);
    QVERIFY2(fm.horizontalAdvance(cut) <= width, qPrintable(cut));
    if (keeps.isEmpty()) {
      QCOMPARE(cut, fm.elidedText(text, Qt::ElideMiddle, width));
    } else {
      QVERIFY2(cut.contains(keeps), qPrintable(cut));
    }
    if (fm.horizontalAdvance(text) > width) QVERIFY(cut.contains(QChar(0x2026)));
  }

  // The line under the list: the names give way, the reason stays.
  void theReasonStaysWhole() {
    const corvane::ui::Translations chinese{QLocale::c()};
    TempDir dir;
    Format low;
    low.rate = 22050;
    WavBuilder().Fmt(Format{}).Data(Pattern(8)).WriteTo(dir / kTake1.toStdString());
    WavBuilder().Fmt(low).Data(Pattern(8)).WriteTo(dir / kTake2.toStdString());
    corvane::list::MergeList list(&corvane::ui::ReasonText);
    list.AddFiles({Q(dir / kTake1.toStdString()), Q(dir / kTake2.toStdString())});
    const QString whole = corvane::ui::ReadinessText(list);
    QCOMPARE(whole, kTake2 + " 与 " + kTake1 + " 不同：采样率 22050 对 44100");
    const QFontMetrics fm = QFontMetrics(QApplication::font());
    for (int chars : {60, 90, 140}) {
      const int width = chars * fm.averageCharWidth();
      const QString line = corvane::ui::ReadinessText(list, {&fm, width});
      QVERIFY2(fm.horizontalAdvance(line) <= width, qPrintable(line));
      QVERIFY2(line.endsWith(" 不同：采样率 22050 对 44100"), qPrintable(line));
      QVERIFY2(line.contains("take 2") && line.contains("take 1"), qPrintable(line));
    }

    // The window: shown narrow, the line ends in its reason; its tooltip holds it whole.
    corvane::ui::CCorvaneDlg dlg;
    dlg.AddFiles({Q(dir / kTake1.toStdString()), Q(dir / kTake2.toStdString())});
    dlg.resize(500, 300);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    auto* why = dlg.findChild<QLabel*>("readinessReason");
    QTRY_VERIFY2(why->text().endsWith("不同：采样率 22050 对 44100"), qPrintable(why->text()));
    QVERIFY(why->fontMetrics().horizontalAdvance(why->text()) <= why->contentsRect().width());
    QCOMPARE(why->toolTip(), whole);
    // Wider, the names come back.
    dlg.resize(3000, 300);
    QTRY_COMPARE(why->text(), whole);

    // The rows: each keeps the part that tells it from the other.
    auto* view = dlg.findChild<QTableView*>("IDC_FILE_LIST");
    ShownText delegate;
    const QString first = delegate.At(view->model()->index(0, corvane::list::MergeList::kColFile), 300);
    const QString second = delegate.At(view->model()->index(1, corvane::list::MergeList::kColFile), 300);
    QVERIFY2(first.contains("take 1") && second.contains("take 2"), qPrintable(first + " / " + second));
  }

  // On a 1280×800 screen at twice the scale the window fits, frame and all,
  // and the names keep a fair share of the list.
  void theWindowFitsTheScreen() {
    corvane::ui::CCorvaneDlg dlg;
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    const QRect room = dlg.screen()->availableGeometry();
    QVERIFY2(dlg.width() <= room.width() && dlg.height() <= room.height(),
             qPrintable(QString("%1x%2 in %3x%4").arg(dlg.width()).arg(dlg.height()).arg(room.width()).arg(room.height())));
    auto* view = dlg.findChild<QTableView*>("IDC_FILE_LIST");
    QVERIFY(view->columnWidth(corvane::list::MergeList::kColFile) >= dlg.width() / 3);
  }
};

QTEST_MAIN(FitTest)
#include "fit_test.moc"
