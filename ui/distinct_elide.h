// Cutting a name to a width so that it still tells itself apart from its
// neighbours: the part where it differs from the most alike of them stays,
// with context on both sides, and the cut falls elsewhere.
#pragma once

#include <QFontMetrics>
#include <QString>
#include <QStringList>

namespace corvane::ui {

// `text` whole when it fits in `width`; else cut with "…" around the span in
// which it differs from the most alike of `others`, or in the middle when no
// other is alike or that span alone is wider than `width`.
QString ElideDistinct(const QString& text, const QStringList& others, const QFontMetrics& metrics, int width);

}  // namespace corvane::ui
