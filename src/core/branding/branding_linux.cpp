/*
 * Assembles the Linux program in binDir by copying single files from the SDK's runtime folder. The
 * first failed copy ends the work, and files copied before it stay.
 */
#include "core/branding/branding.h"
#include "core/branding/locales.h"
#include "os/fs.h"
#include "project/config.h"
#include "project/sdk_package.h"

namespace vk {

Status brandChromiumBinaryLinux(const fs::path& binDir, const fs::path& projectDir, const App& app) {
  VK_ASSIGN_OR_RETURN(fs::path sdk, vorkantelSDKPackagePath(projectDir));
  const fs::path runtime = sdk / "runtime";

  const fs::path exe = binDir / app.Name;
  VK_TRY(CopyFile(runtime / "chromium", exe));
  // Set after the copy, so the program can be run whatever mode the SDK's file has.
  VK_TRY(SetMode(exe, 0755));

  for (const std::string& name : linuxRuntimeFiles()) {
    if (!PathExists(runtime / name)) continue;
    VK_TRY(CopyFile(runtime / name, binDir / name));
  }

  return copyLocales(runtime / "locales", binDir / "locales", GetLocales(app));
}

}  // namespace vk
