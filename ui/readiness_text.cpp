#include "ui/readiness_text.h"

#include <QFileInfo>
#include <QHash>

#include "list/merge_list.h"

namespace corvane::ui {
namespace {

QString FieldText(const QString& field) {
  static const QHash<QString, QString> kNames = {
      {QStringLiteral("format"), QStringLiteral("格式")},
      {QStringLiteral("channels"), QStringLiteral("通道")},
      {QStringLiteral("sample rate"), QStringLiteral("采样率")},
      {QStringLiteral("bits per sample"), QStringLiteral("位数")},
      {QStringLiteral("block align"), QStringLiteral("块对齐")},
      {QStringLiteral("valid bits"), QStringLiteral("有效位数")},
      {QStringLiteral("sub-format"), QStringLiteral("子格式")},
  };
  return kNames.value(field, field);
}

QString ValueText(const QString& value) { return value.isEmpty() ? QStringLiteral("无") : value; }

}  // namespace

QString ReadinessText(const list::MergeList& rows) {
  const list::Readiness& r = rows.readiness();
  if (r.ready()) return {};
  if (r.state == list::Readiness::State::kTooFewRows) return QStringLiteral("至少需要两个文件才能合并");
  // Paths, not positions: a move does not re-run the rule.
  auto name = [](const QString& path) { return QFileInfo(path).fileName(); };
  auto read_error = [&rows](const QString& path) {
    for (const auto& row : rows.Rows()) {
      if (row.path == path && !row.read_error.isEmpty()) return row.read_error;
    }
    return QString();
  };
  // An unreadable header is the likelier story than a format that differs.
  for (const QString& path : {r.other_path, r.first_path}) {
    const QString why = read_error(path);
    if (!why.isEmpty()) return QStringLiteral("%1 无法读取：%2").arg(name(path), why);
  }
  return QStringLiteral("%1 与 %2 的%3不同：%4，%5")
      .arg(name(r.other_path), name(r.first_path), FieldText(r.field), ValueText(r.other_value),
           ValueText(r.first_value));
}

}  // namespace corvane::ui
