/*
 * Draws up the complete list of paths first and then signs them one by one in that order. The list
 * grows in steps: the platform's base files, the bundled node modules that still need a signature,
 * then the extras. Because listing ends before signing starts, an error while collecting paths
 * returns before SignBinary has run.
 */
#include "core/signing/sign.h"

#include "util/console.h"

namespace vk {

namespace {

Status signApplication(const Platform& platform, const SignTool& tool, const fs::path& binDir, const App& app,
                       const ExtrasResolver& resolveExtras) {
  VK_ASSIGN_OR_RETURN(std::vector<std::string> list, getFilesToSign(platform, binDir, app.Name));
  VK_ASSIGN_OR_RETURN(std::vector<std::string> nodeModules,
                      collectBundledNodeModulesSignPaths(platform, binDir, app));
  list = insertSignPathsBeforeAppBundle(platform, list, omitAlreadySignedPaths(tool, nodeModules));
  const BundleExtras extras = PlatformExtras(app, platform);
  if (!extras.IsEmpty()) {
    // Extras go in after the node modules, so an extra that is already listed keeps its earlier
    // place and is not signed twice.
    VK_ASSIGN_OR_RETURN(list, insertExtrasIntoSignList(platform, list, extras, binDir, resolveExtras));
  }
  for (const std::string& path : list) {
    if (Status signed_ = tool.SignBinary(path); !signed_) return Wrapf("Failed to sign application", signed_.error());
  }
  return {};
}

}  // namespace

Status Sign(const Platform& platform, const fs::path& binDir, const App& app, const SigningValues& values,
            bool verbose, const ExtrasResolver& resolveExtras) {
  auto tool = GetSignTool(platform, app, values, verbose);
  if (!tool) {
    StatusUpdate(Grey("✓") + " Signing application " + Grey("[SKIPPED]"));
    NewLine();
    return {};
  }
  return RunWithSpinner("Signing application", [&] { return signApplication(platform, **tool, binDir, app, resolveExtras); });
}

}  // namespace vk
