/*
 * Builds an error's text from its fields when asked.
 */
#include "wav/wav_error.h"

namespace corvane::wav {

std::string WavError::Message() const {
  if (file.empty()) return reason;
  return file + ": " + reason;
}

}  // namespace corvane::wav
