// The window's words for the engine's errors, chosen by value: the reason and
// its named facts.
#pragma once

#include <QString>

#include <vector>

#include "wav/failure.h"
#include "wav/wav_info.h"

namespace corvane::ui {

// One text per error code: what the window says when it has no words for the reason.
QString ErrorText(wav::WavErrc code);

// The reason, specific and in the window's language.
QString ReasonText(const wav::Failure& error);

// What the system's error number means ("磁盘空间不足"); the number for one unknown here.
QString SystemErrorText(int sys_errno);

// A compared field's name ("采样率").
QString FieldText(wav::FormatField field);

// The fmt chunk's coding: "PCM", "IEEE 浮点", "μ 律"; the tag's number for others.
QString FormatText(const wav::WavFormat& format);

// A compared field's value in `format`: "IEEE 浮点", "48000", "0x3".
QString FieldValueText(wav::FormatField field, const wav::WavFormat& format);

// Every field in which `other` differs from `first`: "采样率 48000 对 44100，位数 24 对 16".
QString DifferencesText(const std::vector<wav::FormatField>& fields, const wav::WavFormat& first,
                        const wav::WavFormat& other);

// The second line of a failure box: which file, and why.
QString ErrorLine(const wav::Failure& error);

// Behind the box's details button: each failure the error wraps, one a line;
// empty (no button) when it wraps none and the box already says it all.
QString ErrorDetails(const wav::Failure& error);

}  // namespace corvane::ui
