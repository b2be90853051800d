// What making and publishing the output asks of each platform: the policy is
// disk/output.cpp's, these are its primitives (disk/posix/output.cpp,
// disk/win/output.cpp). Only disk/ includes this.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "disk/output.h"

namespace corvane::disk::detail {

using OutputStatePtr = std::unique_ptr<OutputState, DropOutputState>;

// Windows publishes by a move, which refuses or replaces in one step; Linux
// by links and renames, as the file system allows.
#ifdef _WIN32
inline constexpr bool kPublishesByMove = true;
#else
inline constexpr bool kPublishesByMove = false;
#endif

// What ntfs-3g adds to a name for the link it makes while replacing.
inline constexpr std::size_t kNtfs3gTempExtra = 19;

// Splits a path into its folder (".", when none) and its last component.
void SplitPath(const std::string& path, std::string& dir, std::string& base);

// Opens the folder the output goes in; null with the errno set in `err`.
OutputStatePtr OpenFolder(const std::string& dir_path, int& err);

// A name's length and the folder's limit in the unit its file system counts
// (bytes on Linux, characters, UTF-16 units, on Windows); limit -1: unknown.
struct NameLength {
  std::size_t length = 0;
  long limit = -1;
  bool in_characters = false;
};
NameLength MeasureName(const OutputState& state, const std::string& name);

// A file made, or the errno (and Windows' own code) for why not.
struct Made {
  FileHandle file;
  int err = 0;
  std::uint32_t code = 0;
};
// A file with no name, which a killed process leaves nowhere. Neither file
// nor error: the file system makes none, use a hidden name.
Made MakeAnonymous(OutputState& state);
// A hidden file made under `name` and locked as its writer's for as long as
// it is open (disk/output.h); EEXIST: the name is taken (or a cleaner took
// the file first), try another.
Made MakeHidden(OutputState& state, const std::string& dir_path, const std::string& name);
// Whether a failure to make the hidden file means its name is refused.
bool RefusesName(const OutputState& state, int err);
// Whether the refusal names FAT's forbidden characters (Linux reaches FAT,
// exFAT and NTFS through drivers whose own words say little).
bool NotesCharacterFatForbids(const std::string& name);
// The old output's permissions, kept by the new file where the system has them.
void KeepOldMode(const FileHandle& file, const std::string& target);
// Before a replace: the old output's cached pages are handed back, the file
// itself left as it is until the new one is published.
void ReleaseOldCache(const OutputState& state, const std::string& name);

// The names in the folder that may be hidden files (a cheap first sift).
std::vector<std::string> ListHiddenFiles(const OutputState& state, const std::string& dir_path);
// Removes the file `name` if no writer holds it and `is_leftover()` says so,
// asked while the file is held open where the system allows.
void RemoveIfLeftover(OutputState& state, const std::string& dir_path, const std::string& name, long name_max,
                      const std::function<bool()>& is_leftover);
// Finishes what a killed merge's publish at `base` began, where publishing
// takes more than one step that a kill can part (Linux: a placeholder, a
// replace by hand): the name holds the old file, the new one, or nothing.
// An empty `base`: every target of the folder whose whole name they carry.
void RepairInterrupted(OutputState& state, const std::string& base, long name_max);
// Removes the hidden file of an output that was not published (closed first).
void RemoveHidden(OutputState& state, const std::string& dir_path, const std::string& name);
std::string InFolder(const std::string& dir_path, const std::string& name);

// The bytes this user may still write on the folder's file system; nullopt: unknown.
std::optional<std::uint64_t> FreeBytes(const OutputState& state, const FileHandle& file);
// A handle of its own for writing the header's fields, where the file has a
// name and the system needs one (fusefat); closed: write through the file's own.
FileHandle ReopenForFields(const OutputState& state, const std::string& name, int& err);
// The errno of flushing the file, or its folder, to disk; 0 when done or not needed.
int FlushFile(const FileHandle& file);
int FlushFolder(const OutputState& state);

}  // namespace corvane::disk::detail
