/*
 * Builds error values that pair a readable message with an errno code where one is known. The path
 * and system helpers all end in PathError, which escapes the path and formats the text. Wrap puts
 * a prefix over an inner error, and SysCode walks that chain to find the code again.
 */
#include "util/error.h"

#include <cctype>
#include <cerrno>
#include <cstring>

#include "util/text.h"

namespace vk {

Error Error::Wrap(std::string_view prefix, Error inner) {
  Error e(fmt::format("{}: {}", prefix, inner.Message()));
  // Moves inner only after its message has been formatted above; the other order would read a
  // moved-from string.
  e.cause_ = std::make_shared<const Error>(std::move(inner));
  return e;
}

int Error::SysCode() const {
  for (const Error* e = this; e != nullptr; e = e->Cause()) {
    // Wrap leaves the outer code at 0, so the walk passes through wrappers to the nearest cause
    // with a code.
    if (e->sysCode_ != 0) return e->sysCode_;
  }
  return 0;
}

std::string SysReason(int code) {
  std::string reason = std::strerror(code);
  if (!reason.empty()) reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
  return reason;
}

Error PathError(std::string_view op, std::string_view path, std::string_view reason, int sysCode) {
  return Error(fmt::format("{} {}: {}", op, EscapeControls(path), reason), sysCode);
}

Error SysError(std::string_view op, std::string_view path, int code) {
  return PathError(op, path, SysReason(code), code);
}

Error SysError(std::string_view op, std::string_view path, const std::error_code& ec) {
  // Codes of other categories are not errno values, so they keep their own text and store no code.
  if (ec.category() == std::generic_category() || ec.category() == std::system_category())
    return SysError(op, path, ec.value());
  return PathError(op, path, ec.message());
}

Error LastSysError(std::string_view op, std::string_view path) { return SysError(op, path, errno); }

}  // namespace vk
