/*
 * Checks both frame encodings with pixels whose results can be worked out by hand. Sample pixels
 * are encoded as a PNG and decoded by DecodeImage, which gives the frame encoders premultiplied
 * 16-bit input; bitmap frames are then read by byte offset and PNG frames decoded again with
 * libspng. One marked picture serves both kinds, and a fully opaque one covers the alpha 254 rule.
 */
#include "ico/ico_frame.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "ico/sample_images_testing.h"

namespace vk::ico {
namespace {

using sample::Pixel8;

SquarePngImage decoded(uint32_t size, const sample::PixelFn& pixel) {
  auto image = DecodeImage(sample::Rgba8Png(size, size, pixel), "x.png");
  EXPECT_TRUE(image) << image.error().Message();
  return {*image, size};
}

// The stored format is checked before decoding because SPNG_FMT_RGBA8 would convert other formats
// and hide the difference. png must outlive ctx, which reads from that buffer.
std::vector<uint8_t> decodePngRgba8(const Bytes& png, uint32_t& width, uint32_t& height) {
  spng_ctx* ctx = spng_ctx_new(0);
  spng_set_png_buffer(ctx, png.data(), png.size());
  spng_ihdr ihdr{};
  EXPECT_EQ(spng_get_ihdr(ctx, &ihdr), 0);
  EXPECT_EQ(ihdr.bit_depth, 8);
  EXPECT_EQ(ihdr.color_type, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA);
  width = ihdr.width;
  height = ihdr.height;
  std::vector<uint8_t> rgba(size_t{4} * width * height);
  EXPECT_EQ(spng_decode_image(ctx, rgba.data(), rgba.size(), SPNG_FMT_RGBA8, 0), 0);
  spng_ctx_free(ctx);
  return rgba;
}

Pixel8 at(const std::vector<uint8_t>& rgba, uint32_t width, uint32_t x, uint32_t y) {
  const uint8_t* p = &rgba[(size_t{y} * width + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

// Named pixels on a background; the rest of the picture is opaque grey.
const std::map<std::pair<uint32_t, uint32_t>, Pixel8> kMarked = {
    {{0, 0}, {200, 100, 50, 0}},       // fully transparent
    {{1, 0}, {255, 255, 255, 128}},    // half-transparent white
    {{2, 0}, {200, 100, 50, 128}},     // half-transparent colour
    {{3, 0}, {10, 20, 30, 255}},       // opaque
    {{4, 0}, {1, 1, 1, 1}},            // nearly transparent: loses a step when un-premultiplied
    {{0, 15}, {1, 2, 3, 255}},         // bottom-left
};

Pixel8 markedPixel(uint32_t x, uint32_t y) {
  auto it = kMarked.find({x, y});
  return it == kMarked.end() ? Pixel8{90, 90, 90, 255} : it->second;
}

TEST(BmpIcoFrame, PixelsArePremultipliedBgraBottomUp) {
  IcoFrame frame = CreateBmpIcoFrame(decoded(16, markedPixel));
  ASSERT_EQ(frame.size, 16u);
  // 40 header bytes, 16 * 16 * 4 = 1024 pixel bytes and two masks of 128.
  ASSERT_EQ(frame.data.size(), 1320u);
  auto bgra = [&](uint32_t x, uint32_t y) {
    // Row y is stored at 15 - y after the header, and the bytes come back in stored order, so the
    // expected values list blue first.
    const uint8_t* p = &frame.data[40 + ((15 - y) * 16 + x) * 4];
    return Pixel8{p[0], p[1], p[2], p[3]};
  };
  EXPECT_EQ(bgra(0, 0), (Pixel8{0, 0, 0, 0}));
  EXPECT_EQ(bgra(1, 0), (Pixel8{128, 128, 128, 128}));
  // 200 * 257 * 128 / 255 = 25800 -> 100; 100 -> 12900 -> 50; 50 -> 6450 -> 25.
  EXPECT_EQ(bgra(2, 0), (Pixel8{25, 50, 100, 128}));
  EXPECT_EQ(bgra(3, 0), (Pixel8{30, 20, 10, 255}));
  EXPECT_EQ(bgra(0, 15), (Pixel8{3, 2, 1, 255}));
  EXPECT_EQ(bgra(7, 7), (Pixel8{90, 90, 90, 255}));
  // The first stored row is the image's bottom row.
  EXPECT_EQ(Bytes(frame.data.begin() + 40, frame.data.begin() + 44), (Bytes{3, 2, 1, 255}));
}

TEST(BmpIcoFrame, MaskLengthsFollowTheRowRule) {
  // 16 and 24 round up to 32, which is 8 bytes per row; 32 goes on to 64 and 48 rounds up to it,
  // which is 16 bytes per row.
  EXPECT_EQ(bitmapMaskLength(16), 128u);
  EXPECT_EQ(bitmapMaskLength(24), 192u);
  EXPECT_EQ(bitmapMaskLength(32), 512u);
  EXPECT_EQ(bitmapMaskLength(48), 768u);
}

TEST(PngIcoFrame, RoundTripGivesStraightPixelsAndKeepsAlpha) {
  SquarePngImage image = decoded(256, markedPixel);
  // Goes through ToIcoFrame so that the choice of PNG for side 256 is tested too; a bitmap would
  // fail in decodePngRgba8.
  auto frame = ToIcoFrame(image);
  ASSERT_TRUE(frame) << frame.error().Message();
  EXPECT_EQ(frame->size, 256u);
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> rgba = decodePngRgba8(frame->data, width, height);
  ASSERT_EQ(width, 256u);
  ASSERT_EQ(height, 256u);

  EXPECT_EQ(at(rgba, width, 0, 0), (Pixel8{0, 0, 0, 0}));
  EXPECT_EQ(at(rgba, width, 1, 0), (Pixel8{255, 255, 255, 128}));
  // 200 was premultiplied to 25800; 25800 * 65535 / 32896 = 51398 = 0xC8C6, whose high byte is 200
  // again.
  EXPECT_EQ(at(rgba, width, 2, 0), (Pixel8{200, 100, 50, 128}));
  EXPECT_EQ(at(rgba, width, 3, 0), (Pixel8{10, 20, 30, 255}));
  // P = 257 / 255 = 1; 1 * 65535 / 257 = 255, whose high byte is 0.
  EXPECT_EQ(at(rgba, width, 4, 0), (Pixel8{0, 0, 0, 1}));
  for (uint32_t y = 0; y < 256; ++y) {
    for (uint32_t x = 0; x < 256; ++x) {
      if (x == 4 && y == 0) continue;  // checked above
      Pixel8 source = markedPixel(x, y);
      Pixel8 got = at(rgba, width, x, y);
      // Premultiplying by alpha 0 wipes the colour, so a transparent pixel cannot return its
      // source values.
      if (source[3] == 0) {
        ASSERT_EQ(got, (Pixel8{0, 0, 0, 0})) << x << "," << y;
      } else {
        ASSERT_EQ(got, source) << x << "," << y;
      }
    }
  }
}

TEST(PngIcoFrame, OpaqueImageGetsAlpha254OnTopLeftOnly) {
  // Side 256 keeps x and y within a byte, so each position has its own colour and a shifted pixel
  // would show.
  auto opaque = [](uint32_t x, uint32_t y) { return Pixel8{static_cast<uint8_t>(x), static_cast<uint8_t>(y), 7, 255}; };
  auto frame = CreatePngIcoFrame(decoded(256, opaque));
  ASSERT_TRUE(frame) << frame.error().Message();
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> rgba = decodePngRgba8(frame->data, width, height);
  EXPECT_EQ(at(rgba, width, 0, 0), (Pixel8{0, 0, 7, 254}));
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      if (x == 0 && y == 0) continue;
      ASSERT_EQ(at(rgba, width, x, y), opaque(x, y)) << x << "," << y;
    }
  }
}

TEST(ConvertToProperRGBA, SixteenBitValuesUseHighBytes) {
  // 0x091A at alpha 0x8000 is straight 0x1233; 0x9ABC at alpha 0xFF80 is straight 0x9B08.
  Image image{2, 1, {0x091A, 0, 0x8000, 0x8000, 0x1234, 0x5678, 0x9ABC, 0xFF80}};
  // The first pixel's alpha 0x80 keeps this image from counting as opaque, so no alpha becomes
  // 254.
  EXPECT_EQ(convertToProperRGBA(image), (std::vector<uint8_t>{0x12, 0, 0xFF, 0x80, 0x12, 0x56, 0x9B, 0xFF}));
  // Alpha 0xFF80 is byte 255, so an image of only such pixels counts as opaque.
  Image opaque{1, 1, {0x1234, 0x5678, 0x9ABC, 0xFF80}};
  EXPECT_EQ(convertToProperRGBA(opaque)[3], 254);
}

}  // namespace
}  // namespace vk::ico
