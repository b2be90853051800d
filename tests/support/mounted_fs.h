// A real file system mounted in a test's own temporary folder: an image file
// made by the file system's own mkfs, mounted by the kernel or its FUSE
// driver, unmounted (lazily if it must) and its loop device detached when the
// object goes, whatever the test's outcome.
#pragma once

#include <cstdint>
#include <string>

#include "tests/support/wav_builder.h"

namespace corvane::test {

// kNtfsIgnoreCase: NTFS as Windows sees it, names looked up ignoring case
// (lowntfs-3g -o ignore_case).
// kFullCard: FAT32 as mkfs.vfat makes it for a small card (512-byte clusters),
// every cluster past the first MiB or so marked bad, so that it fills at once:
// fusefat gives no size for it (the check before a merge cannot run), and a
// write past its last free cluster fails with EPERM. Its size must be 33 MiB or more.
enum class FsKind { kBuildDisk, kTmpfs, kXfs, kBtrfs, kFat16, kFat32, kExfat, kNtfs, kNtfsIgnoreCase, kFullCard, kExt4 };

// What a FUSE driver mounts: the image file itself, or a loop device over it,
// as it would a card or a stick (exFAT is always mounted from a device). As
// usual: a device for exFAT and NTFS, the image file for FAT.
enum class FsBacking { kAsUsual, kImageFile, kBlockDevice };

class MountedFs {
 public:
  MountedFs(FsKind kind, unsigned size_mib, FsBacking backing = FsBacking::kAsUsual);
  ~MountedFs();
  MountedFs(const MountedFs&) = delete;
  MountedFs& operator=(const MountedFs&) = delete;

  // Non-empty when nothing could be mounted here, saying why.
  const std::string& unavailable() const { return unavailable_; }
  // The file system's root folder (on the build disk: a fresh folder).
  const std::string& root() const { return root_; }
  // The file the file system lives in; empty for tmpfs and the build disk.
  std::string image() const { return mounted_ && !tmpfs_ ? image_ : std::string(); }

 private:
  bool Run(const std::string& command, std::string* output = nullptr);
  void Mount(FsKind kind, unsigned size_mib, FsBacking backing);

  TempDir dir_;
  std::string root_;
  std::string image_;
  std::string loop_;
  std::string unavailable_;
  bool mounted_ = false;
  bool tmpfs_ = false;
};

}  // namespace corvane::test
