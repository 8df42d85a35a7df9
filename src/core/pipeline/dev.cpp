#include "core/pipeline/dev.h"

#include "project/app_paths.h"
#include "project/config.h"
#include "util/console.h"
#include "os/fs.h"
#include "os/host.h"
#include "project/layout.h"
#include "core/pipeline/build.h"
#include "os/runner.h"

namespace vk {

Status Dev(int64_t inspectPort, int64_t remoteDebuggingPort, const std::vector<std::string>& appArgs) {
  BuildParams params;
  params.SkipSignNotarization = true;
  params.PrintApplicationLocation = true;
  VK_TRY(Build(params));

  console::Status(Green("✓") + " Running application in development mode...");
  NewLine();

  VK_ASSIGN_OR_RETURN(fs::path binDir, GetBuildBinDir(fs::current_path(), true, ""));
  return RunAppInDevMode(binDir, inspectPort, remoteDebuggingPort, appArgs);
}

Status RunAppInDevMode(const fs::path& buildBinDir, int64_t inspectPort, int64_t remoteDebuggingPort,
                       const std::vector<std::string>& appArgs) {
  fs::path relative;
  if (IsWindows) {
    relative = getAppNameWin();
  } else if (IsMac) {
    relative = fs::path(getAppNameMac()) / "Contents" / "MacOS" / GetAppName();
  } else if (IsLinux) {
    relative = GetAppName();
  } else {
    return Errf("unsupported platform: {}. Supported platforms: darwin, linux, windows", HostOsName());
  }
  const fs::path executable = buildBinDir / relative;
  VK_TRY(Stat(executable));

  std::vector<std::string> args;
  if (Verbose) args.emplace_back("--enable-logging=stderr");
  if (IsLinux) {
    // The window icon is optional: a configuration that does not load simply adds none.
    auto config = GetProjectConfig(fs::current_path());
    if (config && (*config)->Bundle && (*config)->Bundle->Linux && !(*config)->Bundle->Linux->Icon.empty()) {
      args.push_back("--app-icon=" + CleanPath(fs::current_path().string() + "/" + (*config)->Bundle->Linux->Icon).string());
    }
  }
  if (inspectPort > 0) args.push_back("--inspect=" + std::to_string(inspectPort));
  if (remoteDebuggingPort > 0) args.push_back("--remote-debugging-port=" + std::to_string(remoteDebuggingPort));
  args.insert(args.end(), appArgs.begin(), appArgs.end());

  ExecOutcome outcome = IsWindows
                            ? ExecCommandInWorkingDirWithInterruptHandler(executable.string(), args, "", true, {}, {})
                            : ExecCommandInWorkingDir(executable.string(), args, "", true, {}, {});
  return outcome.Exit;
}

}  // namespace vk
