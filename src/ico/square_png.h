// Reading one square source image of the icon.
#pragma once

#include <cstdint>
#include <string>

#include "ico/ico.h"
#include "ico/image.h"

namespace vk::ico {

struct SquarePngImage {
  Image png;
  uint32_t size = 0;  // side length in pixels
};

// The side length of a square image; otherwise "the icon image has size %dx%d, must be square".
Result<uint32_t> SquareImageSize(const ImageSize& size);

// Reads (through files) and decodes the PNG (or BMP) content of path, which must be a square of side
// expectedSize. Sizes are checked from the header, before the pixels are decoded. Read and
// decode failures come back as the readers word them.
Result<SquarePngImage> ReadSquarePng(const std::string& path, uint32_t expectedSize, const FileAccess& files);

}  // namespace vk::ico
