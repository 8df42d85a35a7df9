// What one command reads from its surroundings: the project directory, the tool's own
// installation, the environment settings and, once loaded, the configuration. The command
// boundary reads it once and passes it down, so no step reads the working directory, the
// executable's path or the environment itself.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "project/config.h"
#include "project/platform.h"
#include "util/error.h"

namespace vk {

namespace fs = std::filesystem;

// The tool's settings taken from the environment.
struct ToolSettings {
  std::string DownloadBaseUrl;  // scheme, host and optional port, no trailing "/"
  bool TestEnv = false;         // VORKANTEL_TEST_ENV is exactly "1": the test download paths
  // VORKANTEL_ALLOW_INSECURE_DOWNLOAD is exactly "1": an http:// base that is not a loopback address
  bool AllowInsecureDownload = false;
};

struct RunContext {
  std::string Command;  // the command being run ("build", "dev"...), as lock holders name it
  fs::path ProjectDir;  // the working directory, or the nearest folder above it with vorkantel.conf.json
  fs::path Executable;  // the tool's own executable
  // The tool lies in the bin folder of its SDK package, which sits beside the framework's other
  // packages in the project's node_modules/@vorkantel.
  fs::path SdkBinDir;    // the executable's folder: 7-Zip, the runtime size lists, the Velopack tool
  fs::path SdkDir;       // the SDK package: package.json with the version, the runtime
  fs::path SdkScopeDir;  // the packages' folder of the SDK package as found
  fs::path CliDir;       // the `cli` package with the SDK's node scripts
  std::string TargetArch;  // the target when a command names none: the tool's own architecture
  // The platform the command works for, from the host switches; none only when no switch is set.
  std::optional<Platform> Host;
  ToolSettings Settings;
  // --verbose: programs echo their output, steps say more. The console's settings hold it, set
  // once by the command boundary, so the console and the steps cannot disagree.
  bool Verbose() const;
  // The environment the command started with, for the configuration's "${NAME}"s; empty until the
  // command boundary sets it.
  EnvLookup Env = [](const char*) -> const char* { return nullptr; };
  std::shared_ptr<const App> AppConfig;  // the configuration, once a step has loaded it (LoadAppConfig)
  SigningValues Signing;                 // resolved with the configuration

  // The context's platform where a step cannot go on without one: "unsupported platform unknown"
  // when none is known.
  Result<vk::Platform> RequirePlatform() const;
  // `requested`, or the context's target when it is empty.
  std::string Arch(const std::string& requested) const { return requested.empty() ? TargetArch : requested; }
};

// A context for a project directory and the tool's executable path. The SDK and `cli` packages are
// resolved from the project folder as Node would (pnpm, workspace roots); when the SDK is not
// found that way, its folders are the executable's ancestors. The target is the tool's own
// architecture.
RunContext NewRunContext(const fs::path& projectDir, const fs::path& executable, ToolSettings settings);

// Loads the project's configuration into the context and resolves its signing values there.
Status LoadAppConfig(RunContext& ctx);

// The settings from environment lookups (getenv's contract: nullptr when unset): the download
// base address is VORKANTEL_DOWNLOAD_BASE_URL when set and not empty, else the configured
// default, without trailing "/"s.
ToolSettings ReadToolSettings(const std::function<const char*(const char*)>& lookup);

// Reads the working directory and the environment (through env) for a command run by
// `executable`; the project is the nearest project directory from the working directory up. A working directory that cannot be read (deleted under the shell) fails with
// "getcwd: <reason>".
Result<RunContext> ReadRunContext(const fs::path& executable, const EnvLookup& env);

}  // namespace vk
