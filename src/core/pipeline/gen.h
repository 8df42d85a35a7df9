// Code generation from Protobuf definitions and the documentation download for coding agents.
#pragma once

#include <filesystem>

#include "util/error.h"

namespace vk {

Status Gen();

}  // namespace vk
