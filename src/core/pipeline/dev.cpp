#include "core/pipeline/dev.h"

#include "project/app_paths.h"
#include "project/config.h"
#include "util/cmdline_quote.h"
#include "util/console.h"
#include "os/fs.h"
#include "os/host.h"
#include "os/placement.h"
#include "project/layout.h"
#include "core/pipeline/build.h"
#include "os/runner.h"

namespace vk {

Status Dev(RunContext& ctx, int64_t inspectPort, int64_t remoteDebuggingPort, const std::vector<std::string>& appArgs) {
  BuildParams params;
  params.SkipSignNotarization = true;
  params.PrintApplicationLocation = true;
  VK_ASSIGN_OR_RETURN(fs::path binDir, GetBuildBinDir(ctx.ProjectDir, true, ""));
  {
    // The bin folder is reused: what an earlier run placed and this one does not goes.
    PlacementLog placed;
    VK_TRY(Build(ctx, params));
    VK_TRY(RemoveStalePlacements(binDir, placed.Take()));
  }

  console::Status(Green("✓") + " Running application in development mode...");
  NewLine();

  return RunAppInDevMode(binDir, ctx.ProjectDir, *ctx.AppConfig, inspectPort, remoteDebuggingPort, appArgs,
                         ctx.Verbose);
}

Status RunAppInDevMode(const fs::path& buildBinDir, const fs::path& projectDir, const App& app, int64_t inspectPort,
                       int64_t remoteDebuggingPort, const std::vector<std::string>& appArgs, bool verbose) {
  fs::path relative;
  if (IsWindows) {
    relative = getAppNameWin(app);
  } else if (IsMac) {
    relative = fs::path(getAppNameMac(app)) / "Contents" / "MacOS" / GetAppName(app);
  } else if (IsLinux) {
    relative = GetAppName(app);
  } else {
    return Errf("unsupported platform: {}. Supported platforms: darwin, linux, windows", HostOsName());
  }
  const fs::path executable = buildBinDir / relative;
  VK_TRY(Stat(executable));

  std::vector<std::string> args;
  if (verbose) args.emplace_back("--enable-logging=stderr");
  if (IsLinux && app.Bundle && app.Bundle->Linux && !app.Bundle->Linux->Icon.empty()) {
    args.push_back("--app-icon=" + PathText(CleanPath(PathText(projectDir) + "/" + app.Bundle->Linux->Icon)));
  }
  if (inspectPort > 0) args.push_back("--inspect=" + std::to_string(inspectPort));
  if (remoteDebuggingPort > 0) args.push_back("--remote-debugging-port=" + std::to_string(remoteDebuggingPort));
  args.insert(args.end(), appArgs.begin(), appArgs.end());

  // No working directory: the application runs in the project directory, where the tool runs.
  // The wait covers every process the application starts, and stopping the tool (Ctrl-C, an
  // editor's stop button) ends them all rather than leaving them behind.
  // The output is only shown; an application may print for hours.
  ExecOptions options{.Echo = true, .Capture = CaptureMode::Dropped, .WholeTree = true};
  std::string command = PathText(executable);
  if (IsWindows && args.empty()) {
    // With no arguments the interpreter runs the path as a line of its own: quoted, so "&", "("
    // and ")" in the project's path stay text, and a "%" comes through the environment.
    const CmdPathArgument exe = CmdPath(command, "VORKANTEL_APP_EXECUTABLE");
    command = "\"" + exe.Bare + "\"";
    if (!exe.EnvEntry.empty()) options.Environment.push_back(exe.EnvEntry);
  }
  return Exec(command, args, options).Exit;
}

}  // namespace vk
