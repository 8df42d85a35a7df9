/*
 * Passes branding to the routine for the host switch that is set and returns its status unchanged.
 * With no switch set, nothing is touched.
 */
#include "core/branding/branding.h"

#include "os/host.h"

namespace vk {

Status copyAndBrandChromiumBinary(const fs::path& binDir, const fs::path& projectDir, const App& app) {
  if (IsMac) return brandChromiumBinaryMac(binDir, projectDir, app);
  if (IsLinux) return brandChromiumBinaryLinux(binDir, projectDir, app);
  if (IsWindows) return brandChromiumBinaryWindows(binDir, projectDir, app);
  return Err("Unsupported platform.");
}

}  // namespace vk
