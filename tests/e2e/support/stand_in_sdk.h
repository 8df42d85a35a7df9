// The stand-in SDK and download mirror that the build makes (target vk_sdk), for whole-command
// tests: install the SDK into a temporary project, serve the mirror folder on 127.0.0.1 (with
// vk::mirror::MirrorServer from scripts/mirror-server, or any test server) and run the installed
// tool with VORKANTEL_DOWNLOAD_BASE_URL pointing at it.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

namespace vk::testing {

namespace fs = std::filesystem;

// build/<preset>/sdk/node_modules: @vorkantel/{sdk-linux-x64,cli,native,api} and vorkantel.
inline fs::path StandInSdkModules() { return fs::path(VK_BINARY_DIR) / "sdk" / "node_modules"; }
// build/<preset>/mirror: vorkantel-runtime[-test]/downloads/linux/x64/<archive>, vorkantel-docs/<V>.zip.
inline fs::path StandInMirrorDir() { return fs::path(VK_BINARY_DIR) / "mirror"; }

// The SDK's version, which is also the runtime's and the documentation's.
inline std::string StandInVersion() {
  std::ifstream in(StandInSdkModules() / "@vorkantel" / "sdk-linux-x64" / "package.json");
  if (!in) throw std::runtime_error("the stand-in SDK is not built (target vk_sdk)");
  std::stringstream text;
  text << in.rdbuf();
  return nlohmann::json::parse(text.str()).at("version").get<std::string>();
}

// Path of the runtime archive below the mirror folder, as the tool asks for it.
inline std::string StandInRuntimeUrlPath(bool testEnv = false) {
  const std::string v = StandInVersion();
  return std::string("/vorkantel-runtime") + (testEnv ? "-test" : "") +
         "/downloads/linux/x64/vorkantel-sdk-runtime-linux-x64-" + v + ".7z";
}

// Copies the SDK packages into projectDir/node_modules as real files (the tool finds its SDK
// through its own resolved path, so a link would make every test share one runtime folder).
// Returns the installed tool: node_modules/@vorkantel/sdk-linux-x64/bin/vorkantel.
inline fs::path InstallStandInSdk(const fs::path& projectDir) {
  const fs::path from = StandInSdkModules();
  if (!fs::exists(from / "@vorkantel" / "sdk-linux-x64" / "bin" / "vorkantel"))
    throw std::runtime_error("the stand-in SDK is not built (target vk_sdk)");
  const fs::path to = projectDir / "node_modules";
  fs::create_directories(to);
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  return to / "@vorkantel" / "sdk-linux-x64" / "bin" / "vorkantel";
}

}  // namespace vk::testing
