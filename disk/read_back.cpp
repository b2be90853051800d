#include "disk/read_back.h"

#include "disk/shared.h"

namespace corvane::disk {

using detail::g_faults;

wav::Result<std::size_t> ReadBackAt(ReadBackFile& file, const std::string& path, std::uint64_t offset,
                               void* buffer, std::size_t count) {
  auto got = detail::ReadFromMedium(file, path, offset, buffer, count);
  if (got && g_faults && g_faults->readback_flip && *g_faults->readback_flip >= offset &&
      *g_faults->readback_flip < offset + got.value()) {
    static_cast<unsigned char*>(buffer)[*g_faults->readback_flip - offset] ^= 0x5A;
  }
  return got;
}

}  // namespace corvane::disk
