// The fixture of whole-command scenarios on an emulated Windows or macOS host
// (VORKANTEL_TEST_HOST): the host's stand-in SDK installed in a temporary project, the fake vite,
// the runtime archive and the Velopack zip served on 127.0.0.1, and the script of the vpk that the
// tool installs from that zip.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "e2e/support/e2e_project.h"
#include "e2e/support/stand_in_sdk.h"
#include "testing/fake_program.h"
#include "testing/http_server.h"
#include "testing/testing.h"

namespace vk::testing {

class EmulatedHostE2E : public ::testing::Test {
 protected:
  // Installs the host's SDK and writes the project with this configuration.
  void install(const std::string& host, const std::string& config) {
    host_ = host;
    tool_ = InstallStandInSdk(project_.path(), host);
    sdk_ = tool_.parent_path().parent_path();
    WriteE2eProject(project_.path(), config);
    AddE2eViteRules(vite_);
    WriteFile(project_ / "assets/app.ico", "ico");
    WriteFile(project_ / "assets/app.icns", "icns");
    runtimePath_ = StandInRuntimeUrlPath(true, host);
    server_.ServeFile(runtimePath_, StandInMirrorDir() / runtimePath_.substr(1));
    velopackPath_ = StandInVelopackUrlPath(host);
    server_.ServeFile(velopackPath_, StandInMirrorDir() / velopackPath_.substr(1));
    vpk_.emplace(FakeProgram::ScriptOnly(fakeScripts_.path(), host == "windows" ? "vpk.exe" : "vpk"));
  }

  // Runs the tool in the project on the emulated host, with extraEnv added.
  RunResult run(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv = {}) {
    std::vector<std::string> env = StandInHostEnv(host_);
    env.push_back("VORKANTEL_DOWNLOAD_BASE_URL=" + server_.BaseUrl());
    env.push_back("VORKANTEL_NO_SPINNER=1");
    env.push_back("FAKE_PROGRAM_SCRIPT_DIR=" + fakeScripts_.path().string());
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    return RunProgram(tool_.string(), args, project_.path(), env);
  }

  fs::path distBin() const { return project_ / ("build/dist/" + StandInHostNamed(host_).platform + "-x64/bin"); }
  fs::path packDir() const { return project_ / ("build/dist/" + StandInHostNamed(host_).platform + "-x64/pack"); }
  // Where the tool keeps Velopack: "installer" beside it.
  fs::path installerDir() const { return tool_.parent_path() / "installer"; }

  TempDir project_;
  FakeProgram vite_{project_ / "node_modules/.bin/vite"};
  LocalHttpServer server_;
  std::string host_;
  fs::path tool_, sdk_;
  std::string runtimePath_, velopackPath_;
  TempDir fakeScripts_;
  std::optional<FakeProgram> vpk_;  // the script of the vpk the tool installs
};

// The line of a build that signs nothing because no sign tool can be made.
inline constexpr const char* kSigningSkipped = "\x1b[90m✓\x1b[0m Signing application \x1b[90m[SKIPPED]\x1b[0m";

}  // namespace vk::testing
