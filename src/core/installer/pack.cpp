#include "core/installer/pack.h"

#include "project/config.h"
#include "os/host.h"
#include "project/layout.h"
#include "os/fs.h"

namespace vk {

Status Pack(RunContext& ctx, const PackParams& params) {
  const fs::path& projectDir = ctx.ProjectDir;
  const std::string arch = ctx.Arch(params.TargetArch);

  VK_TRY(ValidateConfigUnchanged(projectDir, arch));
  VK_ASSIGN_OR_RETURN(fs::path packDir, GetBuildPackDir(projectDir, arch));
  VK_TRY(RemoveDirectory(packDir));
  VK_ASSIGN_OR_RETURN(ctx.AppConfig, GetProjectConfig(projectDir));

  // Linux applications ship as the built folder; there is nothing more to make.
  if (IsLinux) return {};
  return Err("installers and update packages for this platform are not available in this version of the tool yet");
}

}  // namespace vk
