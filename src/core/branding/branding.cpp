#include "core/branding/branding.h"

#include "os/host.h"

namespace vk {

Status copyAndBrandChromiumBinary(const fs::path& binDir, const fs::path& projectDir, const App& app) {
  // The Windows and macOS branding (rcedit, bundle and property lists) is not part of this
  // version; refuse plainly rather than leave an unbranded runtime behind.
  if (IsMac) return Err("branding for this platform is not available in this version of the tool yet");
  if (IsLinux) return brandChromiumBinaryLinux(binDir, projectDir, app);
  if (IsWindows) return Err("branding for this platform is not available in this version of the tool yet");
  return Err("Unsupported platform.");
}

}  // namespace vk
