// OpenSSL failures as error values.
#pragma once

#include <string_view>

#include "util/error.h"

namespace vk {

// "<what>: <OpenSSL's reason>" from the thread's error queue, which is cleared.
Error OpenSslError(std::string_view what);

}  // namespace vk
