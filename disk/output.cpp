// Making and publishing the output: the policy, once. Divisions:
//   Create   - the name's checks, the file (anonymous, else a hidden name
//              tried up to 100 times), the refused-name errors, leftovers
//   ChooseWay - the way of publishing, chosen once from what Create learned
//   the rest - space, the header's fields, Commit (flush, publish, folder)
// The platforms' primitives: disk/output_seam.h.
#include "disk/output.h"

#include <algorithm>
#include <cerrno>

#include "disk/output_seam.h"
#include "disk/paths.h"
#include "disk/shared.h"

namespace corvane::disk {

namespace {

// Removes the hidden files of merges that were killed: ours by their name,
// not the target's own name, none of `keep`; whether a writer is alive only
// its lock tells (the platform's), never the file's age. A hidden name that
// is a second link of the target goes too: a killed publish left it.
void RemoveLeftovers(detail::OutputState& state, const std::string& dir_path, const std::string& own,
                     const std::string& target_name, const std::vector<std::string>& keep, long name_max) {
  for (const std::string& name : detail::ListHiddenFiles(state, dir_path)) {
    if (!detail::IsHiddenName(name) || name == own || name == target_name) continue;
    detail::RemoveIfLeftover(state, dir_path, name, name_max,
                             [&] { return !FindSameEntry(detail::InFolder(dir_path, name), keep); });
  }
}

// Chosen once, from what making the file learned. Windows moves the file in
// (a move refuses or replaces in one step). An anonymous file is linked in:
// at the target, which refuses a name that exists, or, to replace, at a
// hidden name first. A hidden file that must not replace is linked in too;
// whether the file system has links, and whether its driver takes a rename
// that refuses, is only known at Commit, which demotes the way then. A
// hidden file that replaces is renamed over, but by hand where the name is
// too long for ntfs-3g's own link (which would cut it and leave a stray).
PendingOutput::Way ChooseWay(bool anonymous, bool replace, std::size_t name_bytes, long name_max) {
  using Way = PendingOutput::Way;
  if (detail::kPublishesByMove) return replace ? Way::kMoveOver : Way::kMoveNew;
  if (anonymous) return replace ? Way::kLinkAnonymousAside : Way::kLinkAnonymous;
  if (!replace) return Way::kLinkHidden;
  const bool too_long_for_ntfs3g =
      name_max > 0 && name_bytes + detail::kNtfs3gTempExtra > static_cast<std::size_t>(name_max);
  return too_long_for_ntfs3g ? Way::kByHand : Way::kRenameOver;
}

}  // namespace

PendingOutput::PendingOutput() = default;

PendingOutput::PendingOutput(PendingOutput&& o) noexcept
    : state_(std::move(o.state_)),
      file_(std::move(o.file_)),
      target_(std::move(o.target_)),
      dir_path_(std::move(o.dir_path_)),
      base_name_(std::move(o.base_name_)),
      temp_name_(std::move(o.temp_name_)),
      name_max_(o.name_max_),
      way_(o.way_),
      committed_(o.committed_) {
  o.temp_name_.clear();
  o.committed_ = true;
}

PendingOutput::~PendingOutput() {
  if (!committed_ && !temp_name_.empty() && state_) {
    // Closed first: libfuse drivers keep a removed file that is still open
    // under another hidden name (.fuse_hidden…), and Windows cannot remove a
    // file open without delete sharing.
    file_ = FileHandle();
    detail::RemoveHidden(*state_, dir_path_, temp_name_);
  }
}

Result<PendingOutput> PendingOutput::Create(const std::string& target, bool replace_existing,
                                            const std::vector<std::string>& keep) {
  PendingOutput p;
  p.target_ = target;
  detail::SplitPath(target, p.dir_path_, p.base_name_);
  if (p.base_name_.empty()) {
    return MakeError(Reason::kNamesFolder, target);
  }
  int folder_err = 0;
  p.state_ = detail::OpenFolder(p.dir_path_, folder_err);
  if (!p.state_) {
    return MakeError(Reason::kFolderUnopenable, target, {.sys_errno = folder_err, .folder = p.dir_path_});
  }
  const detail::NameLength name = detail::MeasureName(*p.state_, p.base_name_);
  p.name_max_ = name.limit;
  if (name.limit > 0 && name.length > static_cast<std::size_t>(name.limit)) {
    return MakeError(Reason::kNameTooLong, target,
                     {.name_length = name.length,
                      .name_limit = static_cast<std::uint64_t>(name.limit),
                      .name_in_characters = name.in_characters});
  }

  detail::Made made = detail::MakeAnonymous(*p.state_);
  const bool anonymous = made.file.is_open();
  if (!anonymous && made.err == 0) {
    // No anonymous files here: a hidden name, removed on every path but success.
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string hidden = detail::HiddenName(p.base_name_, p.name_max_);
      made = detail::MakeHidden(*p.state_, p.dir_path_, hidden);
      if (made.file.is_open()) {
        p.temp_name_ = std::move(hidden);
        break;
      }
      if (made.err != EEXIST) break;
    }
  }
  if (!made.file.is_open()) {
    // The hidden name carries the target's name, so a name the file system
    // refuses is refused here, before anything is copied.
    if (detail::RefusesName(*p.state_, made.err)) {
      const bool fat_character = detail::NotesCharacterFatForbids(p.base_name_);
      return MakeError(Reason::kNameRefused, target,
                       {.sys_errno = made.err, .sys_code = made.code, .fat_character = fat_character});
    }
    return MakeError(Reason::kCannotCreateIn, target,
                     {.sys_errno = made.err, .sys_code = made.code, .folder = p.dir_path_});
  }
  p.file_ = std::move(made.file);
  detail::KeepOldMode(p.file_, target);
  if (replace_existing) detail::ReleaseOldCache(*p.state_, p.base_name_);
  p.way_ = ChooseWay(anonymous, replace_existing, p.base_name_.size(), p.name_max_);
  detail::RepairInterrupted(*p.state_, p.base_name_, p.name_max_);
  detail::RepairInterrupted(*p.state_, {}, p.name_max_);
  RemoveLeftovers(*p.state_, p.dir_path_, p.temp_name_, p.base_name_, keep, p.name_max_);
  return p;
}

void CleanUpAfterKilledMerges(const std::string& target, const std::vector<std::string>& keep) {
  std::string dir_path, base_name;
  detail::SplitPath(target, dir_path, base_name);
  if (base_name.empty()) return;
  int err = 0;
  const detail::OutputStatePtr state = detail::OpenFolder(dir_path, err);
  if (!state) return;
  const long name_max = detail::MeasureName(*state, base_name).limit;
  detail::RepairInterrupted(*state, base_name, name_max);
  detail::RepairInterrupted(*state, {}, name_max);
  RemoveLeftovers(*state, dir_path, {}, base_name, keep, name_max);
}

Status PendingOutput::CheckSpace(std::uint64_t bytes, std::uint64_t shared) const {
  const std::optional<std::uint64_t> free_bytes = detail::FreeBytes(*state_, file_);
  if (!free_bytes) return Ok();  // unknown: let the writes tell
  const std::uint64_t needed = bytes - std::min(shared, bytes);
  if (*free_bytes < needed) return detail::NotEnoughSpace(target_, needed, *free_bytes);
  return Ok();
}

std::string PendingOutput::RemovedMeanwhile(int err) const {
  if (err != ENOENT || temp_name_.empty()) return {};
  return detail::InFolder(dir_path_, temp_name_);
}

Status PendingOutput::WriteFields(std::vector<Field> fields) const {
  // fusefat misplaces a write that goes back within the cluster its handle
  // wrote last. So the fields go in ascending order, through a handle of
  // their own that has written nothing yet (where the platform needs one).
  std::sort(fields.begin(), fields.end(), [](const Field& a, const Field& b) { return a.offset < b.offset; });
  int err = 0;
  const FileHandle own = detail::ReopenForFields(*state_, temp_name_, err);
  if (err != 0) {
    return MakeError(Reason::kCannotReopen, target_, {.sys_errno = err, .removed_file = RemovedMeanwhile(err)});
  }
  const FileHandle& out = own.is_open() ? own : file_;
  for (const Field& f : fields) {
    if (auto ok = WriteAt(out, target_, f.offset, f.bytes.data(), f.bytes.size()); !ok) return ok;
  }
  return Ok();
}

Result<FileHandle> PendingOutput::Commit() && {
  int flushed = detail::FlushFile(file_);
  if (const int err = detail::Injected(detail::FaultSite::kFlush)) flushed = err;
  if (flushed != 0) {
    return MakeError(Reason::kFlushFailed, target_, {.sys_errno = flushed});
  }
  if (auto ok = Publish(); !ok) return ok.error();
  temp_name_.clear();
  committed_ = true;
  if (const int err = detail::FlushFolder(*state_); err != 0) {
    return MakeError(Reason::kFolderFlushFailed, target_, {.sys_errno = err});
  }
  return std::move(file_);
}

}  // namespace corvane::disk
