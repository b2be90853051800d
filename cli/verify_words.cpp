#include "cli/verify_words.h"

#include "cli/error_words.h"

namespace corvane::cli {
namespace {

std::string CacheWords(const disk::ReadBackSource& s) {
  const std::string system = SystemWords(s.sys_errno, s.sys_code);
  switch (s.why) {
    case disk::CacheWhy::kMediumUnreachable: return "this file system does not let the medium be read back";
    case disk::CacheWhy::kNoMount: return "its mount is not in /proc/self/mountinfo";
    case disk::CacheWhy::kImageUnopenable: return "its image " + s.what + " cannot be opened: " + system;
    case disk::CacheWhy::kImageUnflushable: return "its image " + s.what + " cannot be flushed: " + system;
    case disk::CacheWhy::kDeviceUnopenable: return "its device " + s.what + " cannot be opened: " + system;
    case disk::CacheWhy::kDeviceUnflushable: return "its device " + s.what + " cannot be flushed: " + system;
    case disk::CacheWhy::kUnbufferedRefused: return "unbuffered reads are refused: " + system;
  }
  return "the medium cannot be read back";
}

}  // namespace

std::string VerifiedWords(const disk::ReadBackSource& source, std::uint64_t bytes) {
  const std::string count = std::to_string(bytes) + " bytes";
  switch (source.from) {
    case wav::ReadPlace::kMedium:
      return "verified: " + count + " read back from " + MediumWords(source.medium, source.behind);
    case wav::ReadPlace::kMemory:
      return "verified: " + count + " read back from memory, where " + source.medium + " keeps its files";
    case wav::ReadPlace::kCache: break;
  }
  return "verified against the system's cache: " + CacheWords(source) + " (" + count + ")";
}

}  // namespace corvane::cli
