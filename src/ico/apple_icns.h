// The macOS icon file: "icns", its length, then members of a four-letter type, a length and the
// data, every length big-endian and counting its own eight-byte header.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "util/le_bytes.h"

namespace vk::ico {

// One member type and the side in pixels of the image it holds.
struct IcnsMemberType {
  std::array<char, 4> type;
  uint32_t side = 0;
};

// The PNG members of app.icns, 16 to 1024 pixels with the double-density (@2x) ones, in the order
// they are written: icp4 16, icp5 32, icp6 64, ic07 128, ic08 256, ic09 512, ic10 1024 (512@2x),
// ic11 32 (16@2x), ic12 64 (32@2x), ic13 256 (128@2x), ic14 512 (256@2x).
extern const std::vector<IcnsMemberType> icnsMemberTypes;

struct IcnsMember {
  std::array<char, 4> type;
  Bytes data;  // a complete PNG file
};

struct AppleIcns {
  std::vector<IcnsMember> Members;

  // The whole file, members in list order.
  Bytes AsBytes() const;
};

}  // namespace vk::ico
