#include "util/openssl.h"

#include <openssl/err.h>

#include <fmt/format.h>

namespace vk {

Error OpenSslError(std::string_view what) {
  unsigned long code = ERR_peek_last_error();
  ERR_clear_error();
  if (code == 0) return Error(std::string(what));
  const char* reason = ERR_reason_error_string(code);
  return Error(fmt::format("{}: {}", what, reason != nullptr ? reason : fmt::format("error {:#x}", code)));
}

}  // namespace vk
