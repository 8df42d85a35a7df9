// OpenSSL objects as owning handles, and OpenSSL failures as error values. Only the forward
// declarations of OpenSSL's types are pulled in here.
#pragma once

#include <openssl/types.h>

#include <memory>
#include <string_view>

#include "util/error.h"

namespace vk {

struct OpenSslFree {
  void operator()(EVP_PKEY* p) const;
  void operator()(EVP_PKEY_CTX* p) const;
  void operator()(EVP_CIPHER_CTX* p) const;
  void operator()(EVP_MD_CTX* p) const;
  void operator()(BIO* p) const;
  void operator()(PKCS8_PRIV_KEY_INFO* p) const;
};

using PKey = std::unique_ptr<EVP_PKEY, OpenSslFree>;
using PKeyCtx = std::unique_ptr<EVP_PKEY_CTX, OpenSslFree>;
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, OpenSslFree>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, OpenSslFree>;
using Bio = std::unique_ptr<BIO, OpenSslFree>;
using Pkcs8Info = std::unique_ptr<PKCS8_PRIV_KEY_INFO, OpenSslFree>;

// "<what>: <OpenSSL's reason>" from the thread's error queue, which is cleared.
Error OpenSslError(std::string_view what);

}  // namespace vk
