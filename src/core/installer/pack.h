// The `pack` command's driver.
#pragma once

#include <string>

#include "project/run_context.h"
#include "util/error.h"

namespace vk {

struct PackParams {
  std::string ReleasesDir;  // directory of earlier releases
  std::string TargetArch;   // empty: the tool's own architecture
};

// The `pack` command: checks the build record of the context's project, then makes the installers.
Status Pack(RunContext& ctx, const PackParams& params);

}  // namespace vk
