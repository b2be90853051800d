#include "list/natural_order.h"

#include <QCollator>
#include <QFileInfo>
#include <QLocale>

#include <algorithm>
#include <vector>

namespace corvane::list {

QStringList InNaturalOrder(QStringList paths) {
  // The language shown decides how letters compare, as in the file dialog;
  // the C locale's order is the characters' codes, blind to numbers.
  QLocale shown;
  if (shown.language() == QLocale::C) shown = QLocale(QLocale::English, QLocale::UnitedStates);
  QCollator collator(shown);
  collator.setNumericMode(true);
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  struct Entry {
    QString name, folder, path;
  };
  std::vector<Entry> entries;
  entries.reserve(static_cast<std::size_t>(paths.size()));
  for (QString& p : paths) {
    const QFileInfo info(p);
    entries.push_back({info.fileName(), info.path(), std::move(p)});
  }
  std::stable_sort(entries.begin(), entries.end(), [&collator](const Entry& a, const Entry& b) {
    const int byName = collator.compare(a.name, b.name);
    return byName != 0 ? byName < 0 : collator.compare(a.folder, b.folder) < 0;
  });
  QStringList sorted;
  sorted.reserve(paths.size());
  for (Entry& e : entries) sorted.append(std::move(e.path));
  return sorted;
}

}  // namespace corvane::list
