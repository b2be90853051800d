#include "disk/output.h"

namespace corvane::disk {

PendingOutput::PendingOutput(PendingOutput&& o) noexcept
    : file_(std::move(o.file_)),
      dir_(std::move(o.dir_)),
      target_(std::move(o.target_)),
      dir_path_(std::move(o.dir_path_)),
      base_name_(std::move(o.base_name_)),
      temp_name_(std::move(o.temp_name_)),
      name_max_(o.name_max_),
      replace_existing_(o.replace_existing_),
      keep_mode_(o.keep_mode_),
      committed_(o.committed_) {
  o.temp_name_.clear();
  o.committed_ = true;
}

}  // namespace corvane::disk
