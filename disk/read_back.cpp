/*
 * Opening has the platform layer settle where the bytes come from before any read; reads then pass
 * one spot where a chosen byte can be altered.
 */
#include "disk/read_back.h"

#include "disk/shared.h"

namespace corvane::disk {

wav::Result<ReadBackFile> OpenReadBack(const std::string& path) {
  auto in = OpenInput(path);
  if (!in) return in.error();
  ReadBackFile rb;
  rb.file = std::move(in.value());
  if (auto ok = detail::ReachMedium(rb, path); !ok) return ok.error();
  return rb;
}

wav::Result<std::size_t> ReadBackAt(ReadBackFile& file, const std::string& path, std::uint64_t offset,
                               void* buffer, std::size_t count) {
  auto got = detail::ReadFromMedium(file, path, offset, buffer, count);
  // Bounded by the bytes got, not by `count`: with 50 read at offset 100, a flip at 149 changes
  // buffer[49], one at 150 nothing.
  if (const auto flip = detail::FlippedReadBackByte(); got && flip && *flip >= offset && *flip < offset + got.value()) {
    static_cast<unsigned char*>(buffer)[*flip - offset] ^= 0x5A;
  }
  return got;
}

}  // namespace corvane::disk
