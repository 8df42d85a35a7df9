// The `pack` command's driver.
#pragma once

#include <string>

#include "util/error.h"

namespace vk {

struct PackParams {
  std::string ReleasesDir;  // directory of earlier releases
  std::string TargetArch;   // empty: the tool's own architecture
};

Status Pack(const PackParams& params);

}  // namespace vk
