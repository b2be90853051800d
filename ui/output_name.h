// What a person means by the output name they typed or pasted: a quoted path,
// a file:// address, "~/" for their home, and a name without an extension
// gets ".wav", as the "…" dialog gives it.
#pragma once

#include <QString>

namespace corvane::ui {

// The path meant; "" stays "". Spaces inside or around a name not quoted are kept.
QString MeantOutputPath(const QString& typed);

}  // namespace corvane::ui
