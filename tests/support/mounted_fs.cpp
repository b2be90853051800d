#include "tests/support/mounted_fs.h"

#include <cstdio>
#include <filesystem>

#ifdef _WIN32
namespace corvane::test {

// Images are made and mounted by Linux tools; the Windows build's tests run
// under wine, where none of them can be reached.
MountedFs::MountedFs(FsKind kind, unsigned, FsBacking) {
  root_ = dir_ / "mnt";
  std::filesystem::create_directory(root_);
  if (kind != FsKind::kBuildDisk) unavailable_ = "mounting a file system needs Linux, not the Windows build";
}
MountedFs::~MountedFs() = default;

}  // namespace corvane::test
#else

#include <sys/stat.h>
#include <unistd.h>

namespace corvane::test {
namespace {

std::string Quoted(const std::string& s) { return "'" + s + "'"; }

bool HasTool(const std::string& name) {
  for (const char* dir : {"/usr/sbin/", "/usr/bin/", "/sbin/", "/bin/"}) {
    if (::access((dir + name).c_str(), X_OK) == 0) return true;
  }
  return false;
}

}  // namespace

MountedFs::MountedFs(FsKind kind, unsigned size_mib, FsBacking backing) {
  root_ = dir_ / "mnt";
  image_ = dir_ / "image";
  ::mkdir(root_.c_str(), 0755);
  if (kind == FsKind::kBuildDisk) return;
  if (::geteuid() != 0) {
    unavailable_ = "mounting a file system needs root";
    return;
  }
  Mount(kind, size_mib, backing);
}

bool MountedFs::Run(const std::string& command, std::string* output) {
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return false;
  std::string text;
  char buf[512];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, pipe)) text.append(buf, n);
  const int status = ::pclose(pipe);
  if (output) *output = text;
  if (status != 0 && unavailable_.empty()) unavailable_ = "`" + command + "` failed: " + text;
  return status == 0;
}

void MountedFs::Mount(FsKind kind, unsigned size_mib, FsBacking backing) {
  struct Tool {
    const char* mkfs;
    const char* mount;
    const char* package;
    bool fuse;
  };
  Tool tool{};
  switch (kind) {
    case FsKind::kTmpfs: tool = {"", "mount", "mount", false}; break;
    case FsKind::kXfs: tool = {"mkfs.xfs -q", "mount", "xfsprogs", false}; break;
    case FsKind::kBtrfs: tool = {"mkfs.btrfs -q", "mount", "btrfs-progs", false}; break;
    case FsKind::kExt4: tool = {"mkfs.ext4 -q -F", "mount", "e2fsprogs", false}; break;
    // 1 KiB clusters: a small image with the 65525 clusters FAT32 needs. (With
    // 512-byte ones fusefat cannot grow a folder for a long name.)
    case FsKind::kFat16: tool = {"mkfs.vfat -F 16", "fusefat", "fusefat and dosfstools", true}; break;
    case FsKind::kFat32: tool = {"mkfs.vfat -F 32 -s 2", "fusefat", "fusefat and dosfstools", true}; break;
    case FsKind::kFullCard: tool = {"mkfs.vfat -F 32 -l", "fusefat", "fusefat and dosfstools", true}; break;
    case FsKind::kExfat: tool = {"mkfs.exfat", "mount.exfat-fuse", "exfat-fuse and exfatprogs", true}; break;
    case FsKind::kNtfs: tool = {"mkntfs -F -Q", "ntfs-3g", "ntfs-3g", true}; break;
    case FsKind::kNtfsIgnoreCase: tool = {"mkntfs -F -Q", "lowntfs-3g", "ntfs-3g", true}; break;
    case FsKind::kBuildDisk: return;
  }
  if (tool.fuse && ::access("/dev/fuse", R_OK | W_OK) != 0) {
    unavailable_ = "no usable /dev/fuse for the FUSE driver";
    return;
  }
  const std::string mkfs = std::string(tool.mkfs).substr(0, std::string(tool.mkfs).find(' '));
  if ((!mkfs.empty() && !HasTool(mkfs)) || !HasTool(tool.mount)) {
    unavailable_ = std::string(tool.mount) + " or " + mkfs + " is missing (install " + tool.package + ")";
    return;
  }
  const std::string size = std::to_string(size_mib) + "M";
  if (kind == FsKind::kTmpfs) {
    tmpfs_ = true;
    mounted_ = Run("mount -t tmpfs -o size=" + size + " tmpfs " + Quoted(root_));
    return;
  }
  std::string mkfs_args = Quoted(image_);
  if (kind == FsKind::kFullCard) {
    // Blocks of 1 KiB from 1200 on: past the FATs, the root folder and about a MiB of clusters.
    const std::string bad = image_ + ".bad";
    if (!Run("seq 1200 " + std::to_string(size_mib * 1024 - 1) + " >" + Quoted(bad))) return;
    mkfs_args = Quoted(bad) + " " + mkfs_args;
  }
  if (!Run("truncate -s " + size + " " + Quoted(image_)) || !Run(std::string(tool.mkfs) + " " + mkfs_args)) {
    return;
  }
  // exfat-fuse wants a block device; ntfs-3g on one mounts as "fuseblk", as a
  // disk does, where on an image file it is plain "fuse" and not told for NTFS.
  std::string from = image_;
  const bool ntfs = kind == FsKind::kNtfs || kind == FsKind::kNtfsIgnoreCase;
  const bool on_device = backing == FsBacking::kBlockDevice || kind == FsKind::kExfat ||
                      (backing == FsBacking::kAsUsual && ntfs);
  if (tool.fuse && on_device) {
    std::string device;
    if (!Run("losetup -f --show " + Quoted(image_), &device)) return;
    loop_ = device.substr(0, device.find('\n'));
    from = loop_;
  }
  switch (kind) {
    case FsKind::kXfs:
    case FsKind::kBtrfs:
    case FsKind::kExt4: mounted_ = Run("mount -o loop " + Quoted(image_) + " " + Quoted(root_)); break;
    case FsKind::kFat16:
    case FsKind::kFat32:
    case FsKind::kFullCard: mounted_ = Run("fusefat -o rw+ " + Quoted(from) + " " + Quoted(root_)); break;
    case FsKind::kExfat: mounted_ = Run("mount.exfat-fuse " + Quoted(from) + " " + Quoted(root_)); break;
    case FsKind::kNtfs: mounted_ = Run("ntfs-3g " + Quoted(from) + " " + Quoted(root_)); break;
    case FsKind::kNtfsIgnoreCase: mounted_ = Run("lowntfs-3g -o ignore_case " + Quoted(from) + " " + Quoted(root_)); break;
    default: break;
  }
}

MountedFs::~MountedFs() {
  if (mounted_ && !Run("umount " + Quoted(root_))) Run("umount -l " + Quoted(root_));
  if (!loop_.empty()) Run("losetup -d " + Quoted(loop_));
}

}  // namespace corvane::test
#endif
