#include "core/branding/branding.h"

#include "os/host.h"

namespace vk {

Status copyAndBrandChromiumBinary(const fs::path& binDir, const BrandingInputs& in) {
  if (IsMac) return brandChromiumBinaryMac(binDir, in);
  if (IsLinux) return brandChromiumBinaryLinux(binDir, in);
  if (IsWindows) return brandChromiumBinaryWindows(binDir, in);
  return Err("Unsupported platform.");
}

}  // namespace vk
