// Code generation from Protobuf definitions and the documentation download for coding agents.
#pragma once

#include <filesystem>

#include "common/error.h"

namespace vk {

Status Gen();

}  // namespace vk
