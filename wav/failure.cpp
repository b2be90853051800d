#include "wav/failure.h"

#include <array>

namespace corvane::wav {
namespace {

using C = WavErrc;
using R = Reason;

struct Row {
  Reason why;
  WavErrc code;
};

// In the order of Reason, which the static_assert below holds it to.
constexpr std::array kCodes = {
    Row{R::kEmpty, C::kTruncated},
    Row{R::kShorterThanHeader, C::kTruncated},
    Row{R::kBigEndian, C::kNotRiffWave},
    Row{R::kNotRiff, C::kNotRiffWave},
    Row{R::kNotWave, C::kNotRiffWave},
    Row{R::kNoChunks, C::kNoData},
    Row{R::kNoDataInFirstChunks, C::kNoData},
    Row{R::kNoDataChunk, C::kNoData},
    Row{R::kNoFormatChunk, C::kBadFormat},
    Row{R::kFmtTooShort, C::kBadFormat},
    Row{R::kExtensibleTooShort, C::kBadFormat},
    Row{R::kZeroChannels, C::kBadFormat},
    Row{R::kZeroBlockAlign, C::kBadFormat},
    Row{R::kBlockAlignSplitsChannels, C::kBadFormat},
    Row{R::kBlockAlignTooSmall, C::kBadFormat},
    Row{R::kValidBitsAboveContainer, C::kBadFormat},
    Row{R::kCannotOpen, C::kOpenFailed},
    Row{R::kCannotExamine, C::kOpenFailed},
    Row{R::kIsFolder, C::kOpenFailed},
    Row{R::kNotRegular, C::kOpenFailed},
    Row{R::kReadFailed, C::kReadFailed},
    Row{R::kUnbufferedReadFailed, C::kReadFailed},
    Row{R::kCannotDropCache, C::kReadFailed},
    Row{R::kWriteFailed, C::kWriteFailed},
    Row{R::kNothingWritten, C::kWriteFailed},
    Row{R::kEndedEarly, C::kInputChanged},
    Row{R::kChangedSinceChecked, C::kInputChanged},
    Row{R::kChangedAfterMerge, C::kInputChanged},
    Row{R::kChangedDuringMerge, C::kInputChanged},
    Row{R::kNameNotDecodable, C::kOpenFailed},
    Row{R::kLinkUnreadable, C::kOutputInvalid},
    Row{R::kLinkLoop, C::kOutputInvalid},
    Row{R::kNamesFolder, C::kOutputInvalid},
    Row{R::kOutputIsFolder, C::kOutputInvalid},
    Row{R::kOutputNotRegular, C::kOutputInvalid},
    Row{R::kFolderUnopenable, C::kOutputInvalid},
    Row{R::kCannotCreateIn, C::kWriteFailed},
    Row{R::kNotEnoughSpace, C::kWriteFailed},
    Row{R::kDiskMayBeFull, C::kWriteFailed},
    Row{R::kCannotReopen, C::kWriteFailed},
    Row{R::kFlushFailed, C::kWriteFailed},
    Row{R::kAlreadyExists, C::kOutputExists},
    Row{R::kCannotCreate, C::kWriteFailed},
    Row{R::kCannotReplace, C::kWriteFailed},
    Row{R::kFolderFlushFailed, C::kWriteFailed},
    Row{R::kSameAsInput, C::kOutputInvalid},
    Row{R::kOutputTooLarge, C::kTooLarge},
    Row{R::kChunkTooLarge, C::kTooLarge},
    Row{R::kNameTooLong, C::kOutputInvalid},
    Row{R::kNameRefused, C::kOutputInvalid},
    Row{R::kWindowsDeviceName, C::kOutputInvalid},
    Row{R::kFileSystemFileLimit, C::kFileSystemLimit},
    Row{R::kHeaderDiffers, C::kWriteFailed},
    Row{R::kSamplesDiffer, C::kWriteFailed},
    Row{R::kCannotCompare, C::kReadFailed},
    Row{R::kNoLongerWav, C::kWriteFailed},
    Row{R::kOutputReplaced, C::kReadFailed},
    Row{R::kFormatDiffers, C::kFormatMismatch},
    Row{R::kNoInputs, C::kNoData},
    Row{R::kCancelled, C::kCancelled},
    Row{R::kNotContinuous, C::kFormatMismatch},
    Row{R::kNoTimeReference, C::kFormatMismatch},
};

constexpr bool InOrder() {
  for (std::size_t i = 0; i < kCodes.size(); ++i) {
    if (static_cast<std::size_t>(kCodes[i].why) != i) return false;
  }
  return true;
}
static_assert(kCodes.size() == static_cast<std::size_t>(Reason::kEnd), "every reason has a code");
static_assert(InOrder(), "the rows follow Reason's order");

}  // namespace

const ErrorDetail& Failure::detail() const {
  static const ErrorDetail kNone;
  return facts ? *facts : kNone;
}

WavErrc CodeOf(Reason why) {
  const auto i = static_cast<std::size_t>(why);
  return i < kCodes.size() ? kCodes[i].code : WavErrc::kReadFailed;
}

}  // namespace corvane::wav
