/*
 * Checks the image codecs with content built in memory. decodeCases pairs PNG descriptions with
 * the straight 16-bit values they stand for; the test encodes each one, decodes it and
 * premultiplies the expected values itself. BMP content is compared with the PNG of the same
 * pixels, damaged or oversized content must fail with an error naming the path, and the encoder's
 * output is read back with libspng.
 */
#include "ico/image.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ico/sample_images_testing.h"

namespace vk::ico {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using vk::ico::sample::EncodeTestPng;
using vk::ico::sample::PngSpec;

// Channels are 32 bits wide so that a colour times its alpha, up to 65535 * 65535, fits unsigned
// arithmetic; 16-bit operands would be promoted to int and overflow.
struct Straight16 {
  uint32_t r, g, b, a;
};

struct DecodeCase {
  const char* name;
  PngSpec spec;
  std::vector<Straight16> expected;  // straight 16-bit values, row by row
};

Straight16 grey(uint32_t v, uint32_t a = 0xFFFF) { return {v, v, v, a}; }

std::vector<DecodeCase> decodeCases() {
  using P = PngSpec;
  const uint8_t kGrey = SPNG_COLOR_TYPE_GRAYSCALE, kGreyAlpha = SPNG_COLOR_TYPE_GRAYSCALE_ALPHA,
                kRgb = SPNG_COLOR_TYPE_TRUECOLOR, kRgba = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA,
                kIndexed = SPNG_COLOR_TYPE_INDEXED;
  // Bytes widen by 257, so 200 becomes 51400 and 255 becomes 65535. Samples below 8 bits are
  // packed from the high bits down and spread over the range: 0b00011011 holds 0, 1, 2, 3, giving
  // 0, 0x5555, 0xAAAA, 0xFFFF, and palette byte 0x21 picks entry 2, then 1. Sixteen-bit samples
  // put the high byte first. In palette8-trns the transparency list has two entries for three
  // colours, so the third stays opaque.
  std::vector<DecodeCase> cases = {
      {"rgba8", P{2, 2, kRgba, 8, false, {200, 100, 50, 128, 255, 255, 255, 0, 10, 20, 30, 255, 255, 255, 255, 128}},
       {{200 * 257, 100 * 257, 50 * 257, 128 * 257}, {0xFFFF, 0xFFFF, 0xFFFF, 0}, {10 * 257, 20 * 257, 30 * 257, 0xFFFF},
        {0xFFFF, 0xFFFF, 0xFFFF, 128 * 257}}},
      {"rgb8", P{2, 1, kRgb, 8, false, {200, 100, 50, 0, 0, 0}},
       {{200 * 257, 100 * 257, 50 * 257, 0xFFFF}, {0, 0, 0, 0xFFFF}}},
      {"grey8", P{3, 1, kGrey, 8, false, {0, 128, 255}}, {grey(0), grey(128 * 257), grey(0xFFFF)}},
      {"grey-alpha8", P{2, 1, kGreyAlpha, 8, false, {100, 128, 255, 0}}, {grey(100 * 257, 128 * 257), grey(0xFFFF, 0)}},
      {"grey1", P{8, 1, kGrey, 1, false, {0b10100000}},
       {grey(0xFFFF), grey(0), grey(0xFFFF), grey(0), grey(0), grey(0), grey(0), grey(0)}},
      {"grey2", P{4, 1, kGrey, 2, false, {0b00011011}}, {grey(0), grey(0x5555), grey(0xAAAA), grey(0xFFFF)}},
      {"grey4", P{2, 1, kGrey, 4, false, {0x3F}}, {grey(0x3333), grey(0xFFFF)}},
      {"rgba16", P{2, 1, kRgba, 16, false, {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0x80, 0x00, 0xFF, 0xFF, 0, 0, 1, 1, 0xFF, 0xFF}},
       {{0x1234, 0x5678, 0x9ABC, 0x8000}, {0xFFFF, 0, 0x0101, 0xFFFF}}},
      {"rgb16", P{1, 1, kRgb, 16, false, {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC}}, {{0x1234, 0x5678, 0x9ABC, 0xFFFF}}},
      {"grey16", P{1, 1, kGrey, 16, false, {0x12, 0x34}}, {grey(0x1234)}},
      {"grey-alpha16", P{1, 1, kGreyAlpha, 16, false, {0x12, 0x34, 0x40, 0x00}}, {grey(0x1234, 0x4000)}},
      {"palette8", P{3, 1, kIndexed, 8, false, {0, 1, 2}, {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}}},
       {{0xFFFF, 0, 0, 0xFFFF}, {0, 0xFFFF, 0, 0xFFFF}, {0, 0, 0xFFFF, 0xFFFF}}},
      {"palette8-trns", P{3, 1, kIndexed, 8, false, {0, 1, 2}, {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}}, {0, 128}},
       {{0xFFFF, 0, 0, 0}, {0, 0xFFFF, 0, 128 * 257}, {0, 0, 0xFFFF, 0xFFFF}}},
      {"palette4", P{2, 1, kIndexed, 4, false, {0x21}, {{1, 2, 3}, {40, 50, 60}, {70, 80, 90}}},
       {{70 * 257, 80 * 257, 90 * 257, 0xFFFF}, {40 * 257, 50 * 257, 60 * 257, 0xFFFF}}},
  };
  // The second pixel equals the key colour and so gets alpha 0; the first differs from it and
  // stays opaque.
  DecodeCase rgbKey{"rgb8-trns", P{2, 1, kRgb, 8, false, {200, 100, 50, 1, 2, 3}},
                    {{200 * 257, 100 * 257, 50 * 257, 0xFFFF}, {257, 2 * 257, 3 * 257, 0}}};
  rgbKey.spec.keyColour = {1, 2, 3};
  rgbKey.spec.hasKeyColour = true;
  cases.push_back(rgbKey);
  DecodeCase greyKey{"grey8-trns", P{2, 1, kGrey, 8, false, {7, 8}}, {grey(7 * 257, 0), grey(8 * 257)}};
  // The grey key sits in the first value: sample 7 turns transparent, 8 stays opaque.
  greyKey.spec.keyColour = {7, 0, 0};
  greyKey.spec.hasKeyColour = true;
  cases.push_back(greyKey);

  // Interlacing works in 8 x 8 blocks, so side 9 adds partly filled blocks on the right and at the
  // bottom. raw and expected are both filled in plain row order.
  DecodeCase interlaced{"rgba8-interlaced", P{9, 9, kRgba, 8, true}, {}};
  for (uint32_t y = 0; y < 9; ++y) {
    for (uint32_t x = 0; x < 9; ++x) {
      auto p = sample::VariedPixel(x, y);
      interlaced.spec.raw.insert(interlaced.spec.raw.end(), p.begin(), p.end());
      interlaced.expected.push_back({p[0] * 257u, p[1] * 257u, p[2] * 257u, p[3] * 257u});
    }
  }
  cases.push_back(interlaced);
  return cases;
}

TEST(DecodeImage, EveryPngFormGivesPremultiplied16BitRgba) {
  for (const DecodeCase& c : decodeCases()) {
    SCOPED_TRACE(c.name);
    std::string png = EncodeTestPng(c.spec);
    auto size = ReadImageSize(png, "x.png");
    ASSERT_TRUE(size) << size.error().Message();
    EXPECT_EQ(size->width, c.spec.width);
    EXPECT_EQ(size->height, c.spec.height);

    auto image = DecodeImage(png, "x.png");
    ASSERT_TRUE(image) << image.error().Message();
    ASSERT_EQ(image->width, c.spec.width);
    ASSERT_EQ(image->height, c.spec.height);
    // Asserted before the loop, which indexes pix by the expected count.
    ASSERT_EQ(image->pix.size(), c.expected.size() * 4);
    for (size_t i = 0; i < c.expected.size(); ++i) {
      const Straight16& e = c.expected[i];
      std::vector<uint32_t> want = {e.r * e.a / 0xFFFF, e.g * e.a / 0xFFFF, e.b * e.a / 0xFFFF, e.a};
      std::vector<uint32_t> got(image->pix.begin() + 4 * i, image->pix.begin() + 4 * i + 4);
      EXPECT_EQ(got, want) << "pixel " << i;
    }
  }
}

TEST(DecodeImage, EightBitChannelsPremultiplyAsV257ATimesOver255) {
  // 200 * 257 * 128 / 255 = 25800.78...
  std::string png = EncodeTestPng(PngSpec{1, 1, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 8, false, {200, 1, 255, 128}});
  auto image = DecodeImage(png, "x.png");
  ASSERT_TRUE(image) << image.error().Message();
  // Division truncates, so 25800.78 becomes 25800. For value 1, 257 * 32896 / 65535 gives 129; the
  // alpha is 128 * 257 = 32896, and a full channel premultiplies to just that.
  EXPECT_EQ(image->pix, (std::vector<uint16_t>{25800, 129, 32896, 32896}));
}

TEST(DecodeImage, BmpContentDecodesLikeTheSamePng) {
  std::string bmp = sample::Bgra32Bmp(5, 3, sample::VariedPixel);
  std::string png = sample::Rgba8Png(5, 3, sample::VariedPixel);
  // The BMP is passed under a .png name: content decides the codec, not the extension.
  auto size = ReadImageSize(bmp, "x.png");
  ASSERT_TRUE(size) << size.error().Message();
  EXPECT_EQ(size->width, 5u);
  EXPECT_EQ(size->height, 3u);
  auto fromBmp = DecodeImage(bmp, "x.png");
  auto fromPng = DecodeImage(png, "x.png");
  ASSERT_TRUE(fromBmp) << fromBmp.error().Message();
  ASSERT_TRUE(fromPng) << fromPng.error().Message();
  EXPECT_EQ(fromBmp->pix, fromPng->pix);
}

TEST(DecodeImage, ATopDownBmpHasThePositiveHeightOfItsRows) {
  std::string bmp = sample::Bgra32Bmp(5, 3, sample::VariedPixel);
  // Height -3 at offset 22: the same rows, stored top to bottom.
  for (int i = 0; i < 4; ++i) bmp[22 + i] = static_cast<char>(static_cast<uint32_t>(-3) >> (8 * i));
  auto size = ReadImageSize(bmp, "x.bmp");
  ASSERT_TRUE(size) << size.error().Message();
  EXPECT_EQ(size->width, 5u);
  EXPECT_EQ(size->height, 3u);
  auto image = DecodeImage(bmp, "x.bmp");
  ASSERT_TRUE(image) << image.error().Message();
  EXPECT_EQ(image->height, 3u);
}

TEST(DecodeImage, RejectsCorruptAndUnknownContent) {
  std::string png = sample::Rgba8Png(16, 16, sample::VariedPixel);
  std::string badCrc = png;
  // Offset 29 is 8 signature bytes, 4 of length, 4 of type and 13 of header data.
  badCrc[29] ^= 0x55;  // the IHDR checksum
  // The last 12 bytes are the IEND chunk, so cutting 30 reaches into the chunk before it.
  std::string truncated = png.substr(0, png.size() - 30);
  std::string garbledData = png;
  // The bytes before 45 hold the signature, IHDR and the next chunk's length and type, and the
  // last 20 hold IEND, so the chunk layout survives and only the data inside is damaged.
  for (size_t i = 45; i < garbledData.size() - 20; ++i) garbledData[i] = static_cast<char>(0xA5);

  // In the BMP rows the width sits at offset 18 and the height at 22. A cut at 54 + 60 keeps the
  // headers but only 60 of the 64 pixel bytes; two sides of 0x2000 claim 8192 * 8192 = 67108864
  // pixels, twice the limit. Strings with zero bytes are given a length, since a pointer alone
  // would end at the first zero.
  struct Case {
    const char* name;
    std::string content;
    const char* reason;
  } cases[] = {
      {"empty", "", "not a PNG or BMP image"},
      {"text", "hello, this is not an image", "not a PNG or BMP image"},
      {"bad checksum", badCrc, ""},
      {"truncated", truncated, ""},
      {"garbled data", garbledData, ""},
      {"truncated bmp", sample::Bgra32Bmp(4, 4, sample::VariedPixel).substr(0, 30), ""},
      {"bmp of height -2^31",
       sample::Bgra32Bmp(1, 1, sample::VariedPixel).replace(22, 4, std::string("\x00\x00\x00\x80", 4)),
       "invalid size 1x-2147483648"},
      {"bmp cut in its pixels", sample::Bgra32Bmp(4, 4, sample::VariedPixel).substr(0, 54 + 60),
       "the file ends before its pixels do"},
      // A few bytes that claim 8 x 521928705 pixels (found by fuzzing; 33 GB decoded).
      {"huge png",
       std::string("\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x08\x1f\x1c\x00\x01"
                   "\x01\x00\x00\x00\x00\xcb\x7b\xd2\xee\x00\x00\x00\x0a\x49\x44\x41\x54\x78\x9c\x63\x58\x0a\x00\x00"
                   "\xa7\x00\xa6\xe5",
                   52),
       "8x521928705 pixels are more than the 33554432 an image may have"},
      {"huge bmp",
       sample::Bgra32Bmp(1, 1, sample::VariedPixel).replace(18, 8, std::string("\x00\x20\x00\x00\x00\x20\x00\x00", 8)),
       "8192x8192 pixels are more than the 33554432 an image may have"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto image = DecodeImage(c.content, "/p/icon_16x16.png");
    ASSERT_FALSE(image);
    EXPECT_THAT(image.error().Message(), StartsWith("cannot decode /p/icon_16x16.png: "));
    EXPECT_THAT(image.error().Message(), HasSubstr(c.reason));
  }
}

TEST(EncodePngRgba8, WritesEightBitRgbaThatDecodesBack) {
  std::vector<uint8_t> rgba = {1, 2, 3, 255, 200, 100, 50, 0, 9, 8, 7, 128, 255, 255, 255, 255};
  auto png = EncodePngRgba8(rgba, 2, 2);
  ASSERT_TRUE(png) << png.error().Message();

  // Read with libspng directly, because DecodeImage would premultiply and turn the 200, 100, 50 at
  // alpha 0 into zeros.
  spng_ctx* ctx = spng_ctx_new(0);
  spng_set_png_buffer(ctx, png->data(), png->size());
  spng_ihdr ihdr{};
  ASSERT_EQ(spng_get_ihdr(ctx, &ihdr), 0);
  EXPECT_EQ(ihdr.bit_depth, 8);
  EXPECT_EQ(ihdr.color_type, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA);
  std::vector<uint8_t> back(rgba.size());
  ASSERT_EQ(spng_decode_image(ctx, back.data(), back.size(), SPNG_FMT_RGBA8, 0), 0);
  spng_ctx_free(ctx);
  EXPECT_EQ(back, rgba);
}

}  // namespace
}  // namespace vk::ico
