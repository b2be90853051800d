// The window's language: English under an English locale, the Chinese texts
// under every other (the C locale included), Qt's own buttons and file dialog
// alike; and the reasons it shows, picked by value.
#include <unistd.h>

#include <QDateTime>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileSystemModel>
#include <QClipboard>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTreeView>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <cerrno>

#include "list/layer_path.h"
#include "list/merge_list.h"
#include "tests/support/wav_builder.h"
#include "tests/support/mounted_fs.h"
#include "ui/corvane_dlg.h"
#include "ui/error_texts.h"
#include "ui/file_dialogs.h"
#include "ui/merge_job.h"
#include "ui/message_asker.h"
#include "ui/readiness_text.h"
#include "ui/translations.h"
#include "ui/merge_job.h"
#include "ui/warning_texts.h"
#include "tests/ui/warned_inputs.h"

using corvane::test::Format;
using corvane::test::Pattern;
using corvane::test::TempDir;
using corvane::test::WavBuilder;
using corvane::ui::CCorvaneDlg;
using corvane::ui::Translations;
using corvane::wav::ErrorDetail;
using corvane::wav::MakeError;
using corvane::wav::Warning;
using corvane::wav::Reason;
using corvane::wav::WarningWhy;
using corvane::wav::Failure;

namespace {

// A path from the file layer as Qt writes it: "/" between names, on Windows too.
QString Q(const std::string& s) { return QDir::fromNativeSeparators(corvane::list::FromLayerText(s)); }
// A path as the window shows it: with backslashes on Windows.
QString Shown(const QString& path) { return QDir::toNativeSeparators(path); }

QString Header(CCorvaneDlg& dlg, int column) {
  return dlg.findChild<QTableView*>("IDC_FILE_LIST")->model()->headerData(column, Qt::Horizontal).toString();
}

bool HasChinese(const QString& s) {
  for (QChar c : s) {
    if (c.unicode() >= 0x3000) return true;
  }
  return false;
}

QString Button(QMessageBox& box, QMessageBox::StandardButton which) { return box.button(which)->text(); }

}  // namespace

class LanguageTest : public QObject {
  Q_OBJECT

 private slots:
  void windowSpeaksItsLocale_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QStringList>("texts");
    // 合并, 退出, column 1, 请输入正常文件, Qt's Yes and No, the file dialog's Open, a reason.
    const QStringList chinese = {"合并", "退出", "声音文件文件", "请输入正常文件", "是(&Y)", "否(&N)",
                                 "打开(&O)", "是一个文件夹，不是文件"};
    const QStringList english = {"Merge", "Exit", "Sound file", "Please enter a valid file", "&Yes", "&No",
                                 "&Open", "is a folder, not a file"};
    QTest::newRow("C") << "C" << chinese;
    QTest::newRow("zh_CN") << "zh_CN" << chinese;
    QTest::newRow("de_DE") << "de_DE" << chinese;
    QTest::newRow("ja_JP") << "ja_JP" << chinese;
    QTest::newRow("en_US") << "en_US" << english;
    QTest::newRow("en_GB") << "en_GB" << english;
  }
  void windowSpeaksItsLocale() {
    QFETCH(QString, locale);
    QFETCH(QStringList, texts);
    // Every text below is one a missing translation file would leave in the other language.
    const Translations language{QLocale(locale)};

    CCorvaneDlg dlg;
    QStringList asked;
    dlg.SetAsker([&asked](QWidget*, const corvane::ui::Message& m) {
      asked << m.text;
      return QMessageBox::Ok;
    });
    QMessageBox box(QMessageBox::NoIcon, "t", "t", QMessageBox::Yes | QMessageBox::No);
    auto open = corvane::ui::MakeOpenDialog(nullptr, {});
    auto* accept = open->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Open);
    QVERIFY(accept);
    dlg.AddFiles({Q("/x/a.wav"), Q("/x/b.wav")});
    dlg.Model().AddFiles({Q("/x/b.wav")});
    dlg.OnMerge();  // no output typed

    const Failure folder = MakeError(Reason::kIsFolder, "/x");
    const QStringList seen = {dlg.findChild<QPushButton*>("IDOK")->text(),
                              dlg.findChild<QPushButton*>("IDCANCEL")->text(),
                              Header(dlg, corvane::list::MergeList::kColFile),
                              asked.value(0),
                              Button(box, QMessageBox::Yes),
                              Button(box, QMessageBox::No),
                              accept->text(),
                              corvane::ui::ReasonText(folder)};
    QCOMPARE(seen, texts);
  }

  // Every reason the engine gives, to the last one, has words of its own in
  // both languages, every place in them filled; what is not a reason still
  // shows its code's text.
  void everyReasonHasItsOwnWords() {
    ErrorDetail d{.sys_errno = EIO, .file_bytes = 7, .chunk_bytes = 9, .chunks = 5, .id = "ab", .container = "RF64"};
    d.folder = d.other_file = d.removed_file = "/x/f";
    d.file_system = "FAT32";
    d.fields = {corvane::wav::FormatField::kChannels};
    d.first_format.channels = 1;
    d.this_format.channels = 2;
    d.cause = std::make_shared<const Failure>(MakeError(Reason::kWriteFailed, "/x/o.wav", {.sys_errno = ENOSPC}));
    for (bool english : {false, true}) {
      const Translations language{english ? QLocale(QLocale::English, QLocale::UnitedStates) : QLocale::c()};
      for (int why = 0; why < int(Reason::kEnd); ++why) {
        const Failure e = MakeError(Reason(why), "/x/a.wav", d);
        const QString text = corvane::ui::ReasonText(e);
        const QString at = QString("%1 %2: %3").arg(english).arg(why).arg(text);
        const QString fallback = corvane::ui::ErrorText(e.code()) + (english ? ": " : "：") + corvane::ui::SystemErrorText(EIO);
        QVERIFY2(!text.isEmpty() && text != fallback, qPrintable(at));
        QVERIFY2(HasChinese(text) != english, qPrintable(at));
        QVERIFY2(!text.contains('%'), qPrintable(at));
      }
    }
    const Translations chinese{QLocale::c()};
    const Failure unknown = MakeError(Reason::kEnd, "/x/o.wav", {.sys_errno = ENOSPC});
    QCOMPARE(corvane::ui::ReasonText(unknown), corvane::ui::ErrorText(unknown.code()) + "：磁盘空间不足");
    QCOMPARE(corvane::ui::ErrorLine(unknown), Shown("/x/o.wav") + "：" + corvane::ui::ReasonText(unknown));
  }

  // Behind the details button: the failure the error wraps, in the window's
  // words; no button where it wraps none.
  void detailsNameTheFailureItWraps() {
    const Translations chinese{QLocale::c()};
    const Failure write = MakeError(Reason::kWriteFailed, "/x/o.wav", {.sys_errno = ENOSPC});
    const Failure full = corvane::wav::Wrap(Reason::kDiskMayBeFull, "/x/o.wav", write, {.needed = 2000});
    QCOMPARE(corvane::ui::ErrorDetails(full), Shown("/x/o.wav") + "：写入失败：磁盘空间不足");
    QCOMPARE(corvane::ui::ErrorDetails(write), QString());
  }

  // Every warning the engine gives, to the last one, has words of its own in
  // both languages, with its numbers, never the English sentence.
  void everyWarningHasItsOwnWords() {
    for (bool english : {false, true}) {
      const Translations language{english ? QLocale(QLocale::English, QLocale::UnitedStates) : QLocale::c()};
      const QString unstated = corvane::ui::WarningText(Warning{.file = "/x/a.wav", .why = WarningWhy::kEnd});
      QVERIFY(!unstated.isEmpty());
      QCOMPARE(HasChinese(unstated), !english);
      for (int why = 0; why < int(WarningWhy::kEnd); ++why) {
        const Warning w{.file = "/x/a.wav", .why = WarningWhy(why), .count = 7001, .most = 9003, .chunk_bytes = 9005,
                             .offset = 9007, .entry_bytes = 11, .marker_id = 3, .frame = 9009, .frames = 9011, .id = "labl"};
        const QString text = corvane::ui::WarningText(w);
        const QString at = QString("%1 %2: %3").arg(english).arg(why).arg(text);
        QVERIFY2(!text.isEmpty() && text != unstated, qPrintable(at));
        QVERIFY2(HasChinese(text) != english, qPrintable(at));
        QVERIFY2(!text.contains('%'), qPrintable(at));  // every place filled
        QCOMPARE(corvane::ui::WarningLine(w), Shown("/x/a.wav") + QString(english ? ": " : "：") + text);
      }
    }
  }

  // A real merge that leaves things out: 合并完成 says how many, and the
  // details name each file and what was left out, in the window's language.
  void mergeSaysWhatItLeftOut_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("details");  // with A and B for the inputs' paths
    const QString unread = QString::number(corvane::test::kWarnedFirstSize - corvane::test::kWarnedFirstWalkedTo);
    const QString walked = QString::number(corvane::test::kWarnedFirstWalkedTo);
    // Each kind once, saying what it was; each marker by its number and label.
    QTest::newRow("C") << "C"
                       << "合并完成\n有 1 个多余的标记块没有写入\n有 2 个标记没有写入（在文件末尾之后）\n"
                          "有 1 个标签没有写入（不属于任何标记）\n有 1 个文件的块太多，后面的块没有读取"
                       << QStringList{"A：有 2 个标记块（cue），只读取了第一个，其余 1 个没有写入",
                                      "B：标记 2“m” 在第 50 帧，在文件末尾（共 4 帧）之后，没有写入",
                                      "B：标记 3 在第 60 帧，在文件末尾（共 4 帧）之后，没有写入",
                                      "B：1 个标签不属于此文件中的任何标记，没有写入",
                                      "A：块多于 4096 个：偏移 " + walked + " 之后的 " + unread +
                                          " 字节没有读取，其中的块没有写入"};
    QTest::newRow("en_US") << "en_US"
                           << "Merge complete\n1 extra cue chunk was left out\n"
                              "2 markers were left out (past the end of their files)\n"
                              "1 label was left out (it names no marker)\n"
                              "1 file has too many chunks; the later ones were not read"
                           << QStringList{"A: has 2 cue chunks; only the first is read, and the other is left out",
                                          "B: marker 2 “m” at frame 50 lies past the end of the file (4 frames); it is left out",
                                          "B: marker 3 at frame 60 lies past the end of the file (4 frames); it is left out",
                                          "B: 1 label names no marker of this file; it is left out",
                                          "A: has more than 4096 chunks; the " + unread + " bytes after offset " +
                                              walked + " are not read, and chunks there are not carried over"};
  }

  // A warning names its file as an error does, a Chinese name included (the
  // file layer's bytes are UTF-8 on Windows, whatever its code page).
  void aWarningNamesAChineseFileAsAnErrorDoes() {
    const Translations chinese{QLocale::c()};
    const std::string name = corvane::list::ToLayerPath(QString::fromUtf8("/x/第二场录音.wav"));
    const QString warned =
        corvane::ui::WarningLine(Warning{.file = name, .why = WarningWhy::kMarkerPastEnd, .marker_id = 1, .frame = 9, .frames = 8});
    const QString failed = corvane::ui::ErrorLine(MakeError(Reason::kEmpty, name));
    QVERIFY2(warned.startsWith(Shown(QString::fromUtf8("/x/第二场录音.wav："))), qPrintable(warned));
    QCOMPARE(warned.section(QString::fromUtf8("："), 0, 0), failed.section(QString::fromUtf8("："), 0, 0));
  }

  // The same line twice is one line that says how often; a long label is cut short.
  void repeatedWarningsAreSaidOnce() {
    const Translations chinese{QLocale::c()};
    const Warning past{.file = "/x/b.wav", .why = WarningWhy::kMarkerPastEnd, .marker_id = 4, .frame = 90, .frames = 80};
    const Warning other{.file = "/x/c.wav", .why = WarningWhy::kMarkerPastEnd, .marker_id = 4, .frame = 90, .frames = 80};
    QCOMPARE(corvane::ui::WarningDetails({past, other, past}),
             Shown("/x/b.wav") + "：标记 4 在第 90 帧，在文件末尾（共 80 帧）之后，没有写入（2 次）\n\n" +
                 Shown("/x/c.wav") + "：标记 4 在第 90 帧，在文件末尾（共 80 帧）之后，没有写入");
    QCOMPARE(corvane::ui::LeftOutLine({past, other, past}), QString("有 3 个标记没有写入（在文件末尾之后）"));
    Warning labelled = past;
    labelled.label = std::string(100, 'x');
    QCOMPARE(corvane::ui::WarningText(labelled),
             QString("标记 4“%1…” 在第 90 帧，在文件末尾（共 80 帧）之后，没有写入").arg(QString(59, 'x')));
  }

  // The bext stays with its loudness marked "not measured": the line after the
  // merge says so, not that something was left out, beside a chunk that was.
  void markedLoudnessIsNotSaidLeftOut() {
    const Warning loudness{.file = "/x/a.wav", .why = WarningWhy::kLoudnessNotMeasured};
    Warning acid{.file = "/x/a.wav", .why = WarningWhy::kChunkLeftOut};
    acid.id = "acid";
    {
      const Translations chinese{QLocale::c()};
      QCOMPARE(corvane::ui::LeftOutLine({acid, loudness}),
               QString("有 1 项只描述第一个文件自己样本的信息没有写入\n第一个文件的响度只属于它自己的样本，输出中记为“未测量”"));
    }
    const Translations english{QLocale("en_US")};
    QCOMPARE(corvane::ui::LeftOutLine({loudness}),
             QString("the first file's loudness was measured on its own samples; the output's says “not measured”"));
  }

  void mergeSaysWhatItLeftOut() {
    QFETCH(QString, locale);
    QFETCH(QString, text);
    QFETCH(QStringList, details);
    const Translations language{QLocale(locale)};
    TempDir dir;
    corvane::test::WriteWarnedInputs(dir / "a.wav", dir / "b.wav");
    CCorvaneDlg dlg;
    std::vector<corvane::ui::Message> shown;
    dlg.SetAsker([&shown](QWidget*, const corvane::ui::Message& m) {
      shown.push_back(m);
      return QMessageBox::Ok;
    });
    dlg.AddFiles({Q(dir / "a.wav"), Q(dir / "b.wav")});
    dlg.findChild<QLineEdit*>("IDC_OUTPUT_FILE")->setText(Q(dir / "out.wav"));
    QSignalSpy done(dlg.findChild<corvane::ui::MergeJob*>(), &corvane::ui::MergeJob::finished);
    dlg.OnMerge();
    QVERIFY(done.wait(20000));
    QCOMPARE(shown.size(), std::size_t{1});
    QCOMPARE(shown[0].caption, QString(locale == "C" ? "成功" : "Success"));
    QCOMPARE(shown[0].text.section('\n', 0, int(text.count('\n'))), text);
    details.replaceInStrings(QRegularExpression("^A"), Shown(Q(dir / "a.wav")));
    details.replaceInStrings(QRegularExpression("^B"), Shown(Q(dir / "b.wav")));
    QCOMPARE(shown[0].details.split("\n\n"), details);
    QVERIFY(QFile::exists(Q(dir / "out.wav")));
  }

  // Reasons from real failures, as the window shows them.
  void reasonsFromRealFiles() {
    const Translations language{QLocale::c()};
    TempDir dir;
    corvane::test::WriteFile(dir / "fake.wav", {'n', 'o', 't', ' ', 'a', ' ', 'w', 'a', 'v', 'e', '!', '!', '!'});
    WavBuilder().Fmt(Format{}).Data(Pattern(8)).WriteTo(dir / "a.wav");
    const Format six{0xFFFE, 6, 48000, 16};
    WavBuilder().Extensible(six, 16, 0x3F).Data(Pattern(24)).WriteTo(dir / "51.wav");
    WavBuilder().Extensible(six, 16, 0x60F).Data(Pattern(24)).WriteTo(dir / "51side.wav");
    WavBuilder().Fmt(Format{}).Data(Pattern(8)).WriteTo(dir / "a.wave");
    WavBuilder().Extensible(Format{0xFFFE, 2, 44100, 24}, 24, 0x3).Data(Pattern(12)).WriteTo(dir / "e24.wav");
    WavBuilder().Extensible(Format{0xFFFE, 2, 44100, 32}, 32, 0x3, 3).Data(Pattern(16)).WriteTo(dir / "f32.wav");
    WavBuilder().Fmt(Format{1, 2, 44100, 32}).Data(Pattern(16)).WriteTo(dir / "p32.wav");
    WavBuilder().Fmt(Format{1, 1, 48000, 24}).Data(Pattern(12)).WriteTo(dir / "mono48.wav");
    corvane::test::WriteFile(dir / "song.wav", {'I', 'D', '3', 3, 0, 0, 0, 0, 0x21, 0x76, 0xFF, 0xFB, 0x90, 0x64});
    struct Row {
      QStringList files;
      QString reason;
    };
    const Row rows[] = {
        {{"a.wav", "fake.wav"}, "fake.wav 无法读取：不是 WAV 文件：开头是“not ”，不是“RIFF”"},
        {{"51.wav", "51side.wav"}, "51side.wav 与 51.wav 不同：声道布局 0x60F 对 0x3F"},
        {{"a.wav", "song.wav"}, "song.wav 无法读取：看起来是 MP3 文件，不是 WAV 文件"},
        // Every field that differs, not the first alone; what follows from them (the block align) is not news.
        {{"a.wav", "mono48.wav"}, "mono48.wav 与 a.wav 不同：通道 1 对 2，采样率 48000 对 44100，位数 24 对 16"},
        {{"a.wav", "a.wave"}, "a.wave 的文件名不以“.wav”结尾"},
        {{"a.wav", "gone.wav"}, "gone.wav 无法读取：无法打开：文件或文件夹不存在"},
        // Two rows that cannot be read are not "the same format": the first is named.
        {{"notes.txt", "readme.txt"}, "notes.txt 的文件名不以“.wav”结尾"},
        {{"gone.wav", "fake.wav"}, "gone.wav 无法读取：无法打开：文件或文件夹不存在"},
        // The bit depth, not the format codes: the 24-bit file is extensible, the 16-bit one plain.
        {{"a.wav", "e24.wav"}, "e24.wav 与 a.wav 不同：位数 24 对 16"},
        {{"f32.wav", "p32.wav"}, "p32.wav 与 f32.wav 不同：格式 PCM 对 IEEE 浮点（扩展格式）"},
    };
    for (const Row& row : rows) {
      corvane::list::MergeList list(&corvane::ui::ReasonText);
      for (const QString& f : row.files) list.AddFiles({Q(dir / f.toStdString())});
      QCOMPARE(corvane::ui::ReadinessText(list), row.reason);
    }
    // The row says it too, wherever the pointer rests on it; the first row differs from nothing.
    corvane::list::MergeList list(&corvane::ui::ReasonText);
    list.AddFiles({Q(dir / "a.wav"), Q(dir / "mono48.wav"), Q(dir / "a.wav")});
    QCOMPARE(list.index(1, corvane::list::MergeList::kColRate).data(Qt::ToolTipRole).toString(),
             QString("与第一个文件不同：通道 1 对 2，采样率 48000 对 44100，位数 24 对 16"));
    QCOMPARE(list.index(0, corvane::list::MergeList::kColRate).data(Qt::ToolTipRole), QVariant());
    QCOMPARE(list.index(2, corvane::list::MergeList::kColRate).data(Qt::ToolTipRole), QVariant());
  }

  // The line under the list when 合并 is on, and a full card's message, in both languages.
  void totalLineAndFullCard_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("total");
    QTest::addColumn<QString>("fresh");
    QTest::addColumn<QString>("replace");
    QTest::addColumn<QString>("said");  // the details: what the card said, and why that means full
    QTest::newRow("C") << "C" << "共 2 个文件，总时长 0:00:11.889，输出 2.1 MB"
                       << "写入失败，磁盘可能已满：合并需要 2.1 MB（2097196 字节）"
                       << "合并需要 819.2 kB（819244 字节）；原有的文件有 800.0 kB（800000 字节），会保留到新文件完整写好为止，"
                          "所以两者都要放得下"
                       << "：写入失败：没有权限（系统错误 EPERM）；写入的是合并刚新建的文件，有的磁盘（如用 FUSE 挂载的 FAT "
                          "存储卡）满了时就这样回答";
    QTest::newRow("en_US") << "en_US" << "2 files, 0:00:11.889 in all, output 2.1 MB"
                           << "writing failed, the disk may be full: the merge needs 2.1 MB (2,097,196 bytes)"
                           << "the merge needs 819.2 kB (819,244 bytes); the old file, of 800.0 kB (800,000 bytes), "
                              "stays until the new one is complete, so both must fit"
                           << ": writing failed: permission denied (system error EPERM); the file written is the one "
                              "the merge has just created, and some disks (such as FAT cards mounted through FUSE) "
                              "answer so when they are full";
  }
  void totalLineAndFullCard() {
    QFETCH(QString, locale);
    QFETCH(QString, total);
    QFETCH(QString, fresh);
    QFETCH(QString, replace);
    QFETCH(QString, said);
    const Translations language{QLocale(locale)};
    TempDir dir;
    // 2 x 1 MiB of 16-bit stereo at 44.1 kHz: 524288 frames, 11.889 s.
    WavBuilder().Fmt(Format{}).Data(Pattern(1 << 20, 1)).WriteTo(dir / "a.wav");
    WavBuilder().Fmt(Format{}).Data(Pattern(1 << 20, 2)).WriteTo(dir / "b.wav");
    WavBuilder().Fmt(Format{}).Data(Pattern(400 << 10, 3)).WriteTo(dir / "c.wav");
    WavBuilder().Fmt(Format{}).Data(Pattern(400 << 10, 4)).WriteTo(dir / "d.wav");
    CCorvaneDlg dlg;
    QStringList asked, details;
    dlg.SetAsker([&asked, &details](QWidget*, const corvane::ui::Message& m) {
      asked << m.text;
      details << m.details;
      return m.yes_no ? QMessageBox::Yes : QMessageBox::Ok;
    });
    dlg.AddFiles({Q(dir / "a.wav"), Q(dir / "b.wav")});
    QTRY_COMPARE(dlg.findChild<QLabel*>("readinessReason")->text(), total);

    corvane::test::MountedFs card(corvane::test::FsKind::kFullCard, 34);
    if (!card.unavailable().empty()) QSKIP(qPrintable("full FAT32 card: " + Q(card.unavailable())));
    // A second card for the replace: fusefat does not give back every cluster of a removed file.
    corvane::test::MountedFs card2(corvane::test::FsKind::kFullCard, 34);
    QCOMPARE(Q(card2.unavailable()), QString());
    auto* job = dlg.findChild<corvane::ui::MergeJob*>();
    auto merge = [&] {
      QSignalSpy done(job, &corvane::ui::MergeJob::finished);
      dlg.OnMerge();
      QVERIFY(dlg.IsMerging());
      QVERIFY(done.wait(60000));
    };
    std::string out = card.root() + "/joined.wav";
    dlg.findChild<QLineEdit*>("IDC_OUTPUT_FILE")->setText(Q(out));
    merge();
    QVERIFY2(!asked.isEmpty() && asked.last().contains(fresh), qPrintable(asked.join(" | ")));
    QVERIFY2(details.last().endsWith(said), qPrintable(details.last()));
    QVERIFY2(!asked.last().contains(replace.right(8)), qPrintable(asked.last()));  // nothing of an old file
    // An old file of 800 kB: the new one would fit alone, not beside it.
    out = card2.root() + "/joined.wav";
    dlg.findChild<QLineEdit*>("IDC_OUTPUT_FILE")->setText(Q(out));
    corvane::test::WriteFile(out, corvane::test::Bytes(800000, 'x'));
    // As the card gives it back (fusefat loses some bytes of a file written in small pieces to this card).
    const auto old_hash = corvane::test::HashFile(out);
    while (dlg.Model().rowCount() > 0) dlg.Model().DeleteFile(0);
    dlg.AddFiles({Q(dir / "c.wav"), Q(dir / "d.wav")});
    merge();
    QVERIFY2(asked.last().contains(replace), qPrintable(asked.join(" | ")));
    QCOMPARE(corvane::test::HashFile(out), old_hash);
  }

  // A tmpfs too small for the output: its sizes in the style of the card's.
  void aFullTmpfsSaysSizesInTheSameStyle() {
    const Translations chinese{QLocale::c()};
    TempDir dir;
    WavBuilder().Fmt(Format{}).Data(Pattern(1 << 20, 1)).WriteTo(dir / "a.wav");
    WavBuilder().Fmt(Format{}).Data(Pattern(1 << 20, 2)).WriteTo(dir / "b.wav");
    corvane::test::MountedFs small(corvane::test::FsKind::kTmpfs, 1);
    if (!small.unavailable().empty()) QSKIP(qPrintable("tmpfs: " + Q(small.unavailable())));
    CCorvaneDlg dlg;
    QStringList asked;
    dlg.SetAsker([&asked](QWidget*, const corvane::ui::Message& m) {
      asked << m.text;
      return QMessageBox::Ok;
    });
    dlg.AddFiles({Q(dir / "a.wav"), Q(dir / "b.wav")});
    dlg.findChild<QLineEdit*>("IDC_OUTPUT_FILE")->setText(Q(small.root() + "/joined.wav"));
    QSignalSpy done(dlg.findChild<corvane::ui::MergeJob*>(), &corvane::ui::MergeJob::finished);
    dlg.OnMerge();
    if (dlg.IsMerging()) QVERIFY(done.wait(60000));
    QCOMPARE(asked.size(), 1);
    static const QRegularExpression sized("需要 2\\.1 MB（2097196 字节），可用的只有 (\\d+ 字节|[\\d.]+ [kM]B（\\d+ 字节）)$");
    QVERIFY2(sized.match(asked[0]).hasMatch(), qPrintable(asked[0]));
  }

  // The real box: Chinese buttons, 是 answered by Enter for the replace
  // question, 否 for the cancel question, and wide enough for its caption.
  void realBoxDefaultsAndWidth() {
    const Translations language{QLocale::c()};
    for (bool default_yes : {true, false}) {
      corvane::ui::Message m;
      m.text = "文件存在，是否替换？";
      m.caption = "警告";
      m.yes_no = true;
      m.default_yes = default_yes;
      QStringList buttons;
      int width = 0;
      QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        for (auto* b : box->buttons()) buttons << b->text();
        width = box->width();
        QTest::keyClick(box, Qt::Key_Return);
      });
      QWidget owner;
      const auto answer = corvane::ui::DefaultAsker()(&owner, m);
      QCOMPARE(answer, default_yes ? QMessageBox::Yes : QMessageBox::No);
      buttons.sort();
      QCOMPARE(buttons, (QStringList{"否(&N)", "是(&Y)"}));
      QVERIFY2(width >= QFontMetrics(owner.font()).horizontalAdvance(m.caption) + 120, qPrintable(QString::number(width)));
    }
  }

  // The file dialog's list follows the language shown: sizes, types and dates
  // in Chinese under the C locale, beside its Chinese labels.
  void fileDialogListSpeaksTheLanguageShown_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QStringList>("cells");  // the folder's type; the file's size, type and date
    QTest::newRow("C") << "C" << QStringList{"文件夹", "100 字节", "WAV 音频", "2026/3/5 14:07"};
    QTest::newRow("en_US") << "en_US" << QStringList{"Folder", "100 bytes", "WAV audio", "3/5/26 2:07 PM"};
  }
  void fileDialogListSpeaksTheLanguageShown() {
    QFETCH(QString, locale);
    QFETCH(QStringList, cells);
    const Translations language{QLocale(locale)};
    TempDir dir;
    WavBuilder().Fmt(Format{}).Data(Pattern(56)).WriteTo(dir / "take.wav");
    QFile file(Q(dir / "take.wav"));
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(QDateTime(QDate(2026, 3, 5), QTime(14, 7)), QFileDevice::FileModificationTime));
    file.close();
    QVERIFY(QDir(Q(dir.path())).mkdir("sub"));
    auto dialog = corvane::ui::MakeOpenDialog(nullptr, Q(dir.path()));
    auto* files = dialog->findChild<QFileSystemModel*>();
    auto* details = dialog->findChild<QTreeView*>();
    QVERIFY(files && details);
    const QModelIndex root = files->index(Q(dir.path()));
    QTRY_COMPARE(files->rowCount(root), 2);
    // What the details view draws in a cell.
    const auto cell = [&](const std::string& name, int column) {
      const QModelIndex at = files->index(Q(dir / name));
      auto* shown = qobject_cast<corvane::ui::ShownLanguageCells*>(details->itemDelegateForColumn(column));
      return shown ? shown->CellText(at.sibling(at.row(), column)) : at.sibling(at.row(), column).data().toString();
    };
    QTRY_COMPARE(cell("take.wav", 2), cells[2]);  // the type comes in from a thread
    QCOMPARE((QStringList{cell("sub", 2), cell("take.wav", 1), cell("take.wav", 2), cell("take.wav", 3)}), cells);
  }

  // English reasons keep a column's name in lower case inside the sentence.
  void englishReasonsSpeakPlainly() {
    const Translations language{QLocale(QLocale::English, QLocale::UnitedStates)};
    TempDir dir;
    Format low;
    low.rate = 22050;
    WavBuilder().Fmt(Format{}).Data(Pattern(8)).WriteTo(dir / "a.wav");
    WavBuilder().Fmt(low).Data(Pattern(8)).WriteTo(dir / "b.wav");
    corvane::list::MergeList list(&corvane::ui::ReasonText);
    list.AddFiles({Q(dir / "a.wav"), Q(dir / "b.wav")});
    QCOMPARE(corvane::ui::ReadinessText(list), QString("b.wav differs from a.wav: sample rate 22050 vs 44100"));
    corvane::wav::WavFormat first, other;
    first.channels = 2;
    first.format_tag = other.format_tag = corvane::wav::kTagPcm;
    other.channels = 1;
    const Failure channels = MakeError(Reason::kFormatDiffers, "/x/b.wav",
                                        {.fields = {corvane::wav::FormatField::kChannels},
                                         .first_format = first,
                                         .this_format = other});
    QCOMPARE(corvane::ui::ReasonText(channels), QString("differs from the first file: channels 1 vs 2"));
  }

  // A path in a box breaks, if it must, between folders, never at a hyphen
  // inside a name; the words stay the same.
  void boxPathsDoNotBreakAtHyphens() {
    const QString text = "输出文件不能是输入文件\n序号 1：/home/user/recordings-2026/second-evening-with-the-orchestra/"
                         "take-07-final-mix-A.wav";
    // The last character seen on each line, laid out as a box's label lays it out.
    const auto lineEnds = [](const QString& shown, int width) {
      QTextDocument doc;
      doc.setPlainText(shown);
      doc.setDefaultTextOption(QTextOption(Qt::AlignLeft));
      doc.setTextWidth(width);
      (void)doc.size();  // lays the text out
      QStringList ends;
      for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        const QTextLayout* layout = block.layout();
        for (int i = 0; i < layout->lineCount(); ++i) {
          const QTextLine line = layout->lineAt(i);
          ends << block.text().mid(line.textStart(), line.textLength()).remove(QChar(0x2060)).right(1);
        }
      }
      return ends;
    };
    const QString shown = corvane::ui::BoxText(text);
    QCOMPARE(QString(shown).remove(QChar(0x2060)), text);
    bool plainBreaksAtHyphen = false;
    // From the narrowest a box's text is (its longest name fits).
    for (int width = 240; width <= 600; width += 10) {
      const QStringList ends = lineEnds(shown, width);
      QVERIFY2(!ends.contains("-"), qPrintable(QString::number(width) + ": " + ends.join(' ')));
      QVERIFY2(ends.size() > 2 || width > 400, "the path must have needed more than one line");
      plainBreaksAtHyphen |= lineEnds(text, width).contains("-");
    }
    QVERIFY2(plainBreaksAtHyphen, "the widths tried never met the fault");

    // Copied from the real box (Ctrl+C, where Qt's box offers it: on
    // Windows), the path is the path, without the joiners.
    QString copied, pasted;
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) return;
      QGuiApplication::clipboard()->clear();
      QTest::keyClick(box, Qt::Key_C, Qt::ControlModifier);
      copied = QGuiApplication::clipboard()->text();
      // What such a copy holds, put there directly where the box has no copy.
      QGuiApplication::clipboard()->setText(box->text());
      pasted = QGuiApplication::clipboard()->text();
      box->accept();
    });
    QWidget owner;
    corvane::ui::DefaultAsker()(&owner, corvane::ui::Message{text, "错误", {}, false, true});
    QCOMPARE(pasted, text);
    if (!copied.isEmpty()) QVERIFY2(copied.contains(text.section('\n', 1)), qPrintable(copied));
  }

  // After a merge, in both languages: the box names the output, its length
  // and size, what the headers claimed beyond it, and offers its folder; the
  // real box's further button answers Open, Enter still 确定. During a merge
  // 合并 reads 取消, and stopped, the line says so.
  void afterAndDuringTheMerge_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QStringList>("words");  // length and size, short by, the folder, 取消, stopped
    QTest::newRow("C") << "C" << QStringList{"时长 0:00:01.000，大小 176.5 kB（176500 字节）",
                                            "比各文件头部声称的短 0:00:01.000（176344 字节）", "打开所在文件夹",
                                            "取消", "合并已取消：没有写入任何文件"};
    QTest::newRow("en_US") << "en_US" << QStringList{"Length 0:00:01.000, size 176.5 kB (176,500 bytes)",
                                                    "0:00:01.000 (176,344 bytes) shorter than the files' headers claim",
                                                    "Open the folder", "Cancel",
                                                    "Merge cancelled: no file was written"};
  }
  void afterAndDuringTheMerge() {
    QFETCH(QString, locale);
    QFETCH(QStringList, words);
    const Translations language{QLocale(locale)};
    TempDir dir;
    WavBuilder().Fmt(Format{}).Data(Pattern(176400, 1)).WriteTo(dir / "a.wav");
    WavBuilder cut;
    cut.Fmt(Format{}).Data(Pattern(56, 2), 176400);  // a header claiming a second, 56 bytes there
    cut.WriteTo(dir / "c.wav");
    CCorvaneDlg dlg;
    std::vector<corvane::ui::Message> shown;
    dlg.SetAsker([&shown](QWidget*, const corvane::ui::Message& m) {
      shown.push_back(m);
      return QMessageBox::Ok;
    });
    dlg.AddFiles({Q(dir / "a.wav"), Q(dir / "c.wav")});
    dlg.findChild<QLineEdit*>("IDC_OUTPUT_FILE")->setText(Q(dir / "out.wav"));
    auto* job = dlg.findChild<corvane::ui::MergeJob*>();
    QSignalSpy done(job, &corvane::ui::MergeJob::finished);
    dlg.OnMerge();
    QVERIFY(done.wait(20000));
    QCOMPARE(shown.size(), std::size_t{1});
    const QStringList lines = shown[0].text.split('\n');
    QVERIFY2(lines.contains(QDir::toNativeSeparators(Q(dir / "out.wav"))), qPrintable(shown[0].text));
    QVERIFY2(lines.contains(words[0]), qPrintable(shown[0].text));
    QVERIFY2(lines.contains(words[1]), qPrintable(shown[0].text));
    QCOMPARE(shown[0].action, words[2]);

    // The real box: its further button answers Open; Enter is 确定.
    QMessageBox::StandardButton pressed = QMessageBox::NoButton, entered = QMessageBox::NoButton;
    for (bool click : {true, false}) {
      QTimer::singleShot(0, [click, &words] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        if (!click) return QTest::keyClick(box, Qt::Key_Return);
        for (QAbstractButton* b : box->buttons()) {
          if (b->text() == words[2]) b->click();
        }
      });
      QWidget owner;
      (click ? pressed : entered) = corvane::ui::DefaultAsker()(&owner, shown[0]);
    }
    QCOMPARE(pressed, QMessageBox::Open);
    QCOMPARE(entered, QMessageBox::Ok);

    // A long merge, stopped by its own button.
    const auto sparse = [&dir](const std::string& name) {
      WavBuilder b;
      b.Fmt(Format{}).Data({}, 1u << 30);
      b.WriteTo(dir / name);
      QVERIFY(::truncate((dir / name).c_str(), static_cast<off_t>(b.size() + (1u << 30))) == 0);
    };
    sparse("long1.wav");
    sparse("long2.wav");
    dlg.Model().DeleteFile(1);
    dlg.Model().DeleteFile(0);
    dlg.AddFiles({Q(dir / "long1.wav"), Q(dir / "long2.wav")});
    QFile::remove(Q(dir / "out.wav"));
    auto* merge = dlg.findChild<QPushButton*>("IDOK");
    dlg.OnMerge();
    QVERIFY(dlg.IsMerging());
    QCOMPARE(merge->text(), words[3]);
    merge->click();
    QVERIFY(done.wait(20000));
    QCOMPARE(dlg.findChild<QLabel*>("readinessReason")->text(), words[4]);
    QVERIFY(!QFile::exists(Q(dir / "out.wav")));
  }
};

QTEST_MAIN(LanguageTest)
#include "language_test.moc"
