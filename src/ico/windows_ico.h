// The ICO file layout: directory, one sixteen-byte entry per frame, then the frames' data.
#pragma once

#include <cstdint>
#include <vector>

#include "util/le_bytes.h"

namespace vk::ico {

struct ICONDIR {
  uint16_t Reserved = 0;
  uint16_t Type = 1;
  uint16_t Count = 0;

  Bytes AsBytes() const;
};

struct ICONDIRENTRY {
  uint8_t Width = 0;  // 0 stands for 256
  uint8_t Height = 0;
  uint8_t PaletteCount = 1;
  uint8_t Reserved = 0;
  uint16_t ColorPlanes = 0;
  uint16_t BitsPerPixel = 32;
  uint32_t Size = 0;
  uint32_t Offset = 0;

  Bytes AsBytes() const;
};

// One image of the icon: its data exactly as it stands in the file, and its side length.
struct IcoFrame {
  Bytes data;
  uint32_t size = 0;

  // The directory entry of this frame when its data starts at offset.
  ICONDIRENTRY ToIcondirEntry(uint32_t offset) const;
};

// Orders frames largest first.
bool BySize(const IcoFrame& a, const IcoFrame& b);

struct WindowsIco {
  std::vector<IcoFrame> Frames;

  // The whole file: directory, entries and data blocks, frames ordered by BySize.
  Bytes AsBytes() const;
};

}  // namespace vk::ico
