// The window's words for the engine's errors: one Chinese text per error code.
#pragma once

#include <QString>

#include "wav/wav_error.h"

namespace corvane::ui {

QString ErrorText(wav::WavErrc code);

// The second line of a failure box: which file, and why.
QString ErrorLine(const wav::WavError& error);

}  // namespace corvane::ui
