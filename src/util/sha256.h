// SHA-256 digests, streamed.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "util/error.h"

namespace vk {

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void Update(std::string_view bytes);
  void Update(const void* data, size_t n);
  // 32 raw bytes; the digest cannot be updated afterwards.
  std::string Digest();
  std::string HexDigest();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

std::string Sha256Hex(std::string_view bytes);

}  // namespace vk
