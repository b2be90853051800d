// The window's words for the engine's errors, chosen by value: the reason and
// its named facts.
#pragma once

#include <QString>

#include "wav/wav_error.h"
#include "wav/wav_info.h"

namespace corvane::ui {

// One text per error code: what the window says when it has no words for the reason.
QString ErrorText(wav::WavErrc code);

// The reason, specific and in the window's language.
QString ReasonText(const wav::WavError& error);

// What the system's error number means ("磁盘空间不足"); the number for one unknown here.
QString SystemErrorText(int sys_errno);

// A compared field's name ("采样率").
QString FieldText(wav::FormatField field);

// The second line of a failure box: which file, and why.
QString ErrorLine(const wav::WavError& error);

// Behind the box's details button: each failure the error wraps, one a line;
// empty (no button) when it wraps none and the box already says it all.
QString ErrorDetails(const wav::WavError& error);

}  // namespace corvane::ui
