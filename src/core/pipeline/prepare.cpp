/*
 * Turns the app's configuration and signing values into one vpk pack run over a finished
 * production build, for Windows or for macOS. Assembling the call is kept apart from running it:
 * the two call builders only put together arguments and secrets, while the prepare functions
 * provision Velopack first, check the configuration next and then hand both to RunVpk. A step that
 * fails ends the preparation with its error.
 */
#include "core/pipeline/prepare.h"

#include "core/installer/win_installer.h"
#include "core/signing/secrets.h"
#include "core/signing/sign_tool.h"
#include "project/app_paths.h"
#include "util/console.h"
#include "project/layout.h"
#include "util/path.h"

namespace vk {

namespace fs = std::filesystem;

VpkCall windowsBinariesVpkCall(const fs::path& binDir, const App& app, const SigningValues& values) {
  VpkCall call;
  call.Args = {"pack", "--packId", WinPackageId(app), "--packDir", PathText(binDir), "--mainExe", getAppNameWin(app),
               "-v", GetAppVersion(app), "--skipInstaller", "--verbose"};
  const std::string& signCommand = values.SignCommand;
  // A sign command without the placeholder is left out altogether: the call then has neither
  // --signParams nor the command's secrets.
  if (!signCommand.empty() && CanSubstituteBinaryPath(signCommand)) {
    call.Args.insert(call.Args.end(), {"--signParams", SubstituteBinaryPath(signCommand, "")});
    call.Secrets = secretsFromSignCommand(signCommand, values.SignCommandEnv);
  }
  if (!app.Author.empty()) call.Args.insert(call.Args.end(), {"--packAuthors", app.Author});
  return call;
}

VpkCall macBundleVpkCall(const fs::path& binDir, const fs::path& projectDir, const App& app,
                         const SigningValues& values) {
  // Needs a bundle with a macOS record, so prepareMacBundle validates the configuration before it
  // builds this call.
  const MacOS& mac = *app.Bundle->MacOS;
  const fs::path entitlements = ProjectPath(projectDir, mac.CodesignEntitlements);
  VpkCall call;
  call.Args = {"pack", "--packDir", PathText(binDir / getAppNameMac(app)), "--packVersion", GetAppVersion(app),
               "--mainExe", app.Name, "--packTitle", app.Name, "--packId", mac.BundleID, "--bundleId", mac.BundleID,
               "--signAppIdentity", values.CodesignIdentity, "--signEntitlements", PathText(entitlements),
               "--signDisableDeep", "--notaryTeamId", values.TeamID, "--notaryAppleId", values.AppleID,
               "--notaryPassword", values.Password, "--skipInstaller", "--verbose"};
  if (!app.Author.empty()) call.Args.insert(call.Args.end(), {"--packAuthors", app.Author});
  call.Secrets = macNotarizationSecrets(values);
  return call;
}

Status prepareWindowsBinaries(const RunContext& ctx, const Platform& platform, const fs::path& binDir, const App& app) {
  VK_TRY(InstallVelopackCliIfNeeded(platform, ctx.SdkBinDir, ctx.Settings, ctx.Command));
  // This check follows the provisioning, so Velopack is installed if needed even when the
  // preparation is then skipped as a success.
  if (!WinInstallerConfigured(app, "Skipping Windows binary preparation")) return {};
  const VpkCall call = windowsBinariesVpkCall(binDir, app, ctx.Signing);
  return RunVpk(platform, ctx.SdkBinDir, call.Args, call.Secrets, ctx.Verbose());
}

Status prepareMacBundle(const RunContext& ctx, const Platform& platform, const fs::path& binDir, const App& app) {
  VK_TRY(InstallVelopackCliIfNeeded(platform, ctx.SdkBinDir, ctx.Settings, ctx.Command));
  VK_TRY(ValidateMacOsBundleConfig(app.Bundle));
  const VpkCall call = macBundleVpkCall(binDir, ctx.ProjectDir, app, ctx.Signing);
  return RunVpk(platform, ctx.SdkBinDir, call.Args, call.Secrets, ctx.Verbose());
}

}  // namespace vk
