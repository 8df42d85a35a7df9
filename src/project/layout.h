// Project layout, the tool's own installation, and the build record.
#pragma once

#include <filesystem>
#include <string>

#include "project/platform.h"
#include "util/error.h"
#include "util/path.h"  // CleanPath, used with the layout paths

namespace vk {

namespace fs = std::filesystem;

// Target key: "linux-x64", "win-arm64"...; "amd64" is written "x64".
std::string GetPlatformAndArch(const Platform& platform, const std::string& targetArch);
// The same for the host; "unsupported platform unknown" when no host switch is set.
Result<std::string> GetPlatformAndArch(const std::string& targetArch);

fs::path GetDistDir(const Platform& platform, const fs::path& projectDir, const std::string& targetArch);
fs::path GetBuildBinDir(const Platform& platform, const fs::path& projectDir, bool development,
                        const std::string& targetArch);
fs::path GetBuildPackDir(const Platform& platform, const fs::path& projectDir, const std::string& targetArch);

bool IsProjectDir(const fs::path& dir);
// The nearest of `start` and the folders above it that is a project directory; `start` itself
// when none is, so that the missing project is reported where the command was started.
fs::path FindProjectDir(const fs::path& start);
// P/build/.vorkantel.lock: held by the one command that works in project P at a time.
fs::path ProjectLockFile(const fs::path& projectDir);
// P/build/.vorkantel-dev.lock: held by a development run for as long as its application may run
// from P/build/bin, so that no other development build writes there meanwhile.
fs::path DevLockFile(const fs::path& projectDir);
fs::path GetProjectConfigFile(const fs::path& projectDir);
fs::path GetNodeModulesDir(const fs::path& projectDir);

// The tool's own installation around its executable: its folder (the SDK package's bin), the SDK
// package, and the folder that holds the framework's packages side by side.
fs::path ExecutableParent(const fs::path& executable);
fs::path ExecutableGrandParent(const fs::path& executable);
fs::path ExecutableGrandGrandParent(const fs::path& executable);

// The tool's version: "version" of the SDK package's package.json; errors are printed and returned.
Result<std::string> GetVorkantelVersion(const fs::path& sdkDir);

// Writes / checks the build record P/build/dist/K/.cache/.vorkantel-config-K of project P.
// Writing it also withdraws the completion mark, which MarkBuildComplete sets again (in
// .vorkantel-complete-K beside the record) once the build's last step has succeeded. The check
// fails without a record ("no build record found ..."), without the mark ("the last build did
// not complete ...") or when the configuration changed since.
Status WriteConfigSnapshot(const Platform& platform, const fs::path& projectDir, const std::string& targetArch);
Status MarkBuildComplete(const Platform& platform, const fs::path& projectDir, const std::string& targetArch);
Status ValidateConfigUnchanged(const Platform& platform, const fs::path& projectDir, const std::string& targetArch);
// The build record's path for the target.
fs::path GetBuildRecordFile(const Platform& platform, const fs::path& projectDir, const std::string& targetArch);

// A path from the configuration ("/"-separated) on disk: an absolute one cleaned, a relative one
// joined below projectDir as text (so a rooted but driveless one stays inside) and cleaned.
fs::path ProjectPath(const fs::path& projectDir, const std::string& configured);

}  // namespace vk
