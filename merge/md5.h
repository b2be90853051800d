// MD5 by the system's library: nettle on Linux, BCrypt on Windows.
#pragma once

#include <array>
#include <cstddef>
#include <memory>

namespace corvane::merge {

class Md5 {
 public:
  Md5();
  ~Md5();
  Md5(const Md5&) = delete;
  Md5& operator=(const Md5&) = delete;

  void Update(const void* data, std::size_t size);
  // The digest of everything given; the object is spent.
  std::array<unsigned char, 16> Finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace corvane::merge
