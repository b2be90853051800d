#include "ui/readiness_text.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLocale>

#include "list/merge_list.h"
#include "ui/error_texts.h"

namespace corvane::ui {
namespace {

// lupdate finds the texts by this class.
class ReadinessText {
  Q_DECLARE_TR_FUNCTIONS(ReadinessText)
};

const list::MergeRow* RowOf(const list::MergeList& rows, const QString& path) {
  for (const auto& row : rows.Rows()) {
    if (row.path == path) return &row;
  }
  return nullptr;
}

}  // namespace

QString ReadinessText(const list::MergeList& rows) {
  const list::Readiness& r = rows.readiness();
  if (r.ready()) return {};
  if (r.state == list::Readiness::State::kTooFewRows) return ReadinessText::tr("至少需要两个文件才能合并");
  // Paths, not positions: a move does not re-run the rule.
  auto name = [](const QString& path) { return QFileInfo(path).fileName(); };
  if (r.state == list::Readiness::State::kUnreadable) {
    const list::MergeRow* row = RowOf(rows, r.other_path);
    // A folder is a folder, whatever its name ends in.
    if (row && row->read_error) {
      return ReadinessText::tr("%1 无法读取：%2").arg(name(r.other_path), ReasonText(*row->read_error));
    }
    if (row && row->type.isEmpty()) return ReadinessText::tr("%1 的文件名不以“.wav”结尾").arg(name(r.other_path));
    return ReadinessText::tr("%1 无法读取").arg(name(r.other_path));
  }
  return ReadinessText::tr("%1 与 %2 不同：%3")
      .arg(name(r.other_path), name(r.first_path), DifferencesText(r.fields, r.first_format, r.other_format));
}

QString TotalText(const list::MergeList& rows) {
  const QString bytes = QLocale().formattedDataSize(static_cast<qint64>(rows.OutputBytesEstimate()), 1,
                                                    QLocale::DataSizeSIFormat);
  return ReadinessText::tr("共 %n 个文件，总时长 %1，输出 %2", nullptr, rows.rowCount())
      .arg(list::MergeList::DurationText(rows.TotalMilliseconds()), bytes);
}

}  // namespace corvane::ui
