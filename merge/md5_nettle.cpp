#include <nettle/md5.h>

#include "merge/md5.h"

namespace corvane::merge {

struct Md5::State {
  md5_ctx ctx;
};

Md5::Md5() : state_(std::make_unique<State>()) { md5_init(&state_->ctx); }
Md5::~Md5() = default;

void Md5::Update(const void* data, std::size_t size) {
  md5_update(&state_->ctx, size, static_cast<const std::uint8_t*>(data));
}

std::array<unsigned char, 16> Md5::Finish() {
  std::array<unsigned char, 16> digest{};
  md5_digest(&state_->ctx, digest.size(), digest.data());
  return digest;
}

}  // namespace corvane::merge
