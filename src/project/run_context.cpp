#include "project/run_context.h"

#include <cstring>
#include <system_error>

#include "os/fs.h"
#include "os/host.h"
#include "project/layout.h"
#include "project/sdk_package.h"
#include "util/console.h"
#include "vk/settings.h"

namespace vk {

RunContext NewRunContext(const fs::path& projectDir, const fs::path& executable, ToolSettings settings) {
  RunContext ctx;
  ctx.Host = HostPlatform();
  ctx.ProjectDir = projectDir;
  ctx.Executable = executable;
  ctx.SdkBinDir = ExecutableParent(executable);
  ctx.SdkDir = ExecutableGrandParent(executable);
  ctx.SdkScopeDir = ExecutableGrandGrandParent(executable);
  // One answer for every step: branding, the runtime download and its lock all use this folder.
  if (const fs::path sdk = ctx.Host ? vorkantelSDKPackagePath(projectDir, *ctx.Host) : fs::path(); IsDirectory(sdk)) {
    ctx.SdkDir = sdk;
    ctx.SdkBinDir = sdk / "bin";
    ctx.SdkScopeDir = sdk.parent_path();
  }
  ctx.CliDir = vorkantelCliPackagePath(projectDir, ctx.SdkDir, ctx.SdkScopeDir / "cli");
  ctx.TargetArch = HostArch();
  ctx.Settings = std::move(settings);
  return ctx;
}

Status LoadAppConfig(RunContext& ctx) {
  VK_ASSIGN_OR_RETURN(ctx.AppConfig, GetProjectConfig(ctx.ProjectDir));
  ctx.Signing = ResolveSigningValues(*ctx.AppConfig, ctx.Env);
  return {};
}

ToolSettings ReadToolSettings(const std::function<const char*(const char*)>& lookup) {
  ToolSettings settings;
  const char* base = lookup("VORKANTEL_DOWNLOAD_BASE_URL");
  std::string& url = settings.DownloadBaseUrl;
  url = base && *base ? base : settings::kDefaultDownloadBaseUrl;
  while (!url.empty() && url.back() == '/') url.pop_back();
  // Exactly "1": no trimming, no other truthy spellings.
  const char* test = lookup("VORKANTEL_TEST_ENV");
  settings.TestEnv = test && std::strcmp(test, "1") == 0;
  const char* insecure = lookup("VORKANTEL_ALLOW_INSECURE_DOWNLOAD");
  settings.AllowInsecureDownload = insecure && std::strcmp(insecure, "1") == 0;
  return settings;
}

Result<Platform> RunContext::RequirePlatform() const {
  if (!Host) return Err("unsupported platform unknown");
  return *Host;
}

bool RunContext::Verbose() const { return console::Current().Verbose; }

Result<RunContext> ReadRunContext(const fs::path& executable, const EnvLookup& env) {
  Result<fs::path> cwd = WorkingDir();
  if (!cwd) {
    // Named "getcwd" here, as users of the tool have seen it; the reason is the system's.
    const std::string& message = cwd.error().Message();
    return Err(Error("getcwd" + message.substr(message.find(':')), cwd.error().SysCode()));
  }
  // Started in a subfolder of the project (the tool run by hand): the project is the folder above.
  RunContext ctx = NewRunContext(FindProjectDir(*cwd), executable, ReadToolSettings(env));
  ctx.Env = env;
  return ctx;
}

}  // namespace vk
