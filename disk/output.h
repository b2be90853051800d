// Publishing the output: a file that nobody sees until it is complete and
// flushed, then put at the target's name in one step.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "disk/file.h"

namespace corvane::disk {

namespace detail {
// What each platform keeps of an output (disk/posix/output.cpp, disk/win/output.cpp).
struct OutputState;
struct DropOutputState {
  void operator()(OutputState* state) const;
};
}  // namespace detail

// A new file in the target's folder that nobody sees until Commit puts it at
// the target's name. Anonymous (O_TMPFILE) where the file system allows, so a
// killed process leaves nothing; else a hidden name ".NAME.corvane-XXXXXXXX",
// removed on failure and locked while its writer lives (an open-file-
// description lock; on Windows its sharing mode and LockFileEx), so that the
// next Create in that folder removes at once what a killed writer left, and
// never a live writer's file, whatever its age. Nor one of `keep` (the
// merge's inputs).
// The writer's lock: one byte this far into the file, past any data it
// holds, so that Windows' mandatory byte-range locks never stand in a read's
// way. Linux takes it as an open-file-description lock (F_OFD_SETLK), the
// Windows build with LockFileEx, which wine keeps as a POSIX lock of its
// own: each build sees the other's.
inline constexpr std::uint64_t kWriterLockOffset = 1ull << 62;
class PendingOutput {
 public:
  static wav::Result<PendingOutput> Create(const std::string& target, bool replace_existing,
                                           const std::vector<std::string>& keep = {});
  PendingOutput(PendingOutput&&) noexcept;
  PendingOutput& operator=(PendingOutput&&) = delete;
  PendingOutput(const PendingOutput&) = delete;
  PendingOutput& operator=(const PendingOutput&) = delete;
  ~PendingOutput();

  const FileHandle& file() const { return file_; }
  const std::string& target() const { return target_; }

  // Refuses early when the folder's file system has fewer free bytes than
  // needed; bytes that will share an input's blocks take no new space.
  wav::Status CheckSpace(std::uint64_t bytes, std::uint64_t shared = 0) const;

  // Bytes written back over what the file already holds (its header's sizes).
  struct Field {
    std::uint64_t offset = 0;
    std::vector<unsigned char> bytes;
  };
  wav::Status WriteFields(std::vector<Field> fields) const;

  // Flushes the file, puts it at the target's name (replacing the old file
  // only if allowed) and flushes the folder. Nothing is visible before. The
  // output is spent (std::move(out).Commit()): what is left of it is the
  // published file's handle, closed where publishing had to close it.
  wav::Result<FileHandle> Commit() &&;

 // The ways of publishing, one chosen by Create from what making the file
  // learned (anonymous or not, replace or not, the name's length, the
  // platform); Commit runs the chosen one. Two are only reached at Commit,
  // when the file system refuses a step of the one chosen (disk/output.cpp).
  enum class Way {
    kLinkAnonymous,       // the anonymous file linked at the target's name, which refuses one there
    kLinkAnonymousAside,  // the anonymous file linked at a hidden name, then renamed over the target
    kLinkHidden,          // the hidden file linked at the target's name, its hidden name removed
    kRenameNoReplace,     // the hidden file renamed to a name that must be free (no links: FAT, exFAT)
    kPlaceholder,         // the name claimed by an empty file, then renamed over (libfuse 2)
    kRenameOver,          // the hidden file renamed over the target
    kByHand,              // the old file linked aside, then the hidden file renamed in (ntfs-3g)
    kMoveNew,             // Windows: a move that refuses an existing name
    kMoveOver,            // Windows: a move that replaces the target
  };

 private:
  PendingOutput();
  // The chosen way's steps: one switch, each platform its own (disk/posix,
  // disk/win); the steps before and after are disk/output.cpp's.
  wav::Status Publish();
  // The hidden file, when the errno says another program removed it.
  std::string RemovedMeanwhile(int err) const;

  std::unique_ptr<detail::OutputState, detail::DropOutputState> state_;  // the platform's own
  FileHandle file_;
  std::string target_;
  std::string dir_path_;
  std::string base_name_;
  std::string temp_name_;  // empty when anonymous
  long name_max_ = -1;     // longest name in the folder, in the unit its file system counts; -1 when unknown
  Way way_ = Way::kRenameOver;
  bool committed_ = false;
};

// What merges killed in the target's folder left, put right before anyone
// asks whether the target exists, so that a merge that stops there (the
// name is taken) leaves the folder clean too: an empty placeholder a killed
// publish left at the name goes, an old output it had moved aside comes
// back, and dead writers' hidden files go (none of `keep`), as Create does.
void CleanUpAfterKilledMerges(const std::string& target, const std::vector<std::string>& keep);

}  // namespace corvane::disk
