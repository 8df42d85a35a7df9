// Runs a build from end to end.
#pragma once

#include <string>

#include "project/run_context.h"
#include "util/error.h"

namespace vk {

struct BuildParams {
  std::string BuildDir;               // empty: the standard output directory
  bool IsProduction = false;          // fresh output, full branding, renderer bundle, build record
  std::string TargetArch;             // empty: the tool's own architecture
  std::string TargetAppArch;          // carried; no step reads it
  bool SkipGenerateRuntimeKey = false;  // carried; every build writes the integrity key
  bool SkipSignNotarization = false;  // skip signing and the vpk preparation
  bool PrepareInstaller = false;      // carried; installers are made by `pack`
  bool PrintApplicationLocation = false;  // carried; no step reads it
  std::string ReleasesDir;            // carried; `pack` takes its own
};

// Builds the project of the context; leaves the loaded configuration in ctx.AppConfig.
Status Build(RunContext& ctx, const BuildParams& params);

}  // namespace vk
