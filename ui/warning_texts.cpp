#include "ui/warning_texts.h"

#include <QCoreApplication>
#include <QStringList>

#include <algorithm>
#include <utility>

#include "list/layer_path.h"

#include "wav/riff_layout.h"
#include "wav/wav_info.h"

namespace corvane::ui {
namespace {

// lupdate finds the texts by this class.
class WarningTexts {
  Q_DECLARE_TR_FUNCTIONS(WarningTexts)
};

// For %n: a count past an int is still "many".
int Count(std::uint64_t n) { return n > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(n); }

// As the errors decode theirs: the file layer's bytes, UTF-8 on Windows.
QString Path(const std::string& path) { return list::ShownPath(list::FromLayerText(path)); }

// A marker's label as stored: UTF-8 by every writer we know; a long one shortened.
QString Label(const std::string& label) {
  constexpr qsizetype kMost = 60;
  QString text = QString::fromUtf8(label.data(), static_cast<qsizetype>(std::min<std::size_t>(label.size(), 4 * kMost)));
  if (text.size() > kMost) text = text.left(kMost - 1) + QChar(0x2026);
  return text;
}

// "标记 3“Verse”" or "标记 3".
QString MarkerName(const wav::Warning& w) {
  if (w.label.empty()) return WarningTexts::tr("标记 %1").arg(w.marker_id);
  return WarningTexts::tr("标记 %1“%2”").arg(QString::number(w.marker_id), Label(w.label));
}

// What one warning left out, by kind: the box's summary counts each kind once.
enum class LeftOut {
  kMarkersPastEnd,
  kMarkersPast32Bit,
  kMarkersOverLimit,
  kLabelsWithoutMarker,
  kLabelsOverLimit,
  kBrokenMarkerChunks,
  kExtraCueChunks,
  kCompressedMarkers,
  kCompressedJoinMarkers,
  kChunksNotRead,
  kInputsCutShort,
  kInputsWithoutAudio,
  kMetadataNotRead,
  kGaps,
  kOverlaps,
  kFirstFilesOwn,
  kLoudnessNotMeasured,
  kSomething,
};

LeftOut KindOf(wav::WarningWhy why) {
  using wav::WarningWhy;
  switch (why) {
    case WarningWhy::kMarkerPastEnd: return LeftOut::kMarkersPastEnd;
    case WarningWhy::kMarkerPast32Bit:
    case WarningWhy::kJoinMarkerPast32Bit: return LeftOut::kMarkersPast32Bit;
    case WarningWhy::kTooManyMarkers: return LeftOut::kMarkersOverLimit;
    case WarningWhy::kLabelsWithoutMarker: return LeftOut::kLabelsWithoutMarker;
    case WarningWhy::kTooManyLabels: return LeftOut::kLabelsOverLimit;
    case WarningWhy::kCueWithoutCount:
    case WarningWhy::kCuePointsPastBody:
    case WarningWhy::kAdtlBrokenEntry:
    case WarningWhy::kAdtlStrayBytes:
    case WarningWhy::kAdtlCutOff:
    case WarningWhy::kAdtlTooLarge: return LeftOut::kBrokenMarkerChunks;
    case WarningWhy::kSecondCueChunk: return LeftOut::kExtraCueChunks;
    case WarningWhy::kMarkersCompressed: return LeftOut::kCompressedMarkers;
    case WarningWhy::kJoinMarkersCompressed: return LeftOut::kCompressedJoinMarkers;
    case WarningWhy::kChunksNotRead: return LeftOut::kChunksNotRead;
    case WarningWhy::kInputCutShort: return LeftOut::kInputsCutShort;
    case WarningWhy::kInputNoAudio: return LeftOut::kInputsWithoutAudio;
    case WarningWhy::kBextTooShort:
    case WarningWhy::kBextHistoryLong:
    case WarningWhy::kIxmlBroken:
    case WarningWhy::kIxmlTooLarge: return LeftOut::kMetadataNotRead;
    case WarningWhy::kStartsAfterGap: return LeftOut::kGaps;
    case WarningWhy::kStartsInOverlap: return LeftOut::kOverlaps;
    case WarningWhy::kChunkLeftOut:
    case WarningWhy::kPeakLeftOut: return LeftOut::kFirstFilesOwn;
    // The bext stays; only its loudness is marked, so "left out" would be untrue.
    case WarningWhy::kLoudnessNotMeasured: return LeftOut::kLoudnessNotMeasured;
    case WarningWhy::kEnd: break;
  }
  return LeftOut::kSomething;
}

// How many things of its kind a warning stands for.
std::uint64_t Things(const wav::Warning& w) {
  switch (KindOf(w.why)) {
    case LeftOut::kMarkersOverLimit:
    case LeftOut::kLabelsWithoutMarker:
    case LeftOut::kLabelsOverLimit:
    case LeftOut::kExtraCueChunks: return w.count;
    default: return 1;
  }
}

QString SummaryOf(LeftOut kind, std::uint64_t things) {
  const int n = Count(things);
  switch (kind) {
    case LeftOut::kMarkersPastEnd: return WarningTexts::tr("有 %n 个标记没有写入（在文件末尾之后）", nullptr, n);
    case LeftOut::kMarkersPast32Bit:
      return WarningTexts::tr("有 %n 个标记没有写入（超出了标记块能记录的位置）", nullptr, n);
    case LeftOut::kMarkersOverLimit: return WarningTexts::tr("有 %n 个标记没有写入（超出了标记块的上限）", nullptr, n);
    case LeftOut::kLabelsWithoutMarker: return WarningTexts::tr("有 %n 个标签没有写入（不属于任何标记）", nullptr, n);
    case LeftOut::kLabelsOverLimit: return WarningTexts::tr("有 %n 个标签没有写入（超出了标签列表的上限）", nullptr, n);
    case LeftOut::kBrokenMarkerChunks:
      return WarningTexts::tr("有 %n 个已损坏的标记块或标签列表没有写入", nullptr, n);
    case LeftOut::kExtraCueChunks: return WarningTexts::tr("有 %n 个多余的标记块没有写入", nullptr, n);
    case LeftOut::kCompressedMarkers: return WarningTexts::tr("压缩音频中的标记没有写入");
    case LeftOut::kCompressedJoinMarkers: return WarningTexts::tr("压缩音频没有添加合并标记");
    case LeftOut::kChunksNotRead: return WarningTexts::tr("有 %n 个文件的块太多，后面的块没有读取", nullptr, n);
    case LeftOut::kInputsCutShort: return WarningTexts::tr("有 %n 个文件不完整，只合并了其中有的音频", nullptr, n);
    case LeftOut::kInputsWithoutAudio: return WarningTexts::tr("有 %n 个文件没有音频", nullptr, n);
    case LeftOut::kMetadataNotRead:
      return WarningTexts::tr("有 %n 处录音信息（bext、iXML）没有完整读取", nullptr, n);
    case LeftOut::kGaps: return WarningTexts::tr("有 %n 个文件与前一个文件之间有间隔", nullptr, n);
    case LeftOut::kOverlaps: return WarningTexts::tr("有 %n 个文件与前一个文件重叠", nullptr, n);
    case LeftOut::kFirstFilesOwn:
      return WarningTexts::tr("有 %n 项只描述第一个文件自己样本的信息没有写入", nullptr, n);
    case LeftOut::kLoudnessNotMeasured: return WarningTexts::tr("第一个文件的响度只属于它自己的样本，输出中记为“未测量”");
    case LeftOut::kSomething: break;
  }
  return WarningTexts::tr("有 %n 处内容没有写入输出文件", nullptr, n);
}


}  // namespace

QString SecondsText(std::uint64_t samples, std::uint32_t rate) {
  const auto ms = wav::Milliseconds(samples, rate);
  if (!ms) return {};
  return QStringLiteral("%1.%2").arg(*ms / 1000).arg(*ms % 1000, 3, 10, QLatin1Char('0'));
}

QString WarningText(const wav::Warning& w) {
  using wav::WarningWhy;
  auto n = [](std::uint64_t v) { return QString::number(v); };
  switch (w.why) {
    case WarningWhy::kCueWithoutCount:
    case WarningWhy::kCuePointsPastBody: return WarningTexts::tr("标记块（cue）已损坏，其中的标记没有写入");
    case WarningWhy::kAdtlBrokenEntry:
    case WarningWhy::kAdtlStrayBytes:
    case WarningWhy::kAdtlCutOff: return WarningTexts::tr("标签列表（adtl）已损坏，没有写入");
    case WarningWhy::kAdtlTooLarge:
      return WarningTexts::tr("标签列表有 %1 字节，超过了可读取的 %2 字节，没有写入").arg(n(w.chunk_bytes), n(w.most));
    case WarningWhy::kMarkerPastEnd:
      return WarningTexts::tr("%1 在第 %2 帧，在文件末尾（共 %3 帧）之后，没有写入")
          .arg(MarkerName(w), n(w.frame), n(w.frames));
    case WarningWhy::kMarkerPast32Bit:
      return WarningTexts::tr("%1 在第 %2 帧，合并后超出了标记块能记录的位置（32 位），没有写入")
          .arg(MarkerName(w), n(w.frame));
    case WarningWhy::kJoinMarkerPast32Bit:
      return WarningTexts::tr("文件开头的合并标记超出了标记块能记录的位置（32 位），没有写入");
    case WarningWhy::kJoinMarkersCompressed:
      return WarningTexts::tr("压缩音频的位置不以帧计，不能添加合并标记");
    case WarningWhy::kMarkersCompressed:
      return WarningTexts::tr("压缩音频中的标记无法移到合并后的位置，没有写入");
    case WarningWhy::kSecondCueChunk:
      return WarningTexts::tr("有 %1 个标记块（cue），只读取了第一个，其余 %n 个没有写入", nullptr, Count(w.count))
          .arg(w.count + 1);
    case WarningWhy::kLabelsWithoutMarker:
      return WarningTexts::tr("%n 个标签不属于此文件中的任何标记，没有写入", nullptr, Count(w.count));
    case WarningWhy::kTooManyMarkers:
      return WarningTexts::tr("%n 个标记没有写入：一个标记块最多记录 %1 个标记", nullptr, Count(w.count)).arg(n(w.most));
    case WarningWhy::kTooManyLabels:
      return WarningTexts::tr("%n 个标签没有写入：一个标签列表最多 %1 字节", nullptr, Count(w.count)).arg(n(w.most));
    case WarningWhy::kChunksNotRead:
      return WarningTexts::tr("块多于 %1 个：偏移 %2 之后的 %3 字节没有读取，其中的块没有写入")
          .arg(QString::number(wav::kMaxChunks), n(w.offset), n(w.count));
    case WarningWhy::kInputCutShort:
      return WarningTexts::tr("不完整：头部声称 %1 字节，只有 %2 字节").arg(n(w.chunk_bytes), n(w.count));
    case WarningWhy::kInputNoAudio:
      return WarningTexts::tr("没有音频：头部声称 %1 字节，文件中有 %2 字节").arg(n(w.chunk_bytes), n(w.count));
    case WarningWhy::kBextTooShort:
      return WarningTexts::tr("广播扩展块（bext）只有 %1 字节，短于其固定字段的 %2 字节，没有读取").arg(n(w.chunk_bytes), n(w.most));
    case WarningWhy::kBextHistoryLong:
      return WarningTexts::tr("广播扩展块（bext）的编码历史超过 %1 字节，只读取了这些").arg(n(w.most));
    case WarningWhy::kIxmlBroken:
      return WarningTexts::tr("iXML 块不是有效的 iXML（在第 %1 字节处出错），没有读取").arg(n(w.offset));
    case WarningWhy::kIxmlTooLarge:
      return WarningTexts::tr("iXML 块有 %1 字节，超过了可读取的 %2 字节，没有读取").arg(n(w.chunk_bytes), n(w.most));
    case WarningWhy::kStartsAfterGap:
      return WarningTexts::tr("在 %1 结束后 %2 个采样（%3 秒）才开始")
          .arg(Path(w.other_file), n(w.count), SecondsText(w.count, w.rate));
    case WarningWhy::kStartsInOverlap:
      return WarningTexts::tr("在 %1 结束前 %2 个采样（%3 秒）就已开始")
          .arg(Path(w.other_file), n(w.count), SecondsText(w.count, w.rate));
    case WarningWhy::kChunkLeftOut:
      return WarningTexts::tr("“%1”块只描述此文件自己的样本，合并后的文件中没有写入").arg(QString::fromStdString(w.id));
    case WarningWhy::kPeakLeftOut:
      return WarningTexts::tr("没有可合并的峰值块（PEAK），合并后的文件中没有写入");
    case WarningWhy::kLoudnessNotMeasured:
      return WarningTexts::tr("广播扩展块（bext）中的响度只是此文件自己的，合并后的文件中记为“未测量”");
    case WarningWhy::kEnd: break;
  }
  // Not a reason: say that something was left out.
  return WarningTexts::tr("有内容没有写入输出文件");
}

QString WarningLine(const wav::Warning& w) {
  if (w.file.empty()) return WarningText(w);
  return Path(w.file) + WarningTexts::tr("：") + WarningText(w);
}

QString LeftOutLine(const std::vector<wav::Warning>& warnings) {
  // One line per kind, in the order the kinds first came.
  std::vector<std::pair<LeftOut, std::uint64_t>> kinds;
  for (const wav::Warning& w : warnings) {
    const LeftOut kind = KindOf(w.why);
    auto it = std::find_if(kinds.begin(), kinds.end(), [kind](const auto& k) { return k.first == kind; });
    if (it == kinds.end()) it = kinds.insert(kinds.end(), {kind, 0});
    it->second += Things(w);
  }
  QStringList lines;
  for (const auto& [kind, things] : kinds) lines << SummaryOf(kind, things);
  return lines.join(QLatin1Char('\n'));
}

QString WarningDetails(const std::vector<wav::Warning>& warnings) {
  // A line said twice is said once, with how often.
  QStringList lines;
  std::vector<int> times;
  for (const wav::Warning& w : warnings) {
    const QString line = WarningLine(w);
    const qsizetype at = lines.indexOf(line);
    if (at >= 0) {
      ++times[static_cast<std::size_t>(at)];
      continue;
    }
    lines << line;
    times.push_back(1);
  }
  for (qsizetype i = 0; i < lines.size(); ++i) {
    const int t = times[static_cast<std::size_t>(i)];
    if (t > 1) lines[i] += WarningTexts::tr("（%n 次）", nullptr, t);
  }
  // A blank line between them: the narrow details box wraps each over lines.
  return lines.join(QStringLiteral("\n\n"));
}

}  // namespace corvane::ui
