// Path questions on Linux.
#include "disk/paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <array>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "disk/posix/posix.h"
#include "disk/posix/quirks.h"
#include "disk/shared.h"

namespace corvane::disk {

using namespace posix;

std::string posix::MountType(dev_t device) {
  std::ifstream in("/proc/self/mountinfo");
  const std::string want = std::to_string(major(device)) + ":" + std::to_string(minor(device));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string id, parent, dev;
    fields >> id >> parent >> dev;
    if (dev != want) continue;
    // The file system type follows the lone "-" that ends the optional fields.
    std::string field;
    while (fields >> field && field != "-") {
    }
    std::string type;
    fields >> type;
    return type;
  }
  return {};
}

namespace {

// Two looks that cannot be told apart but by their inode number: what one
// entry under two spellings gives where the driver numbers each spelling.
bool LooksAlike(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_mode == b.st_mode && a.st_size == b.st_size && a.st_nlink == b.st_nlink &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// The names a folder lists, "." and ".." left out; nullopt when it cannot be listed.
std::optional<std::set<std::string>> ListNames(const std::string& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return std::nullopt;
  std::set<std::string> names;
  while (const dirent* e = ::readdir(dir)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace(e->d_name);
  }
  ::closedir(dir);
  return names;
}

// Whether `a` and `b` may be one entry by what they hold: the same bytes (up
// to the first that differs), or for folders the same names. Only read: a
// question that made a file beside the inputs would leave it there when the
// merge is killed. Two entries that hold the same and look the same cannot
// be told apart by anyone; they count as one, the careful answer here.
bool MayBeOne(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  if (S_ISDIR(sa.st_mode) && S_ISDIR(sb.st_mode)) return ListNames(a) == ListNames(b);
  if (!S_ISREG(sa.st_mode) || !S_ISREG(sb.st_mode)) return false;
  FileHandle fa(::open(a.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  FileHandle fb(::open(b.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fa.is_open() || !fb.is_open()) return true;  // cannot tell: one
  std::vector<char> ba(1 << 16), bb(1 << 16);
  for (;;) {
    const ssize_t na = ::read(fa.fd(), ba.data(), ba.size());
    if (na <= 0) return na == 0 && ::read(fb.fd(), bb.data(), 1) == 0;
    std::size_t got = 0;
    while (got < static_cast<std::size_t>(na)) {
      const ssize_t nb = ::read(fb.fd(), bb.data() + got, static_cast<std::size_t>(na) - got);
      if (nb <= 0) return false;
      got += static_cast<std::size_t>(nb);
    }
    if (std::memcmp(ba.data(), bb.data(), got) != 0) return false;
  }
}

// The spellings a path has in its folders' listings, each folder listed once.
class ListedSpellings {
 public:
  // Every path whose components their folders list exactly and that `path`
  // may resolve to; empty when that cannot be told.
  std::vector<std::string> Of(const std::string& path) {
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    if (!real) return {};
    std::vector<std::string> spellings{""};  // "" is the root
    const std::string full = real.get();
    for (std::size_t start = 1; start < full.size();) {
      std::size_t slash = full.find('/', start);
      if (slash == std::string::npos) slash = full.size();
      const std::string name = full.substr(start, slash - start);
      start = slash + 1;
      std::vector<std::string> next;
      for (const std::string& folder : spellings) {
        const std::set<std::string>* names = List(folder.empty() ? "/" : folder);
        // A folder we may not list is taken at its word.
        if (!names || names->count(name) != 0) {
          next.push_back(folder + "/" + name);
          continue;
        }
        // An alias: of the listed entry with its inode number where there is
        // one, else of whichever listed entry cannot be told from it.
        struct stat alias {};
        if (::stat((folder + "/" + name).c_str(), &alias) != 0) continue;
        std::vector<std::string> alike;
        for (const std::string& listed : *names) {
          struct stat st {};
          if (::stat((folder + "/" + listed).c_str(), &st) != 0) continue;
          if (st.st_dev == alias.st_dev && st.st_ino == alias.st_ino) {
            alike = {folder + "/" + listed};
            break;
          }
          if (LooksAlike(st, alias)) alike.push_back(folder + "/" + listed);
        }
        // More than one looks the same (whole seconds, equal sizes): what
        // they hold tells which the alias may be.
        if (alike.size() > 1) {
          const std::string alias_path = folder + "/" + name;
          std::erase_if(alike, [&](const std::string& listed) { return !MayBeOne(listed, alias_path); });
        }
        next.insert(next.end(), alike.begin(), alike.end());
      }
      constexpr std::size_t kMaxSpellings = 64;
      if (next.empty() || next.size() > kMaxSpellings) return {};
      spellings = std::move(next);
    }
    return spellings;
  }

 private:
  const std::set<std::string>* List(const std::string& folder) {
    auto [it, added] = listings_.try_emplace(folder);
    if (added) it->second = ListNames(folder);
    return it->second ? &*it->second : nullptr;
  }

  std::map<std::string, std::optional<std::set<std::string>>> listings_;
};

}  // namespace

std::optional<PathIdentity> IdentifyPath(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  PathIdentity id;
  id.device = st.st_dev;
  id.inode = st.st_ino;
  id.is_directory = S_ISDIR(st.st_mode);
  id.is_regular = S_ISREG(st.st_mode);
  id.is_fifo = S_ISFIFO(st.st_mode);
  id.is_socket = S_ISSOCK(st.st_mode);
  id.mode = st.st_mode & 07777;
  id.size = static_cast<std::uint64_t>(st.st_size);
  return id;
}

Result<std::string> ResolveOutputPath(const std::string& path) {
  // A bound like the kernel's own (ELOOP after 40 links).
  constexpr int kMaxLinks = 40;
  std::string current = path;
  for (int i = 0; i < kMaxLinks; ++i) {
    struct stat st {};
    if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
    std::array<char, 4096> buf{};
    ssize_t n = ::readlink(current.c_str(), buf.data(), buf.size() - 1);
    if (n < 0) {
      int err = errno;
      return MakeError(Reason::kLinkUnreadable, path, {.sys_errno = err});
    }
    std::string link(buf.data(), static_cast<std::size_t>(n));
    if (!link.empty() && link[0] == '/') {
      current = link;
    } else {
      std::string dir, base;
      SplitPath(current, dir, base);
      current = dir + "/" + link;
    }
  }
  return MakeError(Reason::kLinkLoop, path);
}

std::optional<std::size_t> FindSameEntry(const std::string& target, const std::vector<std::string>& paths) {
  struct stat t {};
  if (::stat(target.c_str(), &t) != 0) return std::nullopt;
  ListedSpellings listed;
  std::optional<std::vector<std::string>> target_spellings;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    struct stat p {};
    if (::stat(paths[i].c_str(), &p) != 0 || p.st_dev != t.st_dev) continue;
    if (p.st_ino == t.st_ino) return i;
    // One entry under two spellings has one size: the costly look is for those only.
    if (p.st_mode != t.st_mode || p.st_size != t.st_size) continue;
    if (!target_spellings) target_spellings = listed.Of(target);
    const std::vector<std::string> spellings = listed.Of(paths[i]);
    // Cannot tell: refused when it looks the same.
    if (target_spellings->empty() || spellings.empty()) {
      if (LooksAlike(p, t)) return i;
      continue;
    }
    for (const std::string& s : spellings) {
      if (std::find(target_spellings->begin(), target_spellings->end(), s) != target_spellings->end()) return i;
    }
    // Two listed names are two entries, unless they are links to one file
    // under made-up inode numbers (a FUSE driver with links).
    if (t.st_nlink > 1 && LooksAlike(p, t)) return i;
  }
  return std::nullopt;
}

std::string FileNameOf(const std::string& path) {
  std::string dir, base;
  SplitPath(path, dir, base);
  return base;
}

bool NamesWindowsDevice(const std::string& path) {
  std::string folder, name;
  SplitPath(path, folder, name);
  if (!detail::IsWindowsDeviceName(name)) return false;
  struct stat st {};
  return ::stat(folder.c_str(), &st) == 0 && QuirksOf(st.st_dev).read_by_windows;
}

bool MeansDiskFull(const std::string& path, int err, bool in_a_write) {
  if (err == ENOSPC || err == EDQUOT) return true;
  if (err != EPERM || !in_a_write) return false;
  std::string folder, name;
  SplitPath(path, folder, name);
  struct stat st {};
  // A folder that cannot be asked: taken as the careful row does.
  return ::stat(folder.c_str(), &st) != 0 || QuirksOf(st.st_dev).eperm_means_full;
}

std::optional<FileSizeLimit> FileSizeLimitOf(const std::string& path) {
  std::string folder, name;
  SplitPath(path, folder, name);
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return std::nullopt;
  const FsQuirks quirks = QuirksOf(st.st_dev);
  if (!quirks.fat_sizes) return std::nullopt;
  // FAT keeps a file's size in 32 bits. Which FAT it is follows from the
  // number of clusters.
  std::uint64_t clusters = 0;
  struct statvfs vfs {};
  if (::statvfs(folder.c_str(), &vfs) == 0) clusters = quirks.clusters_as_files ? vfs.f_files : vfs.f_blocks;
  FileSizeLimit limit;
  limit.file_system = clusters == 0 ? "FAT" : clusters < 4085 ? "FAT12" : clusters < 65525 ? "FAT16" : "FAT32";
  limit.max_bytes = 0xFFFFFFFFull;
  return limit;
}

}  // namespace corvane::disk
