/*
 * Turns a square image into the bytes of one ICO frame. A side of 256 gives a PNG; other sizes
 * give a bitmap header, 32-bit pixels and a zeroed mask. EncodeDIB writes the header and pixels,
 * and CreateBmpIcoFrame appends the mask after them.
 */
#include "ico/ico_frame.h"

#include <algorithm>

namespace vk::ico {

namespace {

uint8_t highByte(uint32_t v) { return static_cast<uint8_t>(v >> 8); }

}  // namespace

Bytes BITMAPINFOHEADER::AsBytes() const {
  Bytes out;
  // The order of these calls is the layout in the file; writing field by field keeps struct
  // padding out of it.
  AppendField(out, Size);
  AppendField(out, Width);
  AppendField(out, Height);
  AppendField(out, Planes);
  AppendField(out, BitCount);
  AppendField(out, Compression);
  AppendField(out, SizeImage);
  AppendField(out, XPelsPerMeter);
  AppendField(out, YPelsPerMeter);
  AppendField(out, ClrUsed);
  AppendField(out, ClrImportant);
  return out;
}

Result<IcoFrame> ToIcoFrame(const SquarePngImage& image, IcoMasks masks) {
  if (image.size == 256) return CreatePngIcoFrame(image);
  return CreateBmpIcoFrame(image, masks);
}

Result<IcoFrame> CreatePngIcoFrame(const SquarePngImage& image) {
  auto png = EncodePngRgba8(convertToProperRGBA(image.png), image.png.width, image.png.height);
  if (!png) return Err(png.error());
  return IcoFrame{std::move(*png), image.size};
}

// Rounds up to the next multiple of 32 bits even from an exact one: side 16 gives 16 * 8 = 128
// bytes, side 32 gives 32 * 16 = 512.
uint32_t bitmapMaskLength(uint32_t s) { return s * ((s - (s % 32) + 32) / 4); }

// One bit per pixel in rows padded to 4 bytes: side 32 gives 32 * 4 = 128 bytes, side 48 gives 48
// * 8 = 384.
uint32_t oneBitMaskLength(uint32_t s) { return s * ((s + 31) / 32 * 4); }

namespace {

uint32_t countedMaskLength(uint32_t s, IcoMasks masks) {
  switch (masks) {
    case IcoMasks::Padded: return bitmapMaskLength(s);
    case IcoMasks::OneBit: return oneBitMaskLength(s);
  }
  return 0;
}

}  // namespace

IcoFrame CreateBmpIcoFrame(const SquarePngImage& image, IcoMasks masks) {
  Bytes data = EncodeDIB(image.png, masks);
  const size_t maskBytes = masks == IcoMasks::Padded ? 2 * size_t{bitmapMaskLength(image.size)}
                                                     : size_t{oneBitMaskLength(image.size)};
  // A zero mask bit lets the pixel be drawn, which leaves transparency to the alpha channel.
  data.resize(data.size() + maskBytes, 0);
  return IcoFrame{std::move(data), image.size};
}

Bytes EncodeDIB(const Image& image, IcoMasks masks) {
  BITMAPINFOHEADER header;
  header.Width = static_cast<int32_t>(image.width);
  // An ICO bitmap counts the colour rows and the mask rows together, so a side of 16 is stored as
  // 32.
  header.Height = static_cast<int32_t>(2 * image.height);
  header.SizeImage = 4 * image.width * image.height + countedMaskLength(image.width, masks);
  Bytes out = header.AsBytes();
  out.reserve(out.size() + size_t{4} * image.width * image.height);
  // Bitmap rows run from bottom to top; testing before the decrement keeps the unsigned y from
  // wrapping at 0.
  for (uint32_t y = image.height; y-- > 0;) {
    for (uint32_t x = 0; x < image.width; ++x) {
      const uint16_t* p = image.At(x, y);
      // Channels are held as RGBA but stored as BGRA.
      out.insert(out.end(), {highByte(p[2]), highByte(p[1]), highByte(p[0]), highByte(p[3])});
    }
  }
  return out;
}

std::vector<uint8_t> convertToProperRGBA(const Image& image) {
  std::vector<uint8_t> out;
  out.reserve(image.pix.size());
  bool opaque = true;
  for (size_t i = 0; i + 3 < image.pix.size(); i += 4) {
    uint32_t alpha = image.pix[i + 3];
    for (size_t c = 0; c < 3; ++c) {
      uint32_t v = image.pix[i + c];
      // Undoes the premultiplication: colour 0x4000 at alpha 0x8000 becomes 0x7FFF, stored as
      // 0x7F. The product of two 16-bit values fits in 32 bits, alpha 0 skips the division, and
      // the cap holds a colour larger than its alpha.
      out.push_back(highByte(alpha == 0 ? v : std::min<uint32_t>(v * 0xFFFFu / alpha, 0xFFFF)));
    }
    out.push_back(highByte(alpha));
    // Judged on the stored 8 bits, so a 16-bit alpha of 0xFF40 still counts as opaque.
    opaque = opaque && out.back() == 0xFF;
  }
  // Tools that store opaque images without an alpha channel keep this one RGBA.
  if (opaque && !out.empty()) out[3] = 254;
  return out;
}

}  // namespace vk::ico
