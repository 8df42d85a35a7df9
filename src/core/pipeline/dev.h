// Development run: build for development, then start the application and wait for it; with
// watching on, rebuild and restart it whenever its code changes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "os/run_lock.h"
#include "project/config.h"
#include "project/run_context.h"
#include "util/error.h"

namespace vk {

class TreeStop;

struct DevOptions {
  int64_t InspectPort = 0;
  int64_t RemoteDebuggingPort = 0;
  std::vector<std::string> AppArgs;
  bool Watch = false;
  // Takes the project for one build; the build gives it back when the lock goes. Empty: no lock.
  std::function<Result<std::optional<RunLock>>()> LockBuild;
  // Shows a failed rebuild of the loop as the failure report shows it, without ending the process.
  std::function<void(const Error&)> ReportFailure;
};

// How a development run ended apart from its errors: the application's own failing end, which
// is reported as such ("HelloVorkantel exited with status 3") and not as a failed build.
struct DevEnd {
  std::string AppFailure;  // empty when the application ended well (or, watching, the loop was stopped)
};

// The `dev` command: a development build of the context's project, then the application; with
// options.Watch the loop of rebuilds and restarts until the tool is stopped.
Result<DevEnd> Dev(RunContext& ctx, const DevOptions& options);

// Starts the application `app` built for the platform into buildBinDir from projectDir and waits
// for it; the
// runtime switches come first (with the runtime's logging when verbose), appArgs last. With
// `stop`, another thread can end the application with its whole tree.
Status RunAppInDevMode(const Platform& platform, const std::filesystem::path& buildBinDir,
                       const std::filesystem::path& projectDir, const App& app, int64_t inspectPort,
                       int64_t remoteDebuggingPort, const std::vector<std::string>& appArgs, bool verbose,
                       TreeStop* stop = nullptr);

// The application's end as the user should read it: "<name> exited with status 3" for an exit
// error of the runner, "<name> was ended by signal: killed" for a signal; empty for any other error
// (the application did not start, which is the run's failure).
std::string AppEndText(const std::string& appName, const Error& exit);

}  // namespace vk
