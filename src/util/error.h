// Error values: one message, an optional cause, and the system error code when one applies.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <system_error>
#include <utility>

#include <fmt/format.h>

namespace vk {

class Error {
 public:
  explicit Error(std::string message, int sysCode = 0) : message_(std::move(message)), sysCode_(sysCode) {}

  // "prefix: inner"; the inner error stays reachable as the cause.
  static Error Wrap(std::string_view prefix, Error inner);

  const std::string& Message() const { return message_; }
  const Error* Cause() const { return cause_.get(); }
  // errno-style code of this error or the nearest cause that has one; 0 when none.
  int SysCode() const;
  // True when this error or a cause is "no such file or directory".
  bool IsNotExist() const { return SysCode() == ENOENT; }

 private:
  std::string message_;
  int sysCode_ = 0;
  std::shared_ptr<const Error> cause_;
};

template <class T>
using Result = std::expected<T, Error>;
using Status = Result<void>;

// `return Err("...")` from a function returning Result<T> or Status.
inline std::unexpected<Error> Err(std::string message) { return std::unexpected(Error(std::move(message))); }
inline std::unexpected<Error> Err(Error e) { return std::unexpected(std::move(e)); }
template <class... Args>
std::unexpected<Error> Errf(fmt::format_string<Args...> f, Args&&... args) {
  return std::unexpected(Error(fmt::format(f, std::forward<Args>(args)...)));
}
// "prefix: inner" with the inner error kept as the cause (the %w form).
inline std::unexpected<Error> Wrapf(std::string_view prefix, Error inner) {
  return std::unexpected(Error::Wrap(prefix, std::move(inner)));
}

// "<op> <path>: <reason>"; control characters in the path are escaped (EscapeControls), since
// paths come from the configuration and must not steer the terminal.
Error PathError(std::string_view op, std::string_view path, std::string_view reason, int sysCode = 0);
// A file-system error in the platform's wording: "open /p/x: no such file or directory".
Error SysError(std::string_view op, std::string_view path, int code);
Error SysError(std::string_view op, std::string_view path, const std::error_code& ec);
// The same from errno.
Error LastSysError(std::string_view op, std::string_view path);

// Lower-case reason text for an errno value ("no such file or directory").
std::string SysReason(int code);

}  // namespace vk

// Propagates the error of a Result/Status expression, as a statement.
#define VK_TRY(expr)                                           \
  do {                                                         \
    if (auto vk_try_r_ = (expr); !vk_try_r_)                   \
      return std::unexpected(std::move(vk_try_r_).error());    \
  } while (0)

// Assigns the value of a Result expression to `lhs` or propagates its error.
#define VK_CONCAT_INNER_(a, b) a##b
#define VK_CONCAT_(a, b) VK_CONCAT_INNER_(a, b)
#define VK_ASSIGN_OR_RETURN(lhs, expr) VK_ASSIGN_OR_RETURN_IMPL_(VK_CONCAT_(vk_r_, __LINE__), lhs, expr)
#define VK_ASSIGN_OR_RETURN_IMPL_(tmp, lhs, expr)  \
  auto tmp = (expr);                               \
  if (!tmp) return std::unexpected(std::move(tmp).error()); \
  lhs = std::move(*tmp)
