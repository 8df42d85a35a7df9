// Standard Base64 with padding, as the integrity key is written.
#pragma once

#include <string>
#include <string_view>

#include "util/error.h"

namespace vk {

std::string Base64Encode(std::string_view data);
// Strict decoding: only the standard alphabet, length a multiple of 4, "=" only as final padding;
// "illegal base64 data at input byte N" otherwise.
Result<std::string> Base64Decode(std::string_view text);

}  // namespace vk
