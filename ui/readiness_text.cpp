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
  if (r.state == list::Readiness::State::kTooFewRows || r.row < 1 || r.row >= rows.rowCount()) {
    return QStringLiteral("至少需要两个文件才能合并");
  }
  const list::MergeRow& first = rows.Row(0);
  const list::MergeRow& other = rows.Row(r.row);
  QString text = QStringLiteral("%1 与 %2 的%3不同：%4，%5")
                     .arg(QFileInfo(other.path).fileName(), QFileInfo(first.path).fileName(),
                          FieldText(r.field), ValueText(r.other_value), ValueText(r.first_value));
  // An unreadable header is the likelier story than a format that differs.
  if (!other.read_error.isEmpty()) {
    text = QStringLiteral("%1 无法读取：%2").arg(QFileInfo(other.path).fileName(), other.read_error);
  } else if (!first.read_error.isEmpty()) {
    text = QStringLiteral("%1 无法读取：%2").arg(QFileInfo(first.path).fileName(), first.read_error);
  }
  return text;
}

}  // namespace corvane::ui
