// Encoding one source image as a frame of the icon.
#pragma once

#include <cstdint>
#include <vector>

#include "util/le_bytes.h"
#include "ico/ico.h"
#include "ico/image.h"
#include "ico/square_png.h"
#include "ico/windows_ico.h"

namespace vk::ico {

struct BITMAPINFOHEADER {
  uint32_t Size = 40;
  int32_t Width = 0;
  int32_t Height = 0;  // twice the width: colour rows and mask rows
  uint16_t Planes = 1;
  uint16_t BitCount = 32;
  uint32_t Compression = 0;
  uint32_t SizeImage = 0;
  int32_t XPelsPerMeter = 0;
  int32_t YPelsPerMeter = 0;
  uint32_t ClrUsed = 0;
  uint32_t ClrImportant = 0;

  Bytes AsBytes() const;
};

// The transparency masks of a bitmap frame. Padded: two masks of bitmapMaskLength bytes, which
// icons made from a folder of images have always had and Windows reads. OneBit: the single mask
// of one bit per pixel, rows padded to four bytes, that every reader expects (icoutils refuses
// the padded form).
enum class IcoMasks { Padded, OneBit };

// A PNG frame for size 256, a 32-bit bitmap frame for every other size.
Result<IcoFrame> ToIcoFrame(const SquarePngImage& image, IcoMasks masks = IcoMasks::Padded);

// A complete 8-bit RGBA PNG of the straight pixels of convertToProperRGBA.
Result<IcoFrame> CreatePngIcoFrame(const SquarePngImage& image);

// Bitmap header, pixels and the all-zero masks; Padded: two masks of bitmapMaskLength bytes each,
// only the first counted in SizeImage; OneBit: one mask of oneBitMaskLength bytes, counted.
IcoFrame CreateBmpIcoFrame(const SquarePngImage& image, IcoMasks masks = IcoMasks::Padded);

// The length of each padded mask of a bitmap frame of side s.
uint32_t bitmapMaskLength(uint32_t s);
// The length of the one-bit mask of a bitmap frame of side s: s rows of s bits in whole 32-bit words.
uint32_t oneBitMaskLength(uint32_t s);

// BITMAPINFOHEADER followed by the pixels: rows bottom-up, each pixel blue, green, red, alpha,
// each byte the high byte of the premultiplied 16-bit channel.
Bytes EncodeDIB(const Image& image, IcoMasks masks = IcoMasks::Padded);

// Straight 8-bit RGBA pixels, rows top to bottom: colour = high byte of P * 65535 / A (of P when
// A is 0), alpha = high byte of A. A fully opaque result gets alpha 254 on its top-left pixel.
std::vector<uint8_t> convertToProperRGBA(const Image& image);

}  // namespace vk::ico
