// The merge list model and the readiness rule, case by case.
#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <map>
#include <optional>

#include "cli/error_words.h"
#include "list/layer_path.h"
#include "list/merge_list.h"
#include "list/natural_order.h"
#include "list/readiness.h"
#include "tests/support/wav_shape.h"

using corvane::list::CheckReadiness;
using corvane::list::MergeList;
using corvane::list::Readiness;
using corvane::list::testing::BuildWav;
using corvane::list::testing::WavShape;
using corvane::list::testing::WriteFile;

namespace {

// Every model a test touches runs under the model tester.
struct Checked {
  Checked() { model.SetShownWords({.headers = {}, .unknown = "—"}); }
  MergeList model{[](const corvane::wav::Failure& e) { return QString::fromStdString(corvane::cli::ReasonWords(e)); }};
  QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::QtTest};
};

// The first differing field's value in `format`, in the command line's words; "" when none differs.
QString ValueOf(const Readiness& r, const corvane::wav::WavFormat& format) {
  if (r.fields.empty()) return {};
  return QString::fromStdString(corvane::cli::FieldValueWords(r.fields.front(), format));
}

// Goes through the model's index and data calls as a view would, so it sees the shown text rather
// than the stored rows.
QStringList Column(const MergeList& m, int column) {
  QStringList out;
  for (int r = 0; r < m.rowCount(); ++r) out << m.index(r, column).data().toString();
  return out;
}

QString Corpus(const QString& name) {
  return QStringLiteral(CORVANE_CORPUS_DIR) + QLatin1Char('/') + name;
}

}  // namespace

class MergeListTest : public QObject {
  Q_OBJECT

 private:
  // One folder serves the whole run: initTestCase fills it with the presets, and later functions
  // add files of their own. It is removed with the test object.
  QTemporaryDir dir_;
  std::map<QString, QString> files_;  // preset name -> path

  // An absolute path is returned as it is, then preset names are looked up, and any other name is
  // placed in the test folder without a check that it exists.
  QString Path(const QString& preset) const {
    if (QDir::isAbsolutePath(preset)) return preset;
    auto it = files_.find(preset);
    return it != files_.end() ? it->second : dir_.filePath(preset);
  }
  QStringList Paths(const QStringList& presets) const {
    QStringList out;
    for (const QString& p : presets) out << Path(p);
    return out;
  }
  QString Write(const QString& name, const QByteArray& bytes) {
    const QString path = dir_.filePath(name);
    // QVERIFY returns without a value and so cannot be used here. Ending the program also spares
    // later tests from failing over an input that was never written.
    if (!WriteFile(path, bytes)) qFatal("cannot write %s", qPrintable(path));
    return path;
  }

 private slots:
  void initTestCase() {
    QVERIFY(dir_.isValid());
    auto ext = [](std::uint16_t bits, std::uint16_t valid, std::uint16_t sub) {
      WavShape s;
      s.extensible = true;
      s.bits = bits;
      s.block_align = static_cast<std::uint16_t>(2 * bits / 8);
      s.valid_bits = valid;
      s.sub_tag = sub;
      return s;
    };
    auto pcm = [](std::uint16_t tag, std::uint16_t channels, std::uint16_t bits,
                  std::uint16_t block, std::uint32_t rate = 44100) {
      WavShape s;
      s.tag = tag;
      s.channels = channels;
      s.bits = bits;
      s.block_align = block;
      s.rate = rate;
      return s;
    };
    const std::map<QString, WavShape> shapes = {
        {"pcm16", pcm(1, 2, 16, 4)},       {"pcm16mono", pcm(1, 1, 16, 2)},
        {"rate22k", pcm(1, 2, 16, 4, 22050)}, {"pcm16at48k", pcm(1, 2, 16, 4, 48000)}, {"float32", pcm(3, 2, 32, 8)},
        {"pcm32", pcm(1, 2, 32, 8)},       {"pcm24in32", pcm(1, 2, 24, 8)},
        {"pcm24", pcm(1, 2, 24, 6)},       {"ext24v24", ext(32, 24, 1)},
        {"ext24v20", ext(32, 20, 1)},      {"ext32pcm", ext(32, 32, 1)},
        {"ext32float", ext(32, 32, 3)},    {"ext24in24", [] {
                                                 WavShape s;
                                                 s.extensible = true;
                                                 s.bits = 24;
                                                 s.valid_bits = 24;
                                                 s.block_align = 6;
                                                 return s;
                                               }()},
    };
    for (const auto& [name, shape] : shapes) files_[name] = Write(name + ".wav", BuildWav(shape));
    // WAV bytes under a name that fails the test: must not be read.
    files_["wave"] = Write("pcm16.wave", BuildWav(WavShape{}));
    files_["short"] = Write("short.wav", QByteArray("RIFF\x04\x00\x00\x00WAVE", 12));
    files_["missing"] = dir_.filePath("gone.wav");
    // Relative names in the name-test table must not meet a real file.
    QVERIFY(QDir(dir_.path()).mkdir("cwd"));
    QVERIFY(QDir::setCurrent(dir_.filePath("cwd")));
  }

  // The headers are the words the window gives (ui/list_words.h); the widths the list's own.
  void headers() {
    Checked c;
    QStringList texts;
    MergeList::ShownWords words;
    for (int col = 0; col < MergeList::kColumnCount; ++col) texts << (words.headers[col] = QString("h%1").arg(col));
    QSignalSpy told(&c.model, &QAbstractItemModel::headerDataChanged);
    c.model.SetShownWords(words);
    QCOMPARE(told.count(), 1);
    const QList<int> widths = {50, 370, 50, 80, 50, 90};
    QCOMPARE(c.model.columnCount(), texts.size());
    for (int col = 0; col < texts.size(); ++col) {
      QCOMPARE(c.model.headerData(col, Qt::Horizontal).toString(), texts[col]);
      QCOMPARE(c.model.headerData(col, Qt::Horizontal, Qt::TextAlignmentRole).value<Qt::Alignment>(),
               Qt::Alignment(Qt::AlignCenter));
      if (col < widths.size()) QCOMPARE(MergeList::DefaultColumnWidth(col), widths[col]);
      QVERIFY(MergeList::DefaultColumnWidth(col) > 0);
    }
  }

  void cellsOfReadableRow() {
    Checked c;
    const QString nonAscii = dir_.filePath("声音 ü");
    QVERIFY(QDir().mkpath(nonAscii));
    const QString path = Write("声音 ü/测试.Wav", BuildWav(WavShape{}));
    c.model.AddFiles({path});
    const QStringList expected = {"0", QDir::toNativeSeparators(path), "wav", "1", "2", "16", "44100", "16", "0:00:00.000"};
    for (int col = 0; col < expected.size(); ++col) {
      const QModelIndex i = c.model.index(0, col);
      QCOMPARE(i.data().toString(), expected[col]);
      QCOMPARE(i.data(Qt::TextAlignmentRole).value<Qt::Alignment>(), Qt::Alignment(Qt::AlignCenter));
      // The path may be cut short in its cell: its tooltip has it whole.
      if (col == MergeList::kColFile) {
        QCOMPARE(i.data(Qt::ToolTipRole).toString(), QDir::toNativeSeparators(path));
      } else {
        QVERIFY(!i.data(Qt::ToolTipRole).isValid());
      }
    }
    QVERIFY(c.model.ReadError(0).isEmpty());
    QCOMPARE(c.model.Row(0).facts->format.sample_rate, 44100u);
  }

  void sizeCell_data() {
    QTest::addColumn<uint>("declared");
    QTest::addColumn<uint>("written");
    QTest::addColumn<QString>("size");
    QTest::newRow("declared equals written") << 16u << 16u << "16";
    QTest::newRow("placeholder size takes what is there") << 0xFFFFFFFFu << 16u << "16";
    QTest::newRow("declared past the end") << 400u << 20u << "20";
    QTest::newRow("partial frame left out") << 18u << 18u << "16";
    QTest::newRow("empty data") << 0u << 0u << "0";
  }
  void sizeCell() {
    QFETCH(uint, declared);
    QFETCH(uint, written);
    QFETCH(QString, size);
    WavShape s;
    s.data_declared = declared;
    s.data_bytes = written;
    Checked c;
    const QString path = Write("size.wav", BuildWav(s));
    c.model.AddFiles({path, path});
    QCOMPARE(c.model.index(0, MergeList::kColSize).data().toString(), size);
    // A second copy adds to the output the samples its cell shows.
    QCOMPARE(c.model.OutputBytesEstimate() - static_cast<quint64>(QFileInfo(path).size()), size.toULongLong());
  }

  // Two rows of just over 4 GiB each (sparse files, a streaming writer's
  // placeholder size, so the samples run to the end): the cell and the total
  // go past 32 bits without wrapping, and a delete takes its bytes off.
  void totalPast32Bits() {
    WavShape s;
    s.data_declared = 0xFFFFFFFFu;
    s.data_bytes = 0;
    const QString path = Write("huge.wav", BuildWav(s));
    {
      QFile f(path);
      QVERIFY(f.resize(f.size() + 0xFFFFFFFFll + 100));
    }
    Checked c;
    c.model.AddFiles({path, Path("pcm16"), path});
    QCOMPARE(c.model.index(0, MergeList::kColSize).data().toString(), QString("4294967392"));
    // Row 0's file whole, and the samples of the others.
    const auto huge = static_cast<quint64>(QFileInfo(path).size());
    const auto small = static_cast<quint64>(QFileInfo(Path("pcm16")).size());
    QCOMPARE(c.model.OutputBytesEstimate(), huge + 4294967392ull + 16);
    QVERIFY(c.model.DeleteFile(0));
    QCOMPARE(c.model.OutputBytesEstimate(), small + 4294967392ull);
    QVERIFY(c.model.DeleteFile(0));
    QCOMPARE(c.model.OutputBytesEstimate(), huge);
    QFile::remove(path);
  }

  void nameTest_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("passes");
    QTest::newRow(".wav, four characters") << ".wav" << true;
    QTest::newRow("x.WAV") << "x.WAV" << true;
    QTest::newRow("a.Wav") << "a.Wav" << true;
    QTest::newRow("awav, no dot") << "awav" << true;
    QTest::newRow("wav, three characters") << "wav" << false;
    QTest::newRow("WAV, three characters") << "WAV" << false;
    QTest::newRow(".wave") << ".wave" << false;
    QTest::newRow("wavx") << "wavx" << false;
    QTest::newRow("trailing space") << "a.wav " << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("folder named wav") << "/tmp/wav/x.mp3" << false;
  }
  void nameTest() {
    QFETCH(QString, path);
    QFETCH(bool, passes);
    QCOMPARE(MergeList::PassesNameTest(path), passes);
    // None of these exist: a row that was read carries the failure, one that
    // was not carries nothing.
    Checked c;
    c.model.AddFiles({path});
    QCOMPARE(c.model.Row(0).path, path);
    QCOMPARE(c.model.Row(0).type, passes ? QString("wav") : QString());
    QCOMPARE(c.model.ReadError(0).isEmpty(), !passes);
    QVERIFY(!c.model.Row(0).facts);
  }

  // The 时长 column and the totals under the list: from the frames the merge
  // takes, at row 0's rate; "—" where a format does not say.
  void durationsAndTotals() {
    auto shape = [](std::uint32_t rate, std::uint32_t bytes, std::uint16_t tag = 1) {
      WavShape s;
      s.tag = tag;
      s.rate = rate;
      s.data_bytes = s.data_declared = bytes;
      return s;
    };
    // 1500 frames at 1 kHz; 3 723 500 ms is 1:02:03.500 at 8 Hz.
    const QString a = Write("a1500.wav", BuildWav(shape(1000, 4 * 1500)));
    const QString b = Write("b2.wav", BuildWav(shape(1000, 4 * 2 + 2)));  // a partial frame is not taken
    const QString mp3 = Write("nofact.wav", BuildWav(shape(1000, 40, 0x55)));
    const QString hour = Write("hour.wav", BuildWav(shape(8, 4 * (3723 * 8 + 4))));
    Checked c;
    c.model.AddFiles({a, b, hour});
    auto cell = [&](int row) { return c.model.index(row, MergeList::kColDuration).data().toString(); };
    QCOMPARE(cell(0), QString("0:00:01.500"));
    QCOMPARE(cell(1), QString("0:00:00.002"));
    QCOMPARE(cell(2), QString("1:02:03.500"));
    QCOMPARE(MergeList::DurationText(3723500), QString("1:02:03.500"));
    QCOMPARE(MergeList::DurationText(100ull * 3600 * 1000), QString("100:00:00.000"));
    // At row 0's rate: the rule will have refused other rates before the total is shown.
    QCOMPARE(c.model.TotalMilliseconds(), std::optional<std::uint64_t>(1502 + (3723 * 8 + 4)));
    QCOMPARE(c.model.OutputBytesEstimate(), 44ull + 6000 + 8 + 4 * (3723 * 8 + 4));
    c.model.AddFiles({mp3});
    QCOMPARE(cell(3), QString("—"));
    QCOMPARE(c.model.TotalMilliseconds(), std::nullopt);
    QCOMPARE(MergeList::DurationText(std::nullopt), QString());
    c.model.AddFiles({Path("missing")});
    QCOMPARE(cell(4), QString());
  }

  void wavBytesUnderOtherNameAreNotRead() {
    Checked c;
    c.model.AddFiles({Path("wave")});
    for (int col = MergeList::kColType; col < MergeList::kColumnCount; ++col) {
      QVERIFY(c.model.index(0, col).data().toString().isEmpty());
      QVERIFY(!c.model.index(0, col).data(Qt::ToolTipRole).isValid());
    }
    QCOMPARE(c.model.OutputBytesEstimate(), 0ull);
  }

  // Ops: "a" adds one file, "bN" adds N in one batch, "dR" deletes row R.
  void numbering_data() {
    QTest::addColumn<QString>("ops");
    QTest::addColumn<QStringList>("numbers");
    QTest::addColumn<QStringList>("files");
    QTest::newRow("three adds") << "a a a" << QStringList{"0", "1", "2"} << QStringList{"f0", "f1", "f2"};
    QTest::newRow("delete middle, add: 0 2 2")
        << "a a a d1 a" << QStringList{"0", "2", "2"} << QStringList{"f0", "f2", "f3"};
    QTest::newRow("delete first, add") << "a a a d0 a" << QStringList{"1", "2", "2"}
                                       << QStringList{"f1", "f2", "f3"};
    QTest::newRow("delete the only row") << "a d0" << QStringList{} << QStringList{};
    QTest::newRow("delete out of range") << "a a d-1 d2 d99" << QStringList{"0", "1"}
                                         << QStringList{"f0", "f1"};
    QTest::newRow("batch into empty") << "b3" << QStringList{"0", "1", "2"}
                                      << QStringList{"f0", "f1", "f2"};
    QTest::newRow("batch after delete") << "a a a d1 b2" << QStringList{"0", "2", "2", "3"}
                                        << QStringList{"f0", "f2", "f3", "f4"};
    QTest::newRow("empty batch") << "a b0" << QStringList{"0"} << QStringList{"f0"};
  }
  void numbering() {
    QFETCH(QString, ops);
    QFETCH(QStringList, numbers);
    QFETCH(QStringList, files);
    Checked c;
    int next = 0;
    auto name = [&next] { return QStringLiteral("f%1").arg(next++); };
    for (const QString& op : ops.split(' ')) {
      const int n = op.mid(1).toInt();
      if (op == "a") {
        c.model.AddFiles({name()});
      } else if (op.startsWith('b')) {
        QStringList batch;
        for (int i = 0; i < n; ++i) batch << name();
        c.model.AddFiles(batch);
      } else {
        QCOMPARE(c.model.DeleteFile(n), n >= 0 && n < c.model.rowCount());
      }
    }
    QCOMPARE(Column(c.model, MergeList::kColNumber), numbers);
    QCOMPARE(c.model.Paths(), files);
  }

  // Rows a, b, c: a readable, b unreadable (a tooltip, no facts), c not taken
  // as a WAV file (no type).
  void moves_data() {
    QTest::addColumn<bool>("up");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("order");
    QTest::newRow("up 1") << true << 1 << "bac";
    QTest::newRow("up last") << true << 2 << "acb";
    QTest::newRow("up top row") << true << 0 << "abc";
    QTest::newRow("up -1") << true << -1 << "abc";
    QTest::newRow("up past end") << true << 3 << "abc";
    QTest::newRow("down top row") << false << 0 << "bac";
    QTest::newRow("down 1") << false << 1 << "acb";
    QTest::newRow("down last row") << false << 2 << "abc";
    QTest::newRow("down -1") << false << -1 << "abc";
    QTest::newRow("down past end") << false << 3 << "abc";
  }
  void moves() {
    QFETCH(bool, up);
    QFETCH(int, row);
    QFETCH(QString, order);
    Checked c;
    c.model.AddFiles(Paths({"pcm16", "missing", "wave"}));
    // What each file shows in cells 1..7, and its tooltip.
    std::map<QChar, QStringList> cells;
    for (int r = 0; r < 3; ++r) {
      QStringList& s = cells[QChar('a' + r)];
      for (int col = MergeList::kColFile; col < MergeList::kColumnCount; ++col) {
        s << c.model.index(r, col).data().toString();
      }
      s << c.model.index(r, MergeList::kColSize).data(Qt::ToolTipRole).toString();
    }
    const Readiness before = c.model.readiness();
    QSignalSpy changed(&c.model, &QAbstractItemModel::dataChanged);
    QSignalSpy verdict(&c.model, &MergeList::readinessChanged);

    const bool can = up ? c.model.CanMoveUp(row) : c.model.CanMoveDown(row);
    QCOMPARE(up ? c.model.MoveUp(row) : c.model.MoveDown(row), order != "abc");
    QCOMPARE(can, order != "abc");
    QCOMPARE(changed.count(), order != "abc" ? 1 : 0);

    QCOMPARE(Column(c.model, MergeList::kColNumber), (QStringList{"0", "1", "2"}));
    for (int r = 0; r < 3; ++r) {
      QStringList now;
      for (int col = MergeList::kColFile; col < MergeList::kColumnCount; ++col) {
        now << c.model.index(r, col).data().toString();
      }
      now << c.model.index(r, MergeList::kColSize).data(Qt::ToolTipRole).toString();
      QCOMPARE(now, cells[order[r]]);
      QCOMPARE(c.model.Row(r).facts.has_value(), order[r] == 'a');
    }
    QCOMPARE(verdict.count(), 0);
    QCOMPARE(c.model.readiness(), before);
  }

  // Files by preset name; the expected verdict from the first differing row.
  void readiness_data() {
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("other");
    const int ready = int(Readiness::State::kReady);
    const int few = int(Readiness::State::kTooFewRows);
    const int differs = int(Readiness::State::kDiffers);
    const int unreadable = int(Readiness::State::kUnreadable);
    QTest::newRow("empty") << QStringList{} << few << -1 << "" << "" << "";
    QTest::newRow("one row") << QStringList{"pcm16"} << few << -1 << "" << "" << "";
    QTest::newRow("one unreadable row") << QStringList{"missing"} << few << -1 << "" << "" << "";
    QTest::newRow("same file twice") << QStringList{"pcm16", "pcm16"} << ready << -1 << "" << "" << "";
    QTest::newRow("channels 2 vs 1") << QStringList{"pcm16", "pcm16mono"} << differs << 1 << "channels"
                                     << "2" << "1";
    QTest::newRow("format 1 vs 3") << QStringList{"pcm32", "float32"} << differs << 1 << "format" << "PCM"
                                   << "IEEE float";
    QTest::newRow("sample rate") << QStringList{"pcm16", "rate22k"} << differs << 1 << "sample rate"
                                 << "44100" << "22050";
    QTest::newRow("bits, same block align") << QStringList{"pcm32", "pcm24in32"} << differs << 1
                                            << "bits per sample" << "32" << "24";
    QTest::newRow("block align, same bits") << QStringList{"pcm24in32", "pcm24"} << differs << 1
                                            << "block align" << "8" << "6";
    QTest::newRow("valid bits") << QStringList{"ext24v24", "ext24v20"} << differs << 1 << "valid bits"
                                << "24" << "20";
    QTest::newRow("extensible sub-formats") << QStringList{"ext32pcm", "ext32float"} << differs << 1 << "format"
                                            << "PCM (extensible)" << "IEEE float (extensible)";
    QTest::newRow("extensible PCM beside plain PCM") << QStringList{"pcm32", "ext32pcm", "pcm32"} << ready << -1
                                                     << "" << "" << "";
    QTest::newRow("extensible float beside plain float") << QStringList{"ext32float", "float32"} << ready << -1
                                                         << "" << "" << "";
    QTest::newRow("extensible 24 bits beside plain 16") << QStringList{"pcm16", "ext24in24"} << differs << 1
                                                        << "bits per sample" << "16" << "24";
    QTest::newRow("extensible rows alike") << QStringList{"ext24v24", "ext24v24", "ext24v24"} << ready
                                           << -1 << "" << "" << "";
    // A row that was not read is never "the same format", not even as another such row.
    QTest::newRow("wav then unreadable") << QStringList{"pcm16", "missing"} << unreadable << 1 << "" << ""
                                         << "";
    QTest::newRow("short header after wav") << QStringList{"pcm16", "pcm16", "short"} << unreadable << 2
                                            << "" << "" << "";
    QTest::newRow("non-wav name first") << QStringList{"wave", "pcm16"} << unreadable << 0 << "" << "" << "";
    QTest::newRow("only .wave names") << QStringList{"wave", "wave", "wave"} << unreadable << 0 << "" << ""
                                      << "";
    QTest::newRow("unreadable and non-wav rows")
        << QStringList{"missing", "wave", "short"} << unreadable << 0 << "" << "" << "";
    QTest::newRow("unreadable after a difference") << QStringList{"pcm16", "rate22k", "missing"} << differs
                                                   << 1 << "sample rate" << "44100" << "22050";
    QTest::newRow("second differs, third too") << QStringList{"pcm16", "rate22k", "pcm16mono"} << differs
                                               << 1 << "sample rate" << "44100" << "22050";
    QTest::newRow("third differs") << QStringList{"pcm16", "pcm16", "pcm16mono"} << differs << 2
                                   << "channels" << "2" << "1";
  }
  void readiness() {
    QFETCH(QStringList, files);
    QFETCH(int, state);
    QFETCH(int, row);
    QFETCH(QString, field);
    QFETCH(QString, first);
    QFETCH(QString, other);
    // One batch, and one file at a time, must reach the same verdict as the
    // rule run over the finished rows.
    Checked batch, single;
    batch.model.AddFiles(Paths(files));
    for (const QString& p : Paths(files)) single.model.AddFiles({p});
    for (const MergeList* m : {&batch.model, &single.model}) {
      const Readiness& r = m->readiness();
      QCOMPARE(int(r.state), state);
      QCOMPARE(r.row, row);
      if (!field.isEmpty()) QCOMPARE(QString(corvane::cli::FieldWords(r.fields.at(0))), field);
      QCOMPARE(ValueOf(r, r.first_format), first);
      QCOMPARE(ValueOf(r, r.other_format), other);
      QCOMPARE(r.first_path, row < 0 ? QString() : Path(files[0]));
      QCOMPARE(r.other_path, row < 0 ? QString() : Path(files[row]));
      QCOMPARE(CheckReadiness(m->Rows()), r);
    }
  }

  void readinessSignals() {
    Checked c;
    QSignalSpy spy(&c.model, &MergeList::readinessChanged);
    // The verdict a signal announced, as readiness() tells it.
    auto last = [&] {
      spy.takeLast();
      return c.model.readiness().ready();
    };
    QVERIFY(!c.model.readiness().ready());
    const Readiness tooFew = c.model.readiness();
    QCOMPARE(tooFew.state, Readiness::State::kTooFewRows);
    // The verdict the last signal announced: what differs, and in which file.
    auto differs = [&c, this](const char* other, corvane::wav::FormatField field, const QString& first, const QString& now) {
      const Readiness& r = c.model.readiness();
      return r.state == Readiness::State::kDiffers && r.other_path == Path(other) && r.fields.at(0) == field &&
             ValueOf(r, r.first_format) == first && ValueOf(r, r.other_format) == now;
    };

    c.model.AddFiles({Path("pcm16")});
    QCOMPARE(spy.count(), 0);
    c.model.AddFiles({Path("pcm16")});
    QCOMPARE(spy.count(), 1);
    QCOMPARE(last(), true);
    c.model.AddFiles({Path("pcm16")});
    QCOMPARE(spy.count(), 0);
    c.model.AddFiles({Path("rate22k")});
    QCOMPARE(last(), false);
    QVERIFY(differs("rate22k", corvane::wav::FormatField::kSampleRate, "44100", "22050"));
    // Rows after the first difference leave the verdict as it was.
    c.model.AddFiles(Paths({"pcm16mono", "pcm16"}));
    QCOMPARE(spy.count(), 0);
    QCOMPARE(c.model.readiness().row, 3);
    QVERIFY(!c.model.DeleteFile(-1));
    QVERIFY(!c.model.DeleteFile(6));
    QCOMPARE(spy.count(), 0);

    QVERIFY(c.model.DeleteFile(3));
    QCOMPARE(last(), false);
    QVERIFY(differs("pcm16mono", corvane::wav::FormatField::kChannels, "2", "1"));
    QCOMPARE(c.model.readiness().row, 3);
    QVERIFY(c.model.DeleteFile(3));
    QCOMPARE(last(), true);
    while (c.model.rowCount() > 1) c.model.DeleteFile(0);
    QCOMPARE(last(), false);
    QCOMPARE(c.model.readiness(), tooFew);
    QCOMPARE(spy.count(), 0);
  }

  void batchIsOneInsertion() {
    Checked c;
    c.model.AddFiles({Path("pcm16")});
    QSignalSpy inserted(&c.model, &QAbstractItemModel::rowsInserted);
    QSignalSpy verdict(&c.model, &MergeList::readinessChanged);
    c.model.AddFiles(Paths({"pcm16", "pcm16", "pcm16", "pcm16"}));
    QCOMPARE(inserted.count(), 1);
    QCOMPARE(inserted[0][1].toInt(), 1);
    QCOMPARE(inserted[0][2].toInt(), 4);
    QCOMPARE(verdict.count(), 1);
    QCOMPARE(c.model.OutputBytesEstimate(), static_cast<quint64>(QFileInfo(Path("pcm16")).size()) + 4 * 16ull);
    c.model.AddFiles({});
    QCOMPARE(inserted.count(), 1);
  }

  void unreadableRowsShowTheirReason_data() {
    QTest::addColumn<QString>("path");
    QTest::newRow("missing file") << "missing";
    QTest::newRow("header cut short") << "short";
    QTest::newRow("corpus: fmt chunk of 2 bytes") << Corpus("taglib_segfault.wav");
    QTest::newRow("corpus: garbage chunk id, no fmt")
        << Corpus("hound_fuzz-crash-e879de4eb4d206c59e21f0e01def16457af80fdc.wav");
  }
  void unreadableRowsShowTheirReason() {
    QFETCH(QString, path);
    if (path.startsWith('/') && !QFile::exists(path)) QSKIP("corpus not present");
    Checked c;
    c.model.AddFiles({Path("pcm16"), Path(path)});
    const QString reason = c.model.ReadError(1);
    QVERIFY(!reason.isEmpty());
    QCOMPARE(c.model.Row(1).type, QString("wav"));
    QVERIFY(!c.model.Row(1).facts);
    for (int col = 0; col < MergeList::kColumnCount; ++col) {
      if (col == MergeList::kColFile) {
        QCOMPARE(c.model.index(1, col).data(Qt::ToolTipRole).toString(), QDir::toNativeSeparators(c.model.Row(1).path) + "\n" + reason);
        continue;
      }
      QCOMPARE(c.model.index(1, col).data(Qt::ToolTipRole).toString(), reason);
      QVERIFY(!c.model.index(0, col).data(Qt::ToolTipRole).isValid());
      if (col >= MergeList::kColFormat) QVERIFY(c.model.index(1, col).data().toString().isEmpty());
    }
    QVERIFY(!c.model.readiness().ready());
  }

  void rf64RowsSayTheirContainer() {
    const QString rf64 = Corpus("taglib_rf64.wav");
    if (!QFile::exists(rf64)) QSKIP("corpus not present");
    Checked c;
    // A first file of its format: the container is then all the tooltip has to say.
    c.model.AddFiles({Path("pcm16at48k"), rf64});
    QVERIFY(c.model.ReadError(1).isEmpty());
    QCOMPARE(c.model.index(1, MergeList::kColSize).data().toString(), QString("9600"));
    QCOMPARE(c.model.index(1, MergeList::kColFile).data(Qt::ToolTipRole).toString(), rf64 + "\nRF64");
    QCOMPARE(c.model.index(1, MergeList::kColFormat).data(Qt::ToolTipRole).toString(), QString("RF64"));
    QVERIFY(!c.model.index(0, MergeList::kColFormat).data(Qt::ToolTipRole).isValid());
    // After a 44.1 kHz file: the container, and then why it cannot follow.
    QVERIFY(c.model.DeleteFile(0));
    c.model.InsertFiles(0, {Path("pcm16")});
    const QString tip = c.model.index(1, MergeList::kColFile).data(Qt::ToolTipRole).toString();
    QVERIFY2(tip.startsWith(rf64 + "\nRF64\n") && tip.contains("sample rate"), qPrintable(tip));
  }

  void corpusExtensibleRows() {
    const QString mm = Corpus("mm_extensible.wav");
    const QString v24 = Corpus("hound_waveformatextensible-24bit-4byte-48kHz-stereo.wav");
    const QString v32 = Corpus("hound_waveformatextensible-32bit-48kHz-stereo.wav");
    if (!QFile::exists(mm) || !QFile::exists(v24) || !QFile::exists(v32)) QSKIP("corpus not present");
    Checked c;
    c.model.AddFiles({mm, v24, v32});
    QCOMPARE(c.model.Row(0).number, QString("0"));
    QStringList cells;
    for (int col = MergeList::kColType; col < MergeList::kColumnCount; ++col) {
      cells << c.model.index(0, col).data().toString();
    }
    QCOMPARE(cells, (QStringList{"wav", "65534 (1)", "2", "26460", "44100", "24", "0:00:00.100", "—"}));
    QVERIFY(!c.model.readiness().ready());
    QVERIFY(c.model.DeleteFile(0));
    // Same container (32 bits in 8-byte frames), 24 vs 32 valid bits.
    const Readiness& r = c.model.readiness();
    QCOMPARE(r.fields, std::vector{corvane::wav::FormatField::kValidBits});
    QCOMPARE(ValueOf(r, r.first_format), QString("24"));
    QCOMPARE(ValueOf(r, r.other_format), QString("32"));
  }

  // Several rows one place at once, by letters a..e: the rows chosen, the
  // order after, and where the chosen ones went. The numbers stay in place.
  void moveRows_data() {
    QTest::addColumn<QList<int>>("rows");
    QTest::addColumn<int>("step");
    QTest::addColumn<QString>("order");
    QTest::addColumn<QList<int>>("landed");
    QTest::newRow("b and d up") << QList<int>{1, 3} << -1 << "badce" << QList<int>{0, 2};
    QTest::newRow("b and d down") << QList<int>{1, 3} << +1 << "acbed" << QList<int>{2, 4};
    QTest::newRow("a block up") << QList<int>{2, 3} << -1 << "acdbe" << QList<int>{1, 2};
    // Row 0 cannot go up, and row 1 must not jump over it, or the chosen rows would change places
    // with each other.
    QTest::newRow("a block at the top stays whole") << QList<int>{0, 1} << -1 << "abcde" << QList<int>{0, 1};
    QTest::newRow("a block at the bottom stays whole") << QList<int>{3, 4} << +1 << "abcde" << QList<int>{3, 4};
    // Row 0 stays where it is while row 2 goes up by one, past b, and lands in row 1.
    QTest::newRow("the top row stays, the other moves") << QList<int>{0, 2} << -1 << "acbde" << QList<int>{0, 1};
    QTest::newRow("the bottom row stays, the other moves") << QList<int>{2, 4} << +1 << "abdce" << QList<int>{3, 4};
    QTest::newRow("every row") << QList<int>{0, 1, 2, 3, 4} << -1 << "abcde" << QList<int>{0, 1, 2, 3, 4};
    // The landing places are listed in the order in which the rows were given: row 3 goes to 2 and
    // row 1 to 0, the same result as for a sorted choice.
    QTest::newRow("given out of order") << QList<int>{3, 1} << -1 << "badce" << QList<int>{2, 0};
    // A landing place of -1 tells the test to skip the row, because it has no entry in the result
    // to look up.
    QTest::newRow("rows that are not there") << QList<int>{-1, 5} << -1 << "abcde" << QList<int>{-1, -1};
  }
  void moveRows() {
    QFETCH(QList<int>, rows);
    QFETCH(int, step);
    QFETCH(QString, order);
    QFETCH(QList<int>, landed);
    Checked c;
    QStringList files;
    // The five files have the same content and differ only in name, so the order of the rows
    // cannot affect the verdict.
    for (QChar letter : QString("abcde")) files << Write(QString(letter) + ".wav", BuildWav(WavShape{}));
    c.model.AddFiles(files);
    QSignalSpy verdict(&c.model, &MergeList::readinessChanged);
    const std::vector<int> wentTo = c.model.MoveRows(std::vector<int>(rows.begin(), rows.end()), step);
    QString now;
    for (const QString& path : c.model.Paths()) now += QFileInfo(path).baseName();
    QCOMPARE(now, order);
    QCOMPARE(Column(c.model, MergeList::kColNumber), (QStringList{"0", "1", "2", "3", "4"}));
    // The result has one entry for each row of the list, chosen or not, and is indexed by the
    // row's old place.
    QCOMPARE(wentTo.size(), std::size_t{5});
    for (int i = 0; i < rows.size(); ++i) {
      if (landed[i] < 0) continue;
      QCOMPARE(wentTo[std::size_t(rows[i])], landed[i]);
      // Checks the reported place against the list itself: the file now at that place must be the
      // one whose letter belongs to the old row.
      QCOMPARE(QFileInfo(c.model.Paths()[landed[i]]).baseName(), QString(QChar('a' + rows[i])));
    }
    QCOMPARE(verdict.count(), 0);
  }

  // A file listed twice is pointed out on the copy that came in later, by the
  // first one's number, wherever either has moved; a link to the file is the file.
  void duplicates() {
    Checked c;
    c.model.SetDuplicateWords([](const QString& number) { return "twice, after " + number; });
    const QString a = Write("dup-a.wav", BuildWav(WavShape{})), b = Write("dup-b.wav", BuildWav(WavShape{}));
    QString link = Path("missing.wav");  // named twice, opened never: told by its path
#ifndef _WIN32
    link = dir_.filePath("dup-link.wav");
    QVERIFY(QFile::link(a, link));
#endif
    c.model.AddFiles({a, b, link, Path("missing.wav"), b});
    auto firsts = [&c] {
      QList<int> out;
      for (int r = 0; r < c.model.rowCount(); ++r) out << c.model.DuplicateOf(r);
      return out;
    };
#ifndef _WIN32
    QCOMPARE(firsts(), (QList<int>{-1, -1, 0, -1, 1}));
#else
    QCOMPARE(firsts(), (QList<int>{-1, -1, -1, 2, 1}));
#endif
    QCOMPARE(c.model.index(4, MergeList::kColSize).data(MergeList::kDuplicateOfRole).toString(), QString("1"));
    QVERIFY(c.model.index(4, MergeList::kColFile).data(Qt::ToolTipRole).toString().endsWith("\ntwice, after 1"));
    QVERIFY(!c.model.index(1, MergeList::kColSize).data(MergeList::kDuplicateOfRole).isValid());
    QVERIFY(c.model.MoveDown(1));  // b goes below the second of a's names
    QCOMPARE(c.model.DuplicateOf(2), -1);
    QCOMPARE(c.model.DuplicateOf(4), 2);
    // Numbers stay with the places: the earlier b is now number 2.
    QCOMPARE(c.model.index(4, MergeList::kColFile).data(MergeList::kDuplicateOfRole).toString(), QString("2"));
    QVERIFY(c.model.DeleteFile(2));
    QCOMPARE(c.model.DuplicateOf(3), -1);
    // Put in above it, a later copy is still the one pointed out.
    c.model.InsertFiles(0, {b});
    QCOMPARE(c.model.DuplicateOf(0), 4);
    QCOMPARE(c.model.DuplicateOf(4), -1);
  }

  // A name's bytes survive the list whatever they are: UTF-8 decodes, any
  // other byte is kept apart (shown as U+FFFD) and given back as it was.
  void layerPathsKeepEveryByte_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("shown");
    QTest::newRow("UTF-8 Chinese") << QByteArray("/m/\xE4\xBD\xA0\xE5\xA5\xBD.wav") << QString("/m/你好.wav");
    QTest::newRow("GBK") << QByteArray("/m/\xC4\xE3\xBA\xC3.wav") << QString("/m/\uFFFD\uFFFD\uFFFD\uFFFD.wav");
    QTest::newRow("GBK beside UTF-8") << QByteArray("/\xE4\xBD\xA0/\xC4\xE3.wav") << QString("/你/\uFFFD\uFFFD.wav");
    QTest::newRow("overlong slash") << QByteArray("/m/\xC0\xAF.wav") << QString("/m/\uFFFD\uFFFD.wav");
    QTest::newRow("encoded surrogate") << QByteArray("/m/\xED\xA0\x80.wav") << QString("/m/\uFFFD\uFFFD\uFFFD.wav");
    QTest::newRow("cut at the end") << QByteArray("/m/a\xE4\xBD") << QString("/m/a\uFFFD\uFFFD");
    QTest::newRow("emoji") << QByteArray("/m/\xF0\x9F\x8E\xB5.wav") << QString::fromUtf8("/m/\xF0\x9F\x8E\xB5.wav");
    QTest::newRow("past U+10FFFF") << QByteArray("/m/\xF4\x90\x80\x80") << QString("/m/\uFFFD\uFFFD\uFFFD\uFFFD");
  }
  void layerPathsKeepEveryByte() {
#ifdef _WIN32
    QSKIP("Windows names are UTF-16: no bytes to keep");
#else
    QFETCH(QByteArray, bytes);
    QFETCH(QString, shown);
    const QString held = corvane::list::FromLayerPath(bytes.toStdString());
    QCOMPARE(QByteArray::fromStdString(corvane::list::ToLayerPath(held)), bytes);
    QCOMPARE(corvane::list::ShownPath(held), shown);
#endif
  }

  // Names as a file manager sorts them: numbers by value, letters as the
  // language compares them, whatever their case.
  // 48 kHz mono 16-bit pieces of 48000 frames (one second) each, by their
  // time references: the start column, the seams, the sort by time.
  void recordingTimes() {
    auto piece = [&](const QString& name, std::optional<std::uint64_t> tr) {
      return Write(name, BuildWav({.channels = 1, .rate = 48000, .block_align = 2, .data_bytes = 96000,
                                   .data_declared = 96000, .time_reference = tr}));
    };
    const std::uint64_t start = (12 * 3600 + 40 * 60 + 44) * 48000ull + 28752;  // 12:40:44.599
    const QString a = piece("t1.wav", start), b = piece("t2.wav", start + 48000), c = piece("t3.wav", start + 96000 + 60000);
    const QString untimed = piece("t4.wav", std::nullopt);
    using State = MergeList::Continuity::State;
    Checked m;
    m.model.AddFiles({c, untimed, b, a});
    QCOMPARE(m.model.index(3, MergeList::kColStart).data().toString(), QString("12:40:44.599"));
    QCOMPARE(m.model.index(1, MergeList::kColStart).data().toString(), QString("—"));
    QCOMPARE(m.model.TimedRowCount(), 3);
    QCOMPARE(m.model.CheckContinuity().state, State::kOverlap);  // c, then nothing said, then b before a
    QCOMPARE(m.model.CheckContinuity().row, 3);
    QVERIFY(m.model.SortByTime());
    QCOMPARE(m.model.Paths(), (QStringList{a, b, c, untimed}));
    QCOMPARE(m.model.Row(0).number, QString("0"));  // numbers stay where they are
    const auto gap = m.model.CheckContinuity();
    QCOMPARE(gap.state, State::kGap);
    QCOMPARE(gap.row, 2);
    QCOMPARE(gap.samples, 60000ull);
    QVERIFY(!m.model.SortByTime());
    QVERIFY(m.model.DeleteFile(2));
    QCOMPARE(m.model.CheckContinuity().state, State::kNoClaim);  // the untimed row's seam proves nothing
    QVERIFY(m.model.DeleteFile(2));
    QCOMPARE(m.model.CheckContinuity().state, State::kContinuous);
  }

  // Names as a file manager sorts them: numbers by value, letters as the
  // language compares them, whatever their case.
  void naturalOrder_data() {
    QTest::addColumn<QStringList>("given");
    QTest::addColumn<QStringList>("sorted");
    QTest::newRow("take2 before take10") << QStringList{"/m/take10.wav", "/m/take2.wav", "/m/take1.wav"}
                                         << QStringList{"/m/take1.wav", "/m/take2.wav", "/m/take10.wav"};
    // The first number that differs decides: 9 is below 10, so a9b99 comes first although its
    // second number is the largest.
    QTest::newRow("numbers inside names") << QStringList{"/m/a10b10.wav", "/m/a10b2.wav", "/m/a9b99.wav"}
                                          << QStringList{"/m/a9b99.wav", "/m/a10b2.wav", "/m/a10b10.wav"};
    QTest::newRow("letter case") << QStringList{"/m/Take3.wav", "/m/take20.wav", "/m/TAKE1.wav"}
                                 << QStringList{"/m/TAKE1.wav", "/m/Take3.wav", "/m/take20.wav"};
    // The folder does not count while the names differ, so a file from /z can come before one from
    // /a.
    QTest::newRow("by name, not by folder") << QStringList{"/z/a2.wav", "/a/b1.wav", "/b/a10.wav"}
                                            << QStringList{"/z/a2.wav", "/b/a10.wav", "/a/b1.wav"};
    // Equal names fall back on the folder, where numbers are also compared by value: 2 comes
    // before 10.
    QTest::newRow("same name: by folder") << QStringList{"/m/2/x.wav", "/m/10/x.wav", "/m/1/x.wav"}
                                          << QStringList{"/m/1/x.wav", "/m/2/x.wav", "/m/10/x.wav"};
    QTest::newRow("the same file twice stays twice") << QStringList{"/m/b.wav", "/m/a.wav", "/m/b.wav"}
                                                      << QStringList{"/m/a.wav", "/m/b.wav", "/m/b.wav"};
    QTest::newRow("Chinese names") << QStringList{"/m/第10段.wav", "/m/第2段.wav"}
                                   << QStringList{"/m/第2段.wav", "/m/第10段.wav"};
  }
  void naturalOrder() {
    QFETCH(QStringList, given);
    QFETCH(QStringList, sorted);
    QCOMPARE(corvane::list::InNaturalOrder(given), sorted);
  }
};

// Runs the tests with a QCoreApplication, so no display is needed. The model tests use no widgets.
QTEST_GUILESS_MAIN(MergeListTest)
#include "tst_merge_list.moc"
