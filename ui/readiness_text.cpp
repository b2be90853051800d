#include "ui/readiness_text.h"

#include <QCoreApplication>
#include <QFileInfo>

#include "list/merge_list.h"
#include "ui/error_texts.h"

namespace corvane::ui {
namespace {

// lupdate finds the texts by this class.
class ReadinessText {
  Q_DECLARE_TR_FUNCTIONS(ReadinessText)
};

QString ValueText(const QString& value) { return value.isEmpty() ? ReadinessText::tr("无") : value; }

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
  // A file that was never read, or could not be, is the likelier story than a
  // format that differs.
  for (const QString& path : {r.other_path, r.first_path}) {
    const list::MergeRow* row = RowOf(rows, path);
    if (!row) continue;
    // A folder is a folder, whatever its name ends in.
    if (row->read_error) return ReadinessText::tr("%1 无法读取：%2").arg(name(path), ReasonText(*row->read_error));
    if (row->type.isEmpty()) return ReadinessText::tr("%1 的文件名不以“.wav”结尾").arg(name(path));
  }
  return ReadinessText::tr("%1 与 %2 的%3不同：%4，%5")
      .arg(name(r.other_path), name(r.first_path), FieldText(r.field), ValueText(r.other_value),
           ValueText(r.first_value));
}

}  // namespace corvane::ui
