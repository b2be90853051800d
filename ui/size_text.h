// Sizes in one style everywhere in the window: decimal units as a card's label
// has them ("352.9 kB", "1.2 GB"), the exact bytes in brackets where they are known.
#pragma once

#include <QString>

#include <cstdint>

namespace corvane::ui {

// "1.2 MB"; "244 字节" below a kilobyte. For what is about that size.
QString SizeText(std::uint64_t bytes);

// "1.2 MB（1234567 字节）"; "244 字节" below a kilobyte.
QString ExactSizeText(std::uint64_t bytes);

}  // namespace corvane::ui
