/*
 * Streams bytes through an OpenSSL digest context: the constructor starts it, Update feeds it, and
 * Digest finishes it.
 */
#include "util/sha256.h"

#include <openssl/evp.h>

#include "util/openssl.h"
#include "util/text.h"

namespace vk {

struct Sha256::Impl {
  MdCtx ctx{EVP_MD_CTX_new()};
};

Sha256::Sha256() : impl_(std::make_unique<Impl>()) { EVP_DigestInit_ex(impl_->ctx.get(), EVP_sha256(), nullptr); }

// Defined here because deleting Impl through the unique_ptr needs the complete type, which the
// header only declares.
Sha256::~Sha256() = default;

void Sha256::Update(std::string_view bytes) { Update(bytes.data(), bytes.size()); }
void Sha256::Update(const void* data, size_t n) { EVP_DigestUpdate(impl_->ctx.get(), data, n); }

std::string Sha256::Digest() {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(impl_->ctx.get(), out, &len);
  return std::string(reinterpret_cast<char*>(out), len);
}

std::string Sha256::HexDigest() {
  // Finishes the context through Digest, so call one of the two, once per object.
  std::string d = Digest();
  return HexLower(reinterpret_cast<const unsigned char*>(d.data()), d.size());
}

std::string Sha256Hex(std::string_view bytes) {
  Sha256 h;
  h.Update(bytes);
  return h.HexDigest();
}

}  // namespace vk
