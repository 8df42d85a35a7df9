// A temporary project with a small stand-in SDK package, for the branding tests.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "core/branding/branding.h"
#include "project/sdk_package.h"
#include "testing/testing.h"

namespace vk::testing {

inline constexpr const char* kDemoConfig = R"({"app": {"name": "Demo", "locales": ["fr"]}})";

class TestProject {
 public:
  // sdkPackage: the folder name under node_modules/@vorkantel.
  explicit TestProject(const std::string& config = kDemoConfig, const std::string& sdkPackage = "sdk-linux-x64")
      : root_(fs::canonical(tmp_.path())), sdk_(root_ / "node_modules" / "@vorkantel" / sdkPackage) {
    WriteFile(root_ / "vorkantel.conf.json", config);
  }

  const fs::path& root() const { return root_; }
  const fs::path& sdk() const { return sdk_; }
  fs::path runtime() const { return sdk_ / "runtime"; }
  fs::path bin() const { return root_ / "build" / "bin"; }

  // The executable, every runtime file Linux branding takes except those in `without`, two files
  // it must leave behind, and three locale packs.
  void WriteLinuxRuntime(const std::vector<std::string>& without = {}) {
    WriteFile(runtime() / "chromium", "#!/bin/sh\necho runtime\n");
    fs::permissions(runtime() / "chromium", fs::perms(0700));
    for (const std::string& name : linuxRuntimeFiles()) {
      if (std::find(without.begin(), without.end(), name) == without.end()) WriteFile(runtime() / name, "file " + name);
    }
    WriteFile(runtime() / "libother.so", "not for the bin directory");
    WriteFile(runtime() / "swiftshader" / "libGLESv2.so", "nested");
    for (const char* pack : {"en-US.pak", "fr.pak", "de.pak"}) WriteFile(runtime() / "locales" / pack, pack);
  }

 private:
  TempDir tmp_;
  fs::path root_;
  fs::path sdk_;
};

}  // namespace vk::testing
