#include <windows.h>
#include <bcrypt.h>

#include <cstdlib>

#include "merge/md5.h"

namespace corvane::merge {

// BCrypt's MD5 fails only where the system has none at all: then nothing
// about the merge could be trusted either.
struct Md5::State {
  BCRYPT_ALG_HANDLE alg = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
};

Md5::Md5() : state_(std::make_unique<State>()) {
  if (BCryptOpenAlgorithmProvider(&state_->alg, BCRYPT_MD5_ALGORITHM, nullptr, 0) < 0 ||
      BCryptCreateHash(state_->alg, &state_->hash, nullptr, 0, nullptr, 0, 0) < 0) {
    std::abort();
  }
}

Md5::~Md5() {
  if (state_->hash) BCryptDestroyHash(state_->hash);
  if (state_->alg) BCryptCloseAlgorithmProvider(state_->alg, 0);
}

void Md5::Update(const void* data, std::size_t size) {
  const auto* p = static_cast<const unsigned char*>(data);
  while (size > 0) {
    const ULONG n = size > 0x40000000u ? 0x40000000u : static_cast<ULONG>(size);
    if (BCryptHashData(state_->hash, const_cast<PUCHAR>(p), n, 0) < 0) std::abort();
    p += n;
    size -= n;
  }
}

std::array<unsigned char, 16> Md5::Finish() {
  std::array<unsigned char, 16> digest{};
  if (BCryptFinishHash(state_->hash, digest.data(), static_cast<ULONG>(digest.size()), 0) < 0) std::abort();
  return digest;
}

}  // namespace corvane::merge
