/*
 * Holds what differs between Linux, Windows and macOS: names of tools and packages, the shape of a
 * built application, and the search along PATH. Platform::Of fills a plain value for one system,
 * and the methods then switch on its Kind, so paths for a target can be computed on another host.
 * HostPlatform picks the value for the running system from the host switches, and
 * RequireHostPlatform turns a missing choice into an error.
 */
#include "project/platform.h"

#include <vector>

#include "os/fs.h"
#include "os/host.h"
#include "util/text.h"

namespace vk {

Platform Platform::Of(Os os) {
  switch (os) {
    case Os::Linux:
      return {.Kind = os,
              .Name = "linux",
              .Word = "linux",
              .SdkPackage = "sdk-linux-x64",
              .SevenZip = "7zr",
              .Vpk = "vpk",
              .NativeLibrary = "libvorkantel_client.so",
              .NodePlatform = "linux",
              .PathListSeparator = ':'};
    case Os::Windows:
      return {.Kind = os,
              .Name = "windows",
              .Word = "win",
              .SdkPackage = "sdk-win-x64",
              .SevenZip = "7zr.exe",
              .Vpk = "vpk.exe",
              .NativeLibrary = "vorkantel_client.dll",
              .NodePlatform = "win32",
              .PathListSeparator = ';'};
    case Os::Mac:
      return {.Kind = os,
              .Name = "darwin",
              .Word = "mac",
              .SdkPackage = "sdk-darwin-arm64",
              .SevenZip = "7zr",
              .Vpk = "vpk",
              .NativeLibrary = "libvorkantel_client.dylib",
              .NodePlatform = "darwin",
              .PathListSeparator = ':'};
  }
  // Reached only for a value outside the enumeration. Without a default case, compilers can warn
  // when a new system is added but not handled here.
  return {};
}

std::string Platform::SizeList(const std::string& targetArch) const {
  switch (Kind) {
    case Os::Linux:
      return "vorkantel-linux-x64.info";
    case Os::Windows:
      return "vorkantel-win-x64.info";
    case Os::Mac:
      // Only on the Mac does the architecture choose between two lists; the other systems ignore
      // the argument.
      return targetArch == "amd64" || targetArch == "x86_64" ? "vorkantel-mac-x64.info" : "vorkantel-mac-arm.info";
  }
  return {};
}

// The path is relative to the folder that holds the application: for Demo it is Demo, Demo.exe or
// Demo.app/Contents/MacOS/Demo.
std::filesystem::path Platform::AppExecutable(const std::string& appName) const {
  switch (Kind) {
    case Os::Linux:
      return appName;
    case Os::Windows:
      return appName + ".exe";
    case Os::Mac:
      return std::filesystem::path(appName + ".app") / "Contents" / "MacOS" / appName;
  }
  return {};
}

std::filesystem::path Platform::Application(const std::string& appName) const {
  switch (Kind) {
    case Os::Linux:
    case Os::Windows:
      return AppExecutable(appName);
    case Os::Mac:
      // On the Mac the application is the whole bundle folder, not the program inside it.
      return appName + ".app";
  }
  return {};
}

std::filesystem::path Platform::NativeLibraryDir(const std::string& appName) const {
  switch (Kind) {
    case Os::Linux:
    case Os::Windows:
      // An empty path means that this system has no such separate folder.
      return {};
    case Os::Mac:
      return AppContents(appName) / "Frameworks" / "Chromium Framework.framework" / "Libraries";
  }
  return {};
}

std::filesystem::path Platform::AppContents(const std::string& appName) const {
  switch (Kind) {
    case Os::Linux:
    case Os::Windows:
      return {};
    case Os::Mac:
      return std::filesystem::path(appName + ".app") / "Contents";
  }
  return {};
}

std::filesystem::path Platform::AppResources(const std::string& appName) const {
  switch (Kind) {
    case Os::Linux:
    case Os::Windows:
      return "resources";
    case Os::Mac:
      return AppContents(appName) / "Resources";
  }
  return {};
}

std::optional<std::filesystem::path> FindOnPath(const Platform& platform, const std::string& name,
                                                const EnvLookup& env) {
  const char* path = env("PATH");
  if (path == nullptr) return std::nullopt;
  std::vector<std::string> extensions{""};
  switch (platform.Kind) {
    case Os::Windows:
      // Folder order outranks this order: a .cmd in the first PATH folder wins over an .exe in the
      // second. The bare name comes last and also serves names that already carry an extension.
      extensions = {".exe", ".cmd", ".bat", ""};
      break;
    case Os::Linux:
    case Os::Mac:
      break;
  }
  for (const std::string& dir : Split(path, platform.PathListSeparator)) {
    // An empty entry, as in "/bin::/usr/bin", is passed over and not taken as the current folder.
    if (dir.empty()) continue;
    for (const std::string& ext : extensions) {
      std::filesystem::path candidate = std::filesystem::path(dir) / (name + ext);
      if (IsExecutableFile(candidate)) return candidate;
    }
  }
  return std::nullopt;
}

std::optional<Platform> HostPlatform() {
  if (IsWindows) return Platform::Of(Os::Windows);
  if (IsMac) return Platform::Of(Os::Mac);
  if (IsLinux) return Platform::Of(Os::Linux);
  // No switch is set, which tests bring about with an empty HostOverride.
  return std::nullopt;
}

Result<Platform> RequireHostPlatform() {
  std::optional<Platform> host = HostPlatform();
  if (!host) return Err("unsupported platform unknown");
  return *std::move(host);
}

}  // namespace vk
