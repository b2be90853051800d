#include "ui/warning_texts.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>

#include "wav/riff_layout.h"
#include "wav/wav_info.h"

namespace corvane::ui {
namespace {

// lupdate finds the texts by this class.
class WarningTexts {
  Q_DECLARE_TR_FUNCTIONS(WarningTexts)
};

QString Path(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }

// For %n: a count past an int is still "many".
int Count(std::uint64_t n) { return n > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(n); }

}  // namespace

QString SecondsText(std::uint64_t samples, std::uint32_t rate) {
  const auto ms = wav::Milliseconds(samples, rate);
  if (!ms) return {};
  return QStringLiteral("%1.%2").arg(*ms / 1000).arg(*ms % 1000, 3, 10, QLatin1Char('0'));
}

QString WarningText(const wav::MergeWarning& w) {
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
      return WarningTexts::tr("第 %1 帧的标记超出了文件的 %2 帧，没有写入").arg(n(w.frame), n(w.frames));
    case WarningWhy::kMarkerPast32Bit:
      return WarningTexts::tr("第 %1 帧的标记合并后超出了标记块能记录的位置（32 位），没有写入").arg(n(w.frame));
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
    case WarningWhy::kEnd: break;
  }
  // Not a reason: say that something was left out.
  return WarningTexts::tr("有内容没有写入输出文件");
}

QString WarningLine(const wav::MergeWarning& w) {
  if (w.file.empty()) return WarningText(w);
  return Path(w.file) + WarningTexts::tr("：") + WarningText(w);
}

QString LeftOutLine(const std::vector<wav::MergeWarning>& warnings) {
  if (warnings.empty()) return {};
  return WarningTexts::tr("有 %n 处内容没有写入输出文件，见详情", nullptr, Count(warnings.size()));
}

QString WarningDetails(const std::vector<wav::MergeWarning>& warnings) {
  QStringList lines;
  for (const wav::MergeWarning& w : warnings) lines << WarningLine(w);
  // A blank line between them: the narrow details box wraps each over lines.
  return lines.join(QStringLiteral("\n\n"));
}

}  // namespace corvane::ui
