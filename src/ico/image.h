// Decoded images and the PNG/BMP codecs the icon writer needs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/le_bytes.h"
#include "ico/ico.h"

namespace vk::ico {

// An image as 16-bit RGBA with alpha-premultiplied colour, rows top to bottom.
struct Image {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint16_t> pix;  // four values per pixel: red, green, blue, alpha

  const uint16_t* At(uint32_t x, uint32_t y) const { return &pix[(size_t{y} * width + x) * 4]; }
};

// An image as straight (not premultiplied) 8-bit RGBA, four bytes per pixel, rows top to bottom.
struct Rgba8Image {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> pix;
};

// The premultiplied 16-bit form of straight 8-bit pixels, as decoding them from a file gives.
Image PremultipliedImage(const Rgba8Image& image);

struct ImageSize {
  uint32_t width = 0;
  uint32_t height = 0;
};

// The premultiplied 16-bit channel of a straight 16-bit value v with 16-bit alpha a.
inline uint16_t Premultiply(uint32_t v, uint32_t a) { return static_cast<uint16_t>(v * a / 0xFFFF); }

// The most pixels a decoded image may have (8192 x 4096; 256 MiB as 16-bit RGBA): a header can
// claim far more than its few compressed bytes hold.
inline constexpr uint64_t kMaxImagePixels = uint64_t{1} << 25;
// An error naming path when width x height is beyond kMaxImagePixels.
Status CheckImageSize(ImageSize size, const std::string& path);

// Width and height from the header of PNG or BMP content, without decoding the pixels.
// path only names the file in error texts.
Result<ImageSize> ReadImageSize(std::string_view content, const std::string& path);

// Decodes PNG content (any colour type and bit depth, transparency chunk applied, no gamma) or
// BMP content, recognised by their first bytes, into premultiplied 16-bit RGBA.
Result<Image> DecodeImage(std::string_view content, const std::string& path);

bool IsPng(std::string_view content);
bool IsBmp(std::string_view content);
Result<ImageSize> ReadPngSize(std::string_view content, const std::string& path);
Result<Image> DecodePng(std::string_view content, const std::string& path);
// PNG content decoded as straight 8-bit RGBA (transparency chunk applied, no gamma).
Result<Rgba8Image> DecodePngRgba8(std::string_view content, const std::string& path);
Result<ImageSize> ReadBmpSize(std::string_view content, const std::string& path);
Result<Image> DecodeBmp(std::string_view content, const std::string& path);

// A complete PNG file (8 bits per channel, colour type 6) of straight RGBA pixels, 4 bytes each,
// rows top to bottom.
Result<Bytes> EncodePngRgba8(const std::vector<uint8_t>& rgba, uint32_t width, uint32_t height);

}  // namespace vk::ico
