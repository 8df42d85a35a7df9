// The stand-in SDK and download mirror that the build makes (target vk_sdk), for whole-command
// tests: install the SDK into a temporary project, serve the mirror folder on 127.0.0.1 (with
// vk::mirror::MirrorServer from scripts/mirror-server, or any test server) and run the installed
// tool with VORKANTEL_DOWNLOAD_BASE_URL pointing at it. The Windows and macOS SDK packages run the
// same tool in host emulation (StandInHostEnv).
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace vk::testing {

namespace fs = std::filesystem;

// A host platform of the stand-in SDK, by the name VORKANTEL_TEST_HOST gives it.
struct StandInHost {
  std::string name;      // "linux", "windows", "darwin"
  std::string package;   // the SDK package below node_modules/@vorkantel
  std::string tool;      // the tool's file name in the package's bin folder
  std::string platform;  // the platform word of download paths and target keys
};

inline StandInHost StandInHostNamed(const std::string& name) {
  if (name == "windows") return {"windows", "sdk-win-x64", "vorkantel.exe", "win"};
  if (name == "darwin") return {"darwin", "sdk-darwin-arm64", "vorkantel", "mac"};
  if (name == "linux") return {"linux", "sdk-linux-x64", "vorkantel", "linux"};
  throw std::invalid_argument("no stand-in SDK for host " + name);
}

// The environment entries that make the tool emulate the host (the test download paths with it).
inline std::vector<std::string> StandInHostEnv(const std::string& host) {
  return {"VORKANTEL_TEST_ENV=1", "VORKANTEL_TEST_HOST=" + StandInHostNamed(host).name};
}

// build/<preset>/sdk/node_modules: @vorkantel/{sdk-linux-x64,sdk-win-x64,sdk-darwin-arm64,cli,native,api} and vorkantel.
inline fs::path StandInSdkModules() { return fs::path(VK_BINARY_DIR) / "sdk" / "node_modules"; }
// build/<preset>/mirror: vorkantel-runtime[-test]/downloads/<platform>/<arch>/<archive>, vorkantel-docs/<V>.zip.
inline fs::path StandInMirrorDir() { return fs::path(VK_BINARY_DIR) / "mirror"; }

// The SDK's version, which is also the runtime's and the documentation's.
inline std::string StandInVersion() {
  std::ifstream in(StandInSdkModules() / "@vorkantel" / "sdk-linux-x64" / "package.json");
  if (!in) throw std::runtime_error("the stand-in SDK is not built (target vk_sdk)");
  std::stringstream text;
  text << in.rdbuf();
  return nlohmann::json::parse(text.str()).at("version").get<std::string>();
}

// Path of the runtime archive below the mirror folder, as the tool on the host asks for it; the
// tool targets its own architecture, x64.
inline std::string StandInRuntimeUrlPath(bool testEnv = false, const std::string& host = "linux") {
  const std::string word = StandInHostNamed(host).platform;
  return std::string("/vorkantel-runtime") + (testEnv ? "-test" : "") + "/downloads/" + word +
         "/x64/vorkantel-sdk-runtime-" + word + "-x64-" + StandInVersion() + ".7z";
}

// Copies the host's SDK package and the framework's other packages into projectDir/node_modules
// as real files (the tool finds its SDK through its own resolved path, so a link would make every
// test share one runtime folder). Returns the installed tool, such as
// node_modules/@vorkantel/sdk-linux-x64/bin/vorkantel.
inline fs::path InstallStandInSdk(const fs::path& projectDir, const std::string& host = "linux") {
  const StandInHost h = StandInHostNamed(host);
  const fs::path from = StandInSdkModules();
  if (!fs::exists(from / "@vorkantel" / h.package / "bin" / h.tool))
    throw std::runtime_error("the stand-in SDK is not built (target vk_sdk)");
  const fs::path to = projectDir / "node_modules";
  const std::vector<std::string> packages = {"@vorkantel/" + h.package, "@vorkantel/cli", "@vorkantel/native",
                                             "@vorkantel/api", "vorkantel"};
  for (const std::string& package : packages) {
    fs::create_directories(to / package);
    fs::copy(from / package, to / package, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  }
  return to / "@vorkantel" / h.package / "bin" / h.tool;
}

}  // namespace vk::testing
