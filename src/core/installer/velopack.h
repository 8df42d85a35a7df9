// Velopack's command-line tool `vpk`: kept in the folder "installer" beside the tool's executable,
// fetched from the download host on first use, and run there.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "project/run_context.h"
#include "util/error.h"

namespace vk {

inline constexpr const char* kVelopackVersion = "1.0.5";

// <toolDir>/installer, where vpk lives and runs.
std::filesystem::path VelopackDir(const std::filesystem::path& toolDir);
// "./vpk.exe" on Windows, "./vpk" elsewhere: the program run in VelopackDir.
std::string VpkProgram(const Platform& platform);
// <base>/brastine-tools/velopack/<platform word>/velopack-1.0.5.zip
std::string velopackDownloadUrl(const Platform& platform, const std::string& downloadBaseUrl);

// Does nothing when the platform's vpk is in VelopackDir. Otherwise replaces that folder with the "cli" folder of
// the Velopack zip, downloaded and extracted in "tmp" beside the tool (a "tmp" left by an earlier
// run is removed first; "tmp" is removed at the end). A status other than 200 fails with "Failed to
// download Velopack from <url>. \nStatus: <code>\nReason: <status text>". On failure nothing that
// passes for an installed Velopack is left behind. The download and unpacking hold the lock
// toolDir/velopack.lock (for `command`), so runs of projects sharing the tool wait for each other.
// A download base the settings do not allow (CheckDownloadBase) fails before anything is fetched.
Status InstallVelopackCliIfNeeded(const Platform& platform, const std::filesystem::path& toolDir,
                                  const ToolSettings& settings, const std::string& command);

// One run of vpk: its arguments and the secrets to mask.
struct VpkCall {
  std::vector<std::string> Args;
  std::vector<std::string> Secrets;
};

// Runs the platform's vpk with args in VelopackDir, shown when verbose, with the secrets masked; the runner's
// error (such as "exit status 1") on failure.
Status RunVpk(const Platform& platform, const std::filesystem::path& toolDir, const std::vector<std::string>& args,
              const std::vector<std::string>& secrets, bool verbose);

}  // namespace vk
