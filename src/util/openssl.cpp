/*
 * Frees OpenSSL objects for the owning handles and turns the thread's OpenSSL error queue into one
 * Error.
 */
#include "util/openssl.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <fmt/format.h>

namespace vk {

void OpenSslFree::operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
void OpenSslFree::operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
void OpenSslFree::operator()(EVP_CIPHER_CTX* p) const { EVP_CIPHER_CTX_free(p); }
void OpenSslFree::operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
void OpenSslFree::operator()(BIO* p) const { BIO_free(p); }
void OpenSslFree::operator()(PKCS8_PRIV_KEY_INFO* p) const { PKCS8_PRIV_KEY_INFO_free(p); }

Error OpenSslError(std::string_view what) {
  // Takes the newest queued error, then empties the queue so that a later failure cannot report
  // this one's leftovers. An empty queue yields just `what`.
  unsigned long code = ERR_peek_last_error();
  ERR_clear_error();
  if (code == 0) return Error(std::string(what));
  const char* reason = ERR_reason_error_string(code);
  // OpenSSL has no text for some codes; those are shown as a hexadecimal number.
  return Error(fmt::format("{}: {}", what, reason != nullptr ? reason : fmt::format("error {:#x}", code)));
}

}  // namespace vk
