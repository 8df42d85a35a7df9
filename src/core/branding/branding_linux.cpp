/*
 * Copies the executable, runtime files and locales into binDir; the first failure returns at once
 * and leaves earlier copies in place.
 */
#include "core/branding/branding.h"
#include "core/branding/locales.h"
#include "os/fs.h"
#include "project/sdk_package.h"

namespace vk {

Status brandChromiumBinaryLinux(const fs::path& binDir, const BrandingInputs& in) {
  const fs::path exe = binDir / in.Settings.Name;
  VK_TRY(CopyFile(in.Runtime / "chromium", exe));
  VK_TRY(SetMode(exe, 0755));

  for (const std::string& name : linuxRuntimeFiles()) {
    // A listed file that the runtime lacks is skipped.
    if (!PathExists(in.Runtime / name)) continue;
    VK_TRY(CopyFile(in.Runtime / name, binDir / name));
  }

  return copyLocales(in.Runtime / "locales", binDir / "locales", in.Settings.Locales);
}

}  // namespace vk
