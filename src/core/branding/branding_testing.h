// A temporary project with a small stand-in SDK package, for the branding tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/branding/branding.h"
#include "project/sdk_package.h"
#include "testing/testing.h"

namespace vk::testing {

inline constexpr const char* kDemoConfig = R"({"app": {"name": "Demo", "locales": ["fr"]}})";

// The branding record of the project for the platform.
inline BrandingInputs Inputs(const Platform& platform, const fs::path& projectDir, const App& app) {
  return gatherBrandingInputs(platform, projectDir, app);
}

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

  // chromium.exe, chrome.dll, a resource file, and locale packs with a companion .pak.info.
  void WriteWindowsRuntime() {
    WriteFile(runtime() / "chromium.exe", "stand-in chromium.exe");
    WriteFile(runtime() / "chrome.dll", "stand-in chrome.dll");
    WriteFile(runtime() / "resources.pak", "resources");
    for (const char* pack : {"en-US.pak", "fr.pak", "fr_FEMININE.pak", "de.pak", "de.pak.info"})
      WriteFile(runtime() / "locales" / pack, pack);
  }

  // The runtime's Chromium.app: main executable, stale application files, InfoPlist.strings in
  // two .lproj folders, the framework with one version folder, a "Current" link, the five helpers
  // (except those in `withoutHelpers`) and framework locales.
  void WriteMacRuntime(const std::vector<std::string>& withoutHelpers = {}) {
    const fs::path app = runtime() / "Chromium.app" / "Contents";
    WriteFile(app / "MacOS" / "Chromium", "stand-in main executable");
    WriteFile(app / "Info.plist", "generic Info.plist");
    for (const char* stale : {"app.zip", "app.bin", "app.bin.index", "vorkantel.app.id"})
      WriteFile(app / "Resources" / stale, "stale");
    WriteFile(app / "Resources" / "en.lproj" / "InfoPlist.strings", kChromiumInfoPlistStrings);
    WriteFile(app / "Resources" / "de.lproj" / "InfoPlist.strings", kChromiumInfoPlistStrings);
    WriteFile(app / "Resources" / "fr.lproj" / "other.strings", "Chromium stays");
    const fs::path versions = app / "Frameworks" / "Chromium Framework.framework" / "Versions";
    const fs::path version = versions / "120.0.6099.0";
    for (const std::string& suffix : macOSHelperSuffixes()) {
      if (std::find(withoutHelpers.begin(), withoutHelpers.end(), suffix) != withoutHelpers.end()) continue;
      WriteFile(version / "Helpers" / ("Chromium" + suffix + ".app") / "Contents" / "MacOS" / ("Chromium" + suffix),
                "helper" + suffix);
    }
    for (const char* lproj : {"en.lproj", "de.lproj", "fr.lproj", "pt_BR.lproj", "ja.lproj"})
      WriteFile(version / "Resources" / lproj / "locale.pak", lproj);
    fs::create_directory_symlink("120.0.6099.0", versions / "Current");
  }

  // The six property-list templates, each naming itself and holding every placeholder.
  void WriteMacTemplates() {
    for (const std::string& name : MacTemplateNames()) WriteFile(sdk() / "assets" / name, MacTemplate(name));
  }

  static std::vector<std::string> MacTemplateNames() {
    return {"app-Info.plist",
            "app-helper-Info.plist",
            "app-helper (Plugin)-Info.plist",
            "app-helper (GPU)-Info.plist",
            "app-helper (Renderer)-Info.plist",
            "app-helper (Alerts)-Info.plist"};
  }
  static std::string MacTemplate(const std::string& name) {
    return "<!-- " + name +
           " -->\n<string>${APP_NAME}</string><string>${APP_VERSION_MAJOR}.${APP_VERSION_MINOR}.${APP_VERSION_PATCH}"
           "</string>\n<string>${APP_AUTHOR}</string><string>${APP_BUNDLE_ID}</string>\n<array>\n"
           "${APP_URL_SCHEME_ENTRIES}\n</array>\n<string>${APP_NAME} again</string>\n";
  }

  static constexpr const char* kChromiumInfoPlistStrings =
      "CFBundleDisplayName = \"Chromium\";\n"
      "CFBundleGetInfoString = \"Chromium 120.0.6099.0, Copyright 2023 The Chromium Authors. All rights reserved.\";\n"
      "NSHumanReadableCopyright = \"Copyright 2023 The Chromium Authors. All rights reserved.\";\n"
      "NSMicrophoneUsageDescription = \"Websites in ChromiumLike may ask for the microphone.\";\n";

 private:
  TempDir tmp_;
  fs::path root_;
  fs::path sdk_;
};

}  // namespace vk::testing
