#include "core/branding/branding_inputs.h"

#include "os/host.h"
#include "project/layout.h"
#include "project/sdk_package.h"
#include "util/text.h"

namespace vk {

namespace {

// The configured icon of the host platform's record; empty without one.
std::string configuredIcon(const App& app) {
  if (!app.Bundle) return "";
  if (IsWindows && app.Bundle->Windows) return app.Bundle->Windows->Icon;
  if (IsMac && app.Bundle->MacOS) return app.Bundle->MacOS->Icon;
  return "";
}

}  // namespace

Result<BrandingInputs> gatherBrandingInputs(const fs::path& projectDir, const App& app) {
  if (!IsWindows && !IsMac && !IsLinux) return Err("Unsupported platform.");
  VK_ASSIGN_OR_RETURN(fs::path sdk, vorkantelSDKPackagePath(projectDir));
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
  if (const std::string icon = configuredIcon(app); !Trim(icon).empty()) in.Icon = ProjectPath(projectDir, icon);
  in.Rcedit = sdk / "bin" / "rcedit.exe";
  return in;
}

}  // namespace vk
