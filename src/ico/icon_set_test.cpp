/*
 * Tests the one-image icon path from the source checks to the files on disk, using pictures
 * computed pixel by pixel so that the expected result at another size can be calculated. The
 * IconSet tests look at decoded pixels, at the byte layout of the ICNS and ICO, and at the errors
 * for unsuitable sources. The GenerateIconsFromImage tests write to temporary folders and compare
 * the outputs by name and content, either with a set made by CreateIconSet or with the state
 * before the call.
 */
#include "ico/icon_set.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <map>

#include "ico/ico_frame.h"
#include "ico/sample_images_testing.h"
#include "testing/host_files.h"
#include "testing/testing.h"

namespace vk::ico {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using vk::testing::CaptureStdout;
using vk::testing::TempDir;

// The smallest side ReadIconSource accepts, so the largest ICNS member has the source's own size.
constexpr uint32_t kSource = 1024;

// Builds a source by calling pixel for each position, row by row from the top, which is the order
// Rgba8Image expects.
Rgba8Image picture(uint32_t n, const sample::PixelFn& pixel) {
  Rgba8Image image{n, n, {}};
  image.pix.reserve(size_t{n} * n * 4);
  for (uint32_t y = 0; y < n; ++y)
    for (uint32_t x = 0; x < n; ++x) {
      sample::Pixel8 p = pixel(x, y);
      image.pix.insert(image.pix.end(), p.begin(), p.end());
    }
  return image;
}

// Points at the four bytes of one pixel: for x = 3, y = 2 in an image 16 wide the offset is (2 *
// 16 + 3) * 4 = 140. The pointer is valid only while image.pix is neither resized nor destroyed.
const uint8_t* at(const Rgba8Image& image, uint32_t x, uint32_t y) {
  return &image.pix[(size_t{y} * image.width + x) * 4];
}

// Reads a big-endian number, the byte order of ICNS lengths: 00 00 01 02 gives 258. Reading past
// the end makes at() throw, which fails the test.
uint32_t be32(const Bytes& b, size_t at) {
  return uint32_t{b.at(at)} << 24 | uint32_t{b.at(at + 1)} << 16 | uint32_t{b.at(at + 2)} << 8 | b.at(at + 3);
}

// Every PNG the set holds (Linux files and ICNS members), decoded, with the side it was made for.
std::vector<std::pair<uint32_t, Rgba8Image>> decodedPngs(const IconSet& set) {
  std::vector<std::pair<uint32_t, const Bytes*>> pngs;
  for (const auto& [side, png] : set.LinuxPngs) pngs.emplace_back(side, &png);
  // The side is looked up by position, which relies on CreateIconSet adding the members in the
  // order of icnsMemberTypes.
  for (size_t i = 0; i < set.Icns.Members.size(); ++i) pngs.emplace_back(icnsMemberTypes.at(i).side, &set.Icns.Members[i].data);
  std::vector<std::pair<uint32_t, Rgba8Image>> out;
  for (const auto& [side, png] : pngs) {
    auto image = DecodePngRgba8(std::string_view(reinterpret_cast<const char*>(png->data()), png->size()), "png");
    EXPECT_TRUE(image) << image.error().Message();
    // A PNG that does not decode has been reported above and is left out, so the others are still
    // checked.
    if (image) out.emplace_back(side, std::move(*image));
  }
  return out;
}

// A source picture and the check that its downscaled copies must pass; the check learns the size
// from image.width.
struct PictureCase {
  const char* name;
  sample::PixelFn pixel;
  // Checks one downscaled image of the given side.
  std::function<void(const Rgba8Image& image)> check;
};

// Decodes the finished PNGs instead of calling the resizer directly, so resizing and encoding are
// tested together.
TEST(IconSet, DownscalesEveryPictureFaithfullyAtEverySize) {
  const std::vector<PictureCase> cases = {
      {"sharp-edged checkerboard", sample::CheckerboardPixel,
       [](const Rgba8Image& image) {
         // Averaged in linear light, black and white make sRGB 188; averaging the stored values
         // would give 128. The source itself comes back unfiltered at its own size.
         if (image.width == kSource) return;
         // The largest distance of a red value from 188, gathered first so that a bad image gives
         // one colour failure instead of thousands. Half of full light is 0.5 in linear terms,
         // which sRGB stores as about 0.735 * 255, or 188.
         int worst = 0;
         for (size_t i = 0; i < image.pix.size(); i += 4) {
           EXPECT_EQ(image.pix[i + 3], 255);
           worst = std::max(worst, std::abs(int{image.pix[i]} - 188));
         }
         EXPECT_LE(worst, 6);
       }},
      {"transparent disc", sample::TransparentDisc(kSource),
       [](const Rgba8Image& image) {
         // The corners lie outside the disc and the middle inside it, so alpha must be exactly 0
         // and 255 there, even in the 16-pixel icon.
         const uint32_t last = image.width - 1, mid = image.width / 2;
         for (auto [x, y] : {std::pair{0u, 0u}, {last, 0u}, {0u, last}, {last, last}}) EXPECT_EQ(at(image, x, y)[3], 0);
         EXPECT_EQ(at(image, mid, mid)[3], 255);
         // Transparent black around the disc must not darken its edge: the visible pixels,
         // weighted by their alpha, keep the disc's colour.
         double sum[3] = {}, weight = 0;
         // An edge pixel of alpha 128 counts about half as much as an opaque one, and one of alpha
         // 0 not at all, whatever colour it stores.
         for (size_t i = 0; i < image.pix.size(); i += 4) {
           for (int c = 0; c < 3; ++c) sum[c] += static_cast<double>(image.pix[i + c]) * image.pix[i + 3];
           weight += image.pix[i + 3];
         }
         for (int c = 0; c < 3; ++c) EXPECT_NEAR(sum[c] / weight, sample::kDiscColour[c], 1.5) << "channel " << c;
       }},
      {"opaque gradient", sample::OpaqueGradient(kSource),
       [](const Rgba8Image& image) {
         // Every pixel is opaque and shows the colour at its centre in the source: nothing is
         // shifted, flipped or transposed.
         const double scale = double{kSource} / image.width;
         for (uint32_t y = 0; y < image.width; ++y)
           for (uint32_t x = 0; x < image.width; ++x) {
             const uint8_t* p = at(image, x, y);
             // ASSERT stops at the first wrong pixel, but it returns only from this lambda, so the
             // remaining sizes are still tested.
             ASSERT_EQ(p[3], 255);
             // Maps pixel centres, not corners. For a 16-pixel icon scale is 64, so x = 0 gives
             // 0.5 * 64 - 0.5 = 31.5, the middle of source columns 0 to 63; the red expected there
             // is 31.5 * 255 / 1023, about 7.9.
             const double cx = (x + 0.5) * scale - 0.5, cy = (y + 0.5) * scale - 0.5;
             ASSERT_NEAR(p[0], cx * 255 / (kSource - 1), 4) << x << "," << y;
             ASSERT_NEAR(p[1], cy * 255 / (kSource - 1), 4) << x << "," << y;
             ASSERT_NEAR(p[2], 90, 1);
           }
       }},
  };
  for (const PictureCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto set = CreateIconSet(picture(kSource, c.pixel));
    ASSERT_TRUE(set) << set.error().Message();
    for (const auto& [side, image] : decodedPngs(*set)) {
      SCOPED_TRACE(side);
      ASSERT_EQ(image.width, side);
      ASSERT_EQ(image.height, side);
      c.check(image);
    }
  }
}

TEST(IconSet, HoldsTheMembersOfEachPlatform) {
  auto set = CreateIconSet(picture(kSource, sample::TransparentDisc(kSource)));
  ASSERT_TRUE(set) << set.error().Message();

  std::vector<uint32_t> linux;
  for (const auto& [side, png] : set->LinuxPngs) linux.push_back(side);
  EXPECT_THAT(linux, ElementsAre(16, 24, 32, 48, 64, 128, 256, 512));

  // ICNS: "icns", the file's length, then each member's type and length (both counting the header).
  Bytes icns = set->Icns.AsBytes();
  ASSERT_GE(icns.size(), 8u);
  EXPECT_EQ(std::string(icns.begin(), icns.begin() + 4), "icns");
  EXPECT_EQ(be32(icns, 4), icns.size());
  std::vector<std::string> types;
  // Starts after the 8-byte file header. A member with 100 bytes of data has length 108, so adding
  // the length lands on the next member's type.
  for (size_t at = 8; at + 8 <= icns.size(); at += be32(icns, at + 4)) {
    types.emplace_back(icns.begin() + at, icns.begin() + at + 4);
    EXPECT_EQ(Bytes(icns.begin() + at + 8, icns.begin() + at + 12), (Bytes{0x89, 'P', 'N', 'G'})) << types.back();
  }
  EXPECT_THAT(types, ElementsAre("icp4", "icp5", "icp6", "ic07", "ic08", "ic09", "ic10", "ic11", "ic12", "ic13", "ic14"));

  // ICO: the folder form's five frames, bitmaps with a one-bit mask of whole 32-bit rows.
  Bytes ico = set->Ico.AsBytes();
  // The largest frame is expected first, while CreateIconSet adds them from 16 upwards, so this
  // also tests the order that AsBytes gives.
  const uint32_t sizes[] = {256, 48, 32, 24, 16};
  // Mask rows fill whole 32-bit words: side 48 needs two words, 8 bytes a row, and 48 * 8 = 384;
  // side 24 needs one, and 24 * 4 = 96. The 256 frame is a PNG and has no mask.
  const uint32_t masks[] = {0, 384, 128, 96, 64};
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(sizes[i]);
    // The entries follow a 6-byte header and take 16 bytes each, so the one for i = 2 starts at
    // 38. Within an entry the frame's length is at byte 8 and its offset in the file at byte 12.
    const size_t entry = 6 + 16 * i;
    const uint32_t length = LoadLE32(&ico.at(entry + 8)), offset = LoadLE32(&ico.at(entry + 12));
    // The side is stored in a single byte, which cannot hold 256; the format writes 0 for it.
    EXPECT_EQ(ico.at(entry), sizes[i] == 256 ? 0 : sizes[i]);
    if (sizes[i] == 256) {
      // In a bitmap frame this byte would be 0, the second byte of the little-endian header size
      // 40.
      EXPECT_EQ(ico.at(offset + 1), 'P');
      continue;
    }
    const uint32_t s = sizes[i];
    // Header, four bytes per pixel, then the mask: side 16 gives 40 + 1024 + 64 = 1128.
    EXPECT_EQ(length, 40 + 4 * s * s + masks[i]);
    // SizeImage lies 20 bytes into the header and does not count the header, so side 16 gives
    // 1088.
    EXPECT_EQ(LoadLE32(&ico.at(offset + 20)), 4 * s * s + masks[i]) << "SizeImage";
    EXPECT_EQ(oneBitMaskLength(s), masks[i]);
  }
}

// The PNG cases each break one rule: 1023x1023 is square but one pixel short, and 1024x1100 is
// large enough but not square.
TEST(IconSet, SourceMustBeASquarePngOfAtLeast1024Pixels) {
  TempDir tmp;
  struct Case {
    const char* name;
    std::string content;
    std::string message;
  };
  const std::string file = (tmp / "source.png").string();
  const std::vector<Case> cases = {
      {"too small", sample::Rgba8Png(1023, 1023, sample::VariedPixel),
       "cannot make icons from " + file +
           ": the image is 1023x1023 pixels, too small for the 1024x1024 icon, which is never made by upscaling; use a "
           "square PNG of at least 1024x1024 pixels"},
      {"not square", sample::Rgba8Png(1024, 1100, sample::VariedPixel),
       "cannot make icons from " + file + ": the image is 1024x1100 pixels and must be square"},
      {"a BMP", sample::Bgra32Bmp(4, 4, sample::VariedPixel), "cannot make icons from " + file + ": not a PNG image"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sample::WriteBinary(file, c.content);
    auto image = ReadIconSource(file, vk::testing::HostFiles());
    ASSERT_FALSE(image);
    EXPECT_EQ(image.error().Message(), c.message);
  }
  // The limit is only a minimum. A larger source comes back at its own size, as the shrinking is
  // left to CreateIconSet.
  sample::WriteBinary(file, sample::Rgba8Png(1200, 1200, sample::VariedPixel));
  auto larger = ReadIconSource(file, vk::testing::HostFiles());
  ASSERT_TRUE(larger) << larger.error().Message();
  EXPECT_EQ(larger->width, 1200u);
}

// The outputs of the one-image form in folder, name by name, as text.
std::map<std::string, std::string> outputsIn(const fs::path& folder) {
  // A missing output gets no entry and a folder among the icons gets an empty text, so comparing
  // two of these maps also shows files that were added or removed.
  std::map<std::string, std::string> out;
  for (const char* name : {"app.ico", "app.icns"})
    if (fs::exists(folder / name)) out[name] = vk::testing::ReadFile(folder / name);
  if (fs::is_directory(folder / "icons"))
    for (const std::string& name : vk::testing::ListFolder(folder / "icons"))
      out["icons/" + name] = fs::is_regular_file(folder / "icons" / name) ? vk::testing::ReadFile(folder / "icons" / name) : "";
  return out;
}

TEST(GenerateIconsFromImage, WritesEveryOutputIntoANewFolderAndSaysWhere) {
  TempDir tmp;
  sample::WriteBinary(tmp / "big.png", sample::Rgba8Png(kSource, kSource, sample::TransparentDisc(kSource)));
  // Neither this folder nor its parent exists yet, so the call has to create both.
  const fs::path out = tmp / "new" / "assets";

  CaptureStdout capture;
  auto status = GenerateIconsFromImage((tmp / "big.png").string(), out.string(), vk::testing::HostFiles());
  std::string printed = capture.Finish();
  ASSERT_TRUE(status) << status.error().Message();

  // Making the set a second time supplies the expected bytes, which requires the encoders to give
  // the same output for the same input.
  auto set = CreateIconSet(picture(kSource, sample::TransparentDisc(kSource)));
  ASSERT_TRUE(set);
  std::map<std::string, std::string> want;
  auto text = [](const Bytes& b) { return std::string(b.begin(), b.end()); };
  want["app.ico"] = text(set->Ico.AsBytes());
  want["app.icns"] = text(set->Icns.AsBytes());
  for (const auto& [side, png] : set->LinuxPngs) want["icons/" + std::to_string(side) + "x" + std::to_string(side) + ".png"] = text(png);
  EXPECT_EQ(outputsIn(out), want);
  // outputsIn looks for fixed names at this level, so the listing is what shows that nothing else
  // was left here.
  EXPECT_EQ(vk::testing::ListFolder(out), (std::vector<std::string>{"app.icns", "app.ico", "icons"}));

  EXPECT_EQ(printed, "\x1b[32micon has been generated successfully and written to " + (out / "app.ico").string() +
                         "\x1b[0m\n\x1b[32micon has been generated successfully and written to " +
                         (out / "app.icns").string() +
                         "\x1b[0m\n\x1b[32micons have been generated successfully and written to " +
                         (out / "icons").string() +
                         ": 16x16.png, 24x24.png, 32x32.png, 48x48.png, 64x64.png, 128x128.png, 256x256.png and "
                         "512x512.png\x1b[0m\n");
}

// Each case starts from a good source and a folder of old outputs, spoils one thing, and then
// expects an error, no printed text and unchanged outputs.
TEST(GenerateIconsFromImage, AFailureChangesNoneOfTheOutputs) {
  struct Case {
    const char* name;
    // Both functions receive the temporary folder, because it is created anew for each case and
    // its path is not known in the table.
    std::function<void(const fs::path& tmp)> spoil;
    std::function<std::string(const fs::path& tmp)> message;  // the start of the error text
  };
  auto text = [](const fs::path& p) { return p.string(); };
  const std::vector<Case> cases = {
      {"source too small", [](const fs::path& t) { sample::WriteBinary(t / "big.png", sample::Rgba8Png(512, 512, sample::VariedPixel)); },
       [&](const fs::path& t) {
         return "cannot make icons from " + text(t / "big.png") + ": the image is 512x512 pixels, too small for the 1024x1024 icon";
       }},
      {"source missing", [](const fs::path& t) { fs::remove(t / "big.png"); },
       // The reason is the system's own wording.
       [&](const fs::path& t) { return "open " + text(t / "big.png") + ": "; }},
      {"icons folder is a file",
       [](const fs::path& t) {
         // The old icons/16x16.png has made this a folder, which must go before a file can take
         // its name.
         fs::remove_all(t / "out" / "icons");
         vk::testing::WriteFile(t / "out" / "icons", "a file");
       },
       [&](const fs::path& t) { return "the icon output path is invalid: " + text(t / "out" / "icons") + " is not a directory"; }},
      // Found only when the last output is written, after the ICO and the ICNS.
      {"last Linux icon is a folder", [](const fs::path& t) { fs::create_directories(t / "out" / "icons" / "512x512.png"); },
       [&](const fs::path& t) { return "cannot write " + text(t / "out" / "icons" / "512x512.png") + ": is a directory"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    sample::WriteBinary(tmp / "big.png", sample::Rgba8Png(kSource, kSource, sample::CheckerboardPixel));
    const fs::path out = tmp / "out";
    // These texts differ from any real icon, so even an output replaced before the failure shows
    // up in the comparison.
    for (const char* name : {"app.ico", "app.icns", "icons/16x16.png"}) vk::testing::WriteFile(out / name, std::string("old ") + name);
    c.spoil(tmp.path());
    // Taken after spoil, since some cases change the output folder themselves.
    const auto before = outputsIn(out);

    CaptureStdout capture;
    auto status = GenerateIconsFromImage((tmp / "big.png").string(), out.string(), vk::testing::HostFiles());
    // Even the case that fails on the last output must not have announced the earlier ones.
    EXPECT_EQ(capture.Finish(), "");
    ASSERT_FALSE(status);
    EXPECT_THAT(status.error().Message(), ::testing::StartsWith(c.message(tmp.path())));
    EXPECT_EQ(outputsIn(out), before) << "no output changed, no temporary file left";
    EXPECT_THAT(vk::testing::ListFolder(out), ::testing::Each(::testing::Not(::testing::StartsWith("."))));
  }
}

}  // namespace
}  // namespace vk::ico
