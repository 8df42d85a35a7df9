// Test helpers: source images generated with libspng (and plain BMP files) for the icon tests.
#pragma once

#include <spng.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

namespace vk::ico::sample {

using Pixel8 = std::array<uint8_t, 4>;  // straight red, green, blue, alpha
using PixelFn = std::function<Pixel8(uint32_t x, uint32_t y)>;

// A PNG in any colour type and bit depth; raw holds the rows exactly as the format packs them
// (16-bit samples big-endian).
struct PngSpec {
  uint32_t width = 0;
  uint32_t height = 0;
  uint8_t colorType = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  uint8_t bitDepth = 8;
  bool interlaced = false;
  std::vector<uint8_t> raw{};
  std::vector<std::array<uint8_t, 3>> palette{};
  std::vector<uint8_t> paletteAlpha{}; // tRNS for palette images
  std::array<uint16_t, 3> keyColour{};  // tRNS for grey (first value) and truecolour images
  bool hasKeyColour = false;
};

inline std::string EncodeTestPng(const PngSpec& spec) {
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr ihdr{};
  ihdr.width = spec.width;
  ihdr.height = spec.height;
  ihdr.bit_depth = spec.bitDepth;
  ihdr.color_type = spec.colorType;
  ihdr.interlace_method = spec.interlaced ? SPNG_INTERLACE_ADAM7 : SPNG_INTERLACE_NONE;
  int err = spng_set_ihdr(ctx, &ihdr);
  if (!err && !spec.palette.empty()) {
    spng_plte plte{};
    plte.n_entries = static_cast<uint32_t>(spec.palette.size());
    for (size_t i = 0; i < spec.palette.size(); ++i) {
      plte.entries[i] = {spec.palette[i][0], spec.palette[i][1], spec.palette[i][2], 0};
    }
    err = spng_set_plte(ctx, &plte);
  }
  if (!err && (!spec.paletteAlpha.empty() || spec.hasKeyColour)) {
    spng_trns trns{};
    trns.n_type3_entries = static_cast<uint32_t>(spec.paletteAlpha.size());
    for (size_t i = 0; i < spec.paletteAlpha.size(); ++i) trns.type3_alpha[i] = spec.paletteAlpha[i];
    trns.gray = spec.keyColour[0];
    trns.red = spec.keyColour[0];
    trns.green = spec.keyColour[1];
    trns.blue = spec.keyColour[2];
    err = spng_set_trns(ctx, &trns);
  }
  if (!err) err = spng_encode_image(ctx, spec.raw.data(), spec.raw.size(), SPNG_FMT_RAW, SPNG_ENCODE_FINALIZE);
  size_t length = 0;
  void* buffer = err ? nullptr : spng_get_png_buffer(ctx, &length, &err);
  spng_ctx_free(ctx);
  if (!buffer) throw std::runtime_error(std::string("test PNG encoding failed: ") + spng_strerror(err));
  std::string png(static_cast<const char*>(buffer), length);
  std::free(buffer);
  return png;
}

// An 8-bit RGBA PNG whose pixels come from pixel(x, y).
inline std::string Rgba8Png(uint32_t width, uint32_t height, const PixelFn& pixel) {
  PngSpec spec{width, height};
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      Pixel8 p = pixel(x, y);
      spec.raw.insert(spec.raw.end(), p.begin(), p.end());
    }
  }
  return EncodeTestPng(spec);
}

// A 32-bit BMP (BITMAPINFOHEADER, bottom-up rows, blue-green-red-alpha) of pixel(x, y).
inline std::string Bgra32Bmp(uint32_t width, uint32_t height, const PixelFn& pixel) {
  std::string out;
  auto put = [&out](uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
  };
  uint32_t pixels = width * height * 4;
  out += "BM";
  put(14 + 40 + pixels, 4);
  put(0, 4);
  put(14 + 40, 4);
  for (uint32_t v : {40u, width, height}) put(v, 4);
  put(1, 2);
  put(32, 2);
  for (uint32_t v : {0u, pixels, 2835u, 2835u, 0u, 0u}) put(v, 4);
  for (uint32_t y = height; y-- > 0;) {
    for (uint32_t x = 0; x < width; ++x) {
      Pixel8 p = pixel(x, y);
      out += {static_cast<char>(p[2]), static_cast<char>(p[1]), static_cast<char>(p[0]), static_cast<char>(p[3])};
    }
  }
  return out;
}

// A varied picture with opaque, half-transparent and fully transparent areas.
inline Pixel8 VariedPixel(uint32_t x, uint32_t y) {
  uint8_t alpha = (x + y) % 3 == 0 ? 0 : ((x + y) % 3 == 1 ? 128 : 255);
  return {static_cast<uint8_t>(x * 7 + 3), static_cast<uint8_t>(y * 5 + 1), static_cast<uint8_t>(x ^ y), alpha};
}

// The source pictures of the one-image form, for any side n.
// Black and white squares of one pixel: every downscaled pixel averages both colours.
inline Pixel8 CheckerboardPixel(uint32_t x, uint32_t y) {
  uint8_t v = (x + y) % 2 == 0 ? 255 : 0;
  return {v, v, v, 255};
}

// A flat-coloured disc on fully transparent black, touching no edge.
inline constexpr Pixel8 kDiscColour = {200, 60, 30, 255};
inline PixelFn TransparentDisc(uint32_t n) {
  return [n](uint32_t x, uint32_t y) {
    const double c = (n - 1) / 2.0, dx = x - c, dy = y - c, r = n * 0.45;
    return dx * dx + dy * dy <= r * r ? kDiscColour : Pixel8{0, 0, 0, 0};
  };
}

// An opaque picture that changes smoothly: red grows to the right, green downwards.
inline PixelFn OpaqueGradient(uint32_t n) {
  return [n](uint32_t x, uint32_t y) {
    return Pixel8{static_cast<uint8_t>(x * 255 / (n - 1)), static_cast<uint8_t>(y * 255 / (n - 1)), 90, 255};
  };
}

inline std::string IconFileName(uint32_t size) {
  return "icon_" + std::to_string(size) + "x" + std::to_string(size) + ".png";
}

inline void WriteBinary(const std::filesystem::path& path, const std::string& content) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

// Writes icon_<n>x<n>.png for every size into dir.
inline void WriteIconImages(const std::filesystem::path& dir, const PixelFn& pixel = VariedPixel,
                            std::initializer_list<uint32_t> sizes = {16, 24, 32, 48, 256}) {
  for (uint32_t size : sizes) WriteBinary(dir / IconFileName(size), Rgba8Png(size, size, pixel));
}

}  // namespace vk::ico::sample
