// Code generation from Protobuf definitions and the documentation download for coding agents.
#pragma once

#include <filesystem>

#include "project/run_context.h"
#include "util/error.h"

namespace vk {

// The `gen` command: documentation for coding agents when wanted, then the SDK's generators.
Status Gen(const RunContext& ctx);

}  // namespace vk
