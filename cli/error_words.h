// The command line's English for the engine's failures and warnings.
#pragma once

#include <string>

#include "wav/markers.h"
#include "wav/failure.h"
#include "wav/wav_format.h"

namespace corvane::cli {

// The sentence for a failure, without its file: "is not a WAV file: ...".
std::string ReasonWords(const wav::Failure& e);
// "FILE: sentence", or the sentence alone when no file is concerned.
std::string ErrorWords(const wav::Failure& e);

// The same for a warning.
std::string WarningReasonWords(const wav::Warning& w);
std::string WarningWords(const wav::Warning& w);

// "60000 samples (1.250 s)": a count of samples and, at `rate`, its seconds.
std::string SampleSpan(std::uint64_t samples, std::uint32_t rate);

// A compared field's name: "sample rate".
const char* FieldWords(wav::FormatField field);

// A compared field's value in `format`: "IEEE float", "48000", "0x3".
std::string FieldValueWords(wav::FormatField field, const wav::WavFormat& format);

// What the system said, by its error number (and Windows' own code).
std::string SystemWords(int sys_errno, std::uint32_t sys_code = 0);

// What holds a file read back: "/dev/sdb1", "/img/card.img behind /dev/loop3".
std::string MediumWords(const std::string& medium, const std::string& behind);

}  // namespace corvane::cli
