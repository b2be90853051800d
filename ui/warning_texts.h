// The window's words for what a merge left out, chosen by value: the reason
// (WarningWhy) and its named facts.
#pragma once

#include <QString>
#include <cstdint>
#include <vector>

#include "wav/markers.h"

namespace corvane::ui {

// "1.250": `samples` at `rate` in seconds, three decimals; "" at a rate of 0.
QString SecondsText(std::uint64_t samples, std::uint32_t rate);

// What was left out, in the window's language.
QString WarningText(const wav::Warning& warning);

// One line of the box's details: which file, and what was left out.
QString WarningLine(const wav::Warning& warning);

// The success box's second line when something was left out ("" when nothing was).
QString LeftOutLine(const std::vector<wav::Warning>& warnings);

// Every warning, a blank line between each, for the box's details.
QString WarningDetails(const std::vector<wav::Warning>& warnings);

}  // namespace corvane::ui
