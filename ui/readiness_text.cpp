#include "ui/readiness_text.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLocale>

#include "list/layer_path.h"
#include "list/merge_list.h"
#include "ui/distinct_elide.h"
#include "ui/error_texts.h"
#include "ui/list_words.h"
#include "ui/size_text.h"
#include "ui/warning_texts.h"

#include <algorithm>
#include <functional>
#include <vector>

namespace corvane::ui {
namespace {

// lupdate finds the texts by this class.
class ReadinessText {
  Q_DECLARE_TR_FUNCTIONS(ReadinessText)
};

// Gives the first row with this path, or null; the caller then uses the sentence without a reason.
const list::MergeRow* RowOf(const list::MergeList& rows, const QString& path) {
  for (const auto& row : rows.Rows()) {
    if (row.path == path) return &row;
  }
  return nullptr;
}

// `make(names)` is the line; cut to `fit`, the names give up their room first.
QString Fitted(const std::function<QString(const QStringList&)>& make, const QStringList& names, const LineFit& fit) {
  const QString whole = make(names);
  if (!fit.metrics || fit.metrics->horizontalAdvance(whole) <= fit.width) return whole;
  const QFontMetrics& m = *fit.metrics;
  int room = fit.width - m.horizontalAdvance(make(QStringList(names.size(), QString())));
  // The narrower name keeps what it needs; the wider one takes the rest.
  std::vector<int> order(static_cast<std::size_t>(names.size()));
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
  std::sort(order.begin(), order.end(),
            [&](int a, int b) { return m.horizontalAdvance(names[a]) < m.horizontalAdvance(names[b]); });
  QStringList cut = names;
  qsizetype left = names.size();
  for (int i : order) {
    const int share = std::max(0, room) / static_cast<int>(left--);
    cut[i] = ElideDistinct(names[i], names, m, share);
    room -= m.horizontalAdvance(cut[i]);
  }
  return make(cut);
}

}  // namespace

QString ReadinessText(const list::MergeList& rows, const LineFit& fit) {
  const list::Readiness& r = rows.readiness();
  if (r.ready()) return {};
  if (r.state == list::Readiness::State::kTooFewRows) return ReadinessText::tr("至少需要两个文件才能合并");
  // Paths, not positions: a move does not re-run the rule.
  auto name = [](const QString& path) { return QFileInfo(list::ShownPath(path)).fileName(); };
  if (r.state == list::Readiness::State::kUnreadable) {
    const list::MergeRow* row = RowOf(rows, r.other_path);
    // A folder is a folder, whatever its name ends in.
    if (row && row->read_error) {
      const QString reason = ReasonText(*row->read_error);
      return Fitted([&](const QStringList& n) { return ReadinessText::tr("%1 无法读取：%2").arg(n[0], reason); },
                    {name(r.other_path)}, fit);
    }
    if (row && row->type.isEmpty()) {
      return Fitted([](const QStringList& n) { return ReadinessText::tr("%1 的文件名不以“.wav”结尾").arg(n[0]); },
                    {name(r.other_path)}, fit);
    }
    return Fitted([](const QStringList& n) { return ReadinessText::tr("%1 无法读取").arg(n[0]); },
                  {name(r.other_path)}, fit);
  }
  const QString differences = DifferencesText(r.fields, r.first_format, r.other_format);
  return Fitted([&](const QStringList& n) { return ReadinessText::tr("%1 与 %2 不同：%3").arg(n[0], n[1], differences); },
                {name(r.other_path), name(r.first_path)}, fit);
}

QString TotalText(const list::MergeList& rows) {
  // About: the marker and metadata chunks are only known when the merge plans them.
  const QString bytes = SizeText(rows.OutputBytesEstimate());
  const auto length = rows.TotalMilliseconds();
  const QString total = ReadinessText::tr("共 %n 个文件，总时长 %1，输出 %2", nullptr, rows.rowCount())
                            .arg(length ? list::MergeList::DurationText(length) : UnknownText(), bytes);
  const QString seams = ContinuityText(rows.CheckContinuity());
  return seams.isEmpty() ? total : total + ReadinessText::tr("，") + seams;
}

QString ContinuityText(const list::MergeList::Continuity& c) {
  using State = list::MergeList::Continuity::State;
  switch (c.state) {
    case State::kContinuous: return ReadinessText::tr("首尾相接");
    case State::kGap:
      return ReadinessText::tr("第 %1 个文件前缺 %2 秒").arg(c.row + 1).arg(SecondsText(c.samples, c.rate));
    case State::kOverlap:
      return ReadinessText::tr("第 %1 个文件与前一个重叠 %2 秒").arg(c.row + 1).arg(SecondsText(c.samples, c.rate));
    case State::kNoClaim: break;
  }
  return {};
}

}  // namespace corvane::ui
