/*
 * Holds the shared libraries that the packaged app needs at run time, once, with their Debian and
 * RPM package names side by side. The two functions each read one column, so the default
 * dependency lists of both formats cover the same libraries.
 */
#include "core/installer/linux_dependencies.h"

namespace vk {

namespace {

// Deb is a whole Depends item and may offer alternatives: "libcups2 | libcups2t64" is met by
// either package.
struct RuntimeLibrary {
  const char* Deb;
  const char* Rpm;
};

// A new library needs both names in its row; the row order is also the order in the package.
constexpr RuntimeLibrary kRuntimeLibraries[] = {
    {"libasound2 | libasound2t64", "alsa-lib"},
    {"libatk-bridge2.0-0 | libatk-bridge2.0-0t64", "at-spi2-atk"},
    {"libatk1.0-0 | libatk1.0-0t64", "atk"},
    {"libc6", "glibc"},
    {"libcairo2", "cairo"},
    {"libcups2 | libcups2t64", "cups-libs"},
    {"libdbus-1-3", "dbus-libs"},
    {"libdrm2", "libdrm"},
    {"libexpat1", "expat"},
    {"libgbm1", "mesa-libgbm"},
    {"libglib2.0-0 | libglib2.0-0t64", "glib2"},
    {"libgtk-3-0 | libgtk-3-0t64", "gtk3"},
    {"libnspr4", "nspr"},
    {"libnss3", "nss"},
    {"libpango-1.0-0", "pango"},
    {"libx11-6", "libX11"},
    {"libxcb1", "libxcb"},
    {"libxcomposite1", "libXcomposite"},
    {"libxdamage1", "libXdamage"},
    {"libxext6", "libXext"},
    {"libxfixes3", "libXfixes"},
    {"libxkbcommon0", "libxkbcommon"},
    {"libxrandr2", "libXrandr"},
};

}  // namespace

std::vector<std::string> DefaultDebDepends() {
  std::vector<std::string> out;
  for (const RuntimeLibrary& lib : kRuntimeLibraries) out.emplace_back(lib.Deb);
  return out;
}

std::vector<std::string> DefaultRpmRequires() {
  std::vector<std::string> out;
  for (const RuntimeLibrary& lib : kRuntimeLibraries) out.emplace_back(lib.Rpm);
  return out;
}

}  // namespace vk
