// The command line's English for what --verify read back.
#pragma once

#include <cstdint>
#include <string>

#include "disk/read_back.h"

namespace corvane::cli {

// "verified: 1000 bytes read back from /dev/sdb1", or what was read instead and why.
std::string VerifiedWords(const disk::ReadBackSource& source, std::uint64_t bytes);

}  // namespace corvane::cli
