#include "merge/file_stamp.h"

#include "disk/file.h"
#include "disk/file_source.h"

namespace corvane::merge {
namespace {

FileStamp StampOfOpen(const disk::InputFile& file) {
  return FileStamp{file.device, file.inode, file.size, file.mtime_ns, file.ctime_ns};
}

}  // namespace

std::optional<FileStamp> StampOf(const std::string& path) {
  auto file = disk::OpenInput(path);
  if (!file) return std::nullopt;
  return StampOfOpen(file.value());
}

StampedInfo ReadStampedWavInfo(const std::string& path) {
  auto file = disk::OpenInput(path);
  if (!file) return {file.error(), std::nullopt};
  return {wav::InspectWav(disk::FileSource(file.value(), path), path), StampOfOpen(file.value())};
}

}  // namespace corvane::merge
