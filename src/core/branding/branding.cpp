/*
 * Picks the platform's branding function and passes its status through.
 */
#include "core/branding/branding.h"

namespace vk {

Status copyAndBrandChromiumBinary(const Platform& platform, const fs::path& binDir, const BrandingInputs& in) {
  switch (platform.Kind) {
    case Os::Mac:
      return brandChromiumBinaryMac(binDir, in);
    case Os::Linux:
      return brandChromiumBinaryLinux(binDir, in);
    case Os::Windows:
      return brandChromiumBinaryWindows(binDir, in);
  }
  // Reached when Kind holds none of the values above.
  return Err("Unsupported platform.");
}

}  // namespace vk
