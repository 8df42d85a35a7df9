/*
 * Answers each call of the two-path GenerateIcon with a fixed error, reading and writing nothing.
 */
#include "ico/ico.h"

namespace vk::ico {

Status GenerateIcon(const std::string&, const std::string&) {
  return std::unexpected(std::string("the icon command is not available in this version of the tool yet"));
}

}  // namespace vk::ico
