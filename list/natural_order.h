// The order a file manager lists names in: digits compared as numbers, so
// take2 comes before take10.
#pragma once

#include <QStringList>

namespace corvane::list {

// `paths` sorted by file name in that order (ties by folder, then as given).
QStringList InNaturalOrder(QStringList paths);

}  // namespace corvane::list
