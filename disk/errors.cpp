// The errors a copy gives, whichever layer saw them.
#include "disk/shared.h"

namespace corvane::disk::detail {

Failure ReadFailed(const std::string& path, std::uint64_t offset, int err) {
  return MakeError(Reason::kReadFailed, path, {.sys_errno = err, .offset = offset});
}

Failure WriteFailed(const std::string& path, int err) {
  return MakeError(Reason::kWriteFailed, path, {.sys_errno = err});
}

Failure NotEnoughSpace(const std::string& path, std::uint64_t needed, std::uint64_t free_bytes) {
  return MakeError(Reason::kNotEnoughSpace, path, {.needed = needed, .free_bytes = free_bytes});
}

Failure Cancelled() { return MakeError(Reason::kCancelled, ""); }

}  // namespace corvane::disk::detail
