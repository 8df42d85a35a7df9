/*
 * Signs an application under a spinner: it builds one ordered list of paths from the app's files,
 * bundled node modules and platform extras, then signs them one by one.
 */
#include "core/signing/sign.h"

#include "util/console.h"

namespace vk {

namespace {

Status signApplication(const SignTool& tool, const fs::path& binDir, const App& app,
                       const ExtrasResolver& resolveExtras) {
  VK_ASSIGN_OR_RETURN(std::vector<std::string> list, getFilesToSign(binDir, app.Name));
  VK_ASSIGN_OR_RETURN(std::vector<std::string> nodeModules, collectBundledNodeModulesSignPaths(binDir, app));
  // Nested code has to be signed before the bundle around it, because a macOS bundle's signature
  // covers its contents.
  list = insertSignPathsBeforeAppBundle(list, omitAlreadySignedPaths(tool, nodeModules));
  const BundleExtras extras = PlatformExtras(app);
  if (!extras.IsEmpty()) {
    VK_ASSIGN_OR_RETURN(list, insertExtrasIntoSignList(list, extras, binDir, resolveExtras));
  }
  // The order is kept, and the first failure ends the run, leaving later paths unsigned.
  for (const std::string& path : list) {
    if (Status signed_ = tool.SignBinary(path); !signed_) return Wrapf("Failed to sign application", signed_.error());
  }
  return {};
}

}  // namespace

Status Sign(const fs::path& binDir, const App& app, const SigningValues& values, bool verbose,
            const ExtrasResolver& resolveExtras) {
  auto tool = GetSignTool(app, values, verbose);
  // Having no sign tool counts as success, shown as skipped.
  if (!tool) {
    StatusUpdate(Grey("✓") + " Signing application " + Grey("[SKIPPED]"));
    NewLine();
    return {};
  }
  return RunWithSpinner("Signing application", [&] { return signApplication(**tool, binDir, app, resolveExtras); });
}

}  // namespace vk
