// Every platform's icons from one large square image: the Windows ICO, the macOS ICNS and the
// Linux PNG set.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "ico/apple_icns.h"
#include "ico/ico.h"
#include "ico/image.h"
#include "ico/windows_ico.h"

namespace vk::ico {

// The smallest side a source image may have: the largest icon (the 512@2x member of the ICNS),
// which is never made by upscaling.
inline constexpr uint32_t kMinSourceSide = 1024;

// The sides of the Linux PNG set, written as icons/<side>x<side>.png.
extern const std::vector<uint32_t> linuxIconSizes;

struct IconSet {
  WindowsIco Ico;
  AppleIcns Icns;
  std::vector<std::pair<uint32_t, Bytes>> LinuxPngs;  // side and PNG file, smallest first
};

// Reads (through files) the PNG at path as the source of an icon set; it must be square with a
// side of at least kMinSourceSide. Errors: the reader's, "cannot make icons from <path>: ..."
// for content that is not PNG, not square or too small.
Result<Rgba8Image> ReadIconSource(const std::string& path, const FileAccess& files);

// Downscales a source that passed ReadIconSource once per side and encodes the three outputs.
// The ICO has the frames and layout of the folder form but one-bit masks (IcoMasks::OneBit).
Result<IconSet> CreateIconSet(const Rgba8Image& source);

}  // namespace vk::ico
