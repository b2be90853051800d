#include "ui/distinct_elide.h"

#include <algorithm>
#include <optional>

namespace corvane::ui {
namespace {

struct Span {
  qsizetype from = 0;
  qsizetype to = 0;  // past the end
};

// Where `text` differs from `other`: past their common start, before their common end.
Span Differing(const QString& text, const QString& other) {
  const qsizetype most = std::min(text.size(), other.size());
  qsizetype head = 0;
  while (head < most && text[head] == other[head]) ++head;
  qsizetype tail = 0;
  while (tail < most - head && text[text.size() - 1 - tail] == other[other.size() - 1 - tail]) ++tail;
  return {head, std::max(head + 1, text.size() - tail)};
}

}  // namespace

QString ElideDistinct(const QString& text, const QStringList& others, const QFontMetrics& metrics, int width) {
  if (metrics.horizontalAdvance(text) <= width) return text;
  // The most alike other: the one whose differing span is narrowest.
  std::optional<Span> span;
  for (const QString& other : others) {
    if (other == text) continue;
    const Span s = Differing(text, other);
    if (!span || s.to - s.from < span->to - span->from) span = s;
  }
  const QString middle = metrics.elidedText(text, Qt::ElideMiddle, width);
  // Alike in their middles only when their starts and ends are the same too.
  if (!span || span->from == 0 || span->to >= text.size()) return middle;
  // A few characters before the difference say what it is: "take 1", not "1".
  constexpr qsizetype kContext = 6;
  const qsizetype from = std::max<qsizetype>(0, span->from - kContext);
  const QString differs = text.mid(from, std::min(span->to, text.size()) - from);
  const int left = width - metrics.horizontalAdvance(differs);
  if (left < 2 * metrics.horizontalAdvance(QChar(0x2026))) return middle;
  // What stays of the start leans on the difference; the end keeps its own end (the extension).
  const QString head = text.left(from), tail = text.mid(from + differs.size());
  const int headWidth = metrics.horizontalAdvance(head), tailWidth = metrics.horizontalAdvance(tail);
  int forHead = left / 2, forTail = left - forHead;
  if (headWidth < forHead) forTail += forHead - headWidth, forHead = headWidth;
  if (tailWidth < forTail) forHead += forTail - tailWidth, forTail = tailWidth;
  return (head.isEmpty() ? QString() : metrics.elidedText(head, Qt::ElideLeft, forHead)) + differs +
         (tail.isEmpty() ? QString() : metrics.elidedText(tail, Qt::ElideMiddle, forTail));
}

}  // namespace corvane::ui
