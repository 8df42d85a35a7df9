#include "core/branding/branding_inputs.h"

#include "project/platform.h"
#include "project/layout.h"
#include "project/sdk_package.h"
#include "util/text.h"

namespace vk {

namespace {

// The configured icon of the platform's record; empty without one, and on Linux, whose branding
// writes no icon.
std::string configuredIcon(const Platform& platform, const App& app) {
  if (!app.Bundle) return "";
  switch (platform.Kind) {
    case Os::Windows:
      return app.Bundle->Windows ? app.Bundle->Windows->Icon : "";
    case Os::Mac:
      return app.Bundle->MacOS ? app.Bundle->MacOS->Icon : "";
    case Os::Linux:
      return "";
  }
  return "";
}

}  // namespace

BrandingInputs gatherBrandingInputs(const Platform& platform, const fs::path& projectDir, const App& app) {
  const fs::path sdk = vorkantelSDKPackagePath(projectDir, platform);
  BrandingInputs in;
  in.ConfigFile = GetProjectConfigFile(projectDir);
  in.Settings = BrandingSettings{
      .Name = app.Name,
      .Version = app.Version.value_or(Version{}),
      .Author = app.Author,
      .Copyright = app.Copyright,
      .Description = app.Description,
      .BundleID = app.Bundle && app.Bundle->MacOS ? app.Bundle->MacOS->BundleID : "",
      .Schemes = app.Schemes,
      .Locales = GetLocales(app),
  };
  in.Runtime = sdk / "runtime";
  in.Assets = sdk / "assets";
  // A blank setting names no file: the project folder itself could only fail as an icon.
  if (const std::string icon = configuredIcon(platform, app); !Trim(icon).empty()) in.Icon = ProjectPath(projectDir, icon);
  in.Rcedit = sdk / "bin" / "rcedit.exe";
  return in;
}

}  // namespace vk
