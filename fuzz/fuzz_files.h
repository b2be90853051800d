// Small helpers for the merge's fuzz target: fuzzer bytes become real files in
// a private folder, because a merge works on files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace corvane::fuzz {

// A folder under /dev/shm (or /tmp), created once per process.
const std::string& ScratchDir();
void WriteBytes(const std::string& path, const std::uint8_t* data, std::size_t size);
// Names in the folder, "." and ".." left out.
std::size_t CountEntries(const std::string& dir);
void RemoveFile(const std::string& path);

}  // namespace corvane::fuzz
