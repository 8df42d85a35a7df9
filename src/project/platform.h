// The platform a command works for, as one value: its names, the programs the SDK brings for it
// and where an application's parts lie inside its bundle. The command boundary builds it once from
// the host switches (which host emulation sets) and carries it in the run context; unit tests build
// the platform they need with Platform::Of. Behaviour that differs by platform switches over `Os`
// once per concern, with no `default`, so a new platform does not compile until each concern
// handles it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "util/env_lookup.h"
#include "util/error.h"

namespace vk {

enum class Os { Linux, Windows, Mac };

struct Platform {
  Os Kind = Os::Linux;
  std::string Name;           // as messages and host emulation name it: "linux", "windows", "darwin"
  std::string Word;           // in download paths: "linux", "win", "mac"
  std::string SdkPackage;     // the SDK package in the "@vorkantel" scope: "sdk-linux-x64"...
  std::string SevenZip;       // the 7-Zip program in the SDK's bin folder: "7zr" / "7zr.exe"
  std::string Vpk;            // the Velopack tool: "vpk" / "vpk.exe"
  std::string NativeLibrary;  // the native client library the project's CMake build makes
  std::string NodePlatform;   // Node's process.platform: "linux", "win32", "darwin"
  char PathListSeparator = ':';  // between the folders of PATH

  static Platform Of(Os os);

  // The runtime's size list in the SDK's bin folder for a target architecture.
  std::string SizeList(const std::string& targetArch) const;
  // Inside a bin folder, for an application named appName: its executable, its contents folder
  // (binDir itself outside macOS) and its resources folder, as relative paths.
  std::filesystem::path AppExecutable(const std::string& appName) const;
  // The application as the user starts it: its executable, or on macOS its ".app" bundle.
  std::filesystem::path Application(const std::string& appName) const;
  // Where the native client library goes (binDir itself outside macOS).
  std::filesystem::path NativeLibraryDir(const std::string& appName) const;
  std::filesystem::path AppContents(const std::string& appName) const;
  std::filesystem::path AppResources(const std::string& appName) const;
};

// The program `name` in the folders of PATH as `env` gives it (split as on the platform; on Windows
// also with ".exe", ".cmd" or ".bat"): the first that is an executable file, or none.
std::optional<std::filesystem::path> FindOnPath(const Platform& platform, const std::string& name, const EnvLookup& env);

// The platform the host switches name; none when no switch is set (tests of that case).
std::optional<Platform> HostPlatform();
// The same where a step cannot go on without one: "unsupported platform unknown" when no switch is set.
Result<Platform> RequireHostPlatform();

}  // namespace vk
