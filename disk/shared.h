// What the POSIX and the Windows file layers share; only disk/ includes this.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <optional>
#include <string_view>

#include "disk/file.h"
#include "disk/read_back.h"

namespace corvane::disk {

// The format's error names, which every file of the seam speaks.
using wav::ErrorDetail;
using wav::MakeError;
using wav::Ok;
using wav::Reason;
using wav::Result;
using wav::Status;
using wav::Failure;

}  // namespace corvane::disk

namespace corvane::disk::detail {

// The fault door (disk/fault_door.h), asked at each place a disk can fail.
// In the library the programs link it is not there: each question is a
// constant, and the code around it has no branch for it.
enum class FaultSite { kWrite, kFlush, kCopySlice, kShare };
// Injected(kCopySlice): the input ends at this block.
inline constexpr int kShortCopy = -2;
#ifdef CORVANE_DISK_TESTABLE
// The errno the call at `site` fails with now (-1 for a share declined); 0: none.
int Injected(FaultSite site);
std::optional<std::uint64_t> FlippedReadBackByte();
bool WatchingGaps();
void AtGap(const char* gap, const std::string& path);
#else
constexpr int Injected(FaultSite) { return 0; }
constexpr std::optional<std::uint64_t> FlippedReadBackByte() { return std::nullopt; }
constexpr bool WatchingGaps() { return false; }
inline void AtGap(const char*, const std::string&) {}
#endif

// Hidden names: "." + the target's name (cut to fit) + ".corvane-" + 8 letters
// or digits. A file is taken for a leftover of ours only with exactly this shape.
inline constexpr std::string_view kHiddenTag = ".corvane-";
inline constexpr std::size_t kSuffixSize = 8;
// `name_max` <= 0: no limit known. An empty `suffix`: 8 random letters or digits.
std::string HiddenName(const std::string& base, long name_max, std::string_view tag = kHiddenTag,
                       std::string_view suffix = {});
bool IsHiddenName(std::string_view name);
// 8 letters or digits that stand for a whole name, where a hidden name must
// say which target it belongs to and the target's name may have been cut.
std::string NameDigest(std::string_view name);
// 8 random letters or digits.
std::string RandomSuffix();

// The errors a failed read or write of a copy gives, whichever layer saw it.
wav::Failure ReadFailed(const std::string& path, std::uint64_t offset, int err);
wav::Failure WriteFailed(const std::string& path, int err);
wav::Failure NotEnoughSpace(const std::string& path, std::uint64_t needed, std::uint64_t free_bytes);
wav::Failure Cancelled();

// Whether Windows takes this last component of a path for a device.
bool IsWindowsDeviceName(std::string_view name);

// Tells the system that `in` will be read from start to end (each layer its own way).
void ReadSequentially(const FileHandle& in);
// The bytes the system reads ahead of a sequential reader of `in` (its
// device's read_ahead_kb); 0 where it cannot tell.
std::size_t ReadAheadWindow(const FileHandle& in);

// Makes `rb.file` (just opened) read from its medium, or says in `rb.source`
// why it cannot (each layer its own way).
wav::Status ReachMedium(ReadBackFile& rb, const std::string& path);

// ReadBackAt without the fault door (each layer its own way).
wav::Result<std::size_t> ReadFromMedium(ReadBackFile& file, const std::string& path, std::uint64_t offset,
                                        void* buffer, std::size_t count);

}  // namespace corvane::disk::detail
