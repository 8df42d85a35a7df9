// The icon command of the real binary: an icon from a folder of images, and a missing image.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "ico/sample_images_testing.h"
#include "e2e/support/tool_e2e.h"
#include "testing/testing.h"
#include "util/le_bytes.h"

namespace vk::testing {
namespace {

using ::testing::HasSubstr;

// Runs the tool's icon command on generated PNG images and checks the structure of the resulting
// .ico, the console text and the exit code. The fixture writes one image for each side listed here
// into the project's design folder, and the tests start the command with explicit paths or with
// its defaults. The failure cases first delete the 24-pixel image from that full set, so one
// absent size is the cause of the error.
const uint32_t kSizes[] = {16, 24, 32, 48, 256};

// A small picture with transparent, half-transparent and opaque parts, as a real PNG.
std::string picturePng(uint32_t side) {
  // For side 16, columns 0 to 3 are transparent; in the other columns rows 0 to 7 have alpha 128
  // and rows 8 to 15 alpha 255. The largest side is 256, so x and y stop at 255 and fit a byte.
  return vk::ico::sample::Rgba8Png(side, side, [side](uint32_t x, uint32_t y) {
    uint8_t alpha = x < side / 4 ? 0 : (y < side / 2 ? 128 : 255);
    return vk::ico::sample::Pixel8{static_cast<uint8_t>(200), static_cast<uint8_t>(y), static_cast<uint8_t>(x), alpha};
  });
}

// at() is asked for the last of the four bytes, so a file that ends too early throws
// std::out_of_range instead of being read past its end.
uint32_t dword(const std::string& b, size_t at) { return vk::LoadLE32(&b.at(at + 3) - 3); }

class IconE2E : public ToolE2E {
 protected:
  void SetUp() override {
    ToolE2E::SetUp();
    for (uint32_t size : kSizes) {
      std::string n = std::to_string(size);
      WriteFile(project_ / "design" / ("icon_" + n + "x" + n + ".png"), picturePng(size));
    }
  }
};

TEST_F(IconE2E, WritesAnIconThatImageMagickReads) {
  RunResult r = run({"icon", "--sources", "design", "--output", "build/icons/app.ico"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  fs::path icon = project_ / "build/icons/app.ico";
  EXPECT_EQ(r.out, "\x1b[32micon has been generated successfully and written to " + icon.string() + "\x1b[0m\n");

  std::string file = ReadFile(icon);
  ASSERT_GE(file.size(), 86u);
  // The explicit length keeps the zero bytes, at which a plain C string would end.
  EXPECT_EQ(file.substr(0, 6), std::string("\0\0\1\0\5\0", 6));
  const uint8_t widths[] = {0, 48, 32, 24, 16};
  // Each bitmap is a 40-byte header, four bytes a pixel and the mask: for 48, 40 + 9216 + 1536 =
  // 10792. The PNG's size depends on its compression, so the leading 0 is not compared.
  const uint32_t bitmapSizes[] = {0, 10792, 5160, 2728, 1320};
  // The images start after the 6-byte header and five 16-byte entries: 6 + 5 * 16 = 86.
  uint32_t offset = 86;
  for (int i = 0; i < 5; ++i) {
    size_t entry = 6 + 16 * i;
    EXPECT_EQ(static_cast<uint8_t>(file[entry]), widths[i]);
    EXPECT_EQ(dword(file, entry + 12), offset);
    if (i > 0) {
      EXPECT_EQ(dword(file, entry + 8), bitmapSizes[i]);
    }
    offset += dword(file, entry + 8);
  }
  EXPECT_EQ(offset, file.size());
  EXPECT_EQ(file.substr(86, 8), "\x89PNG\r\n\x1a\n");

  // ImageMagick reads every frame of the file. icoutils stops after the PNG frame: it expects
  // bitmap masks of the minimal one-bit size, while ours are longer (Windows reads them).
  RunResult list = vk::testing::RunProgram("identify", {icon.string()}, project_.path());
  ASSERT_EQ(list.exitCode, 0) << list.err;
  EXPECT_THAT(list.out, HasSubstr("[0] PNG 256x256"));
  for (const char* frame : {"[1] ICO 48x48", "[2] ICO 32x32", "[3] ICO 24x24", "[4] ICO 16x16"}) {
    EXPECT_THAT(list.out, HasSubstr(frame));
  }
}

TEST_F(IconE2E, NoColorSetToAnythingLeavesTheColourOut) {
  const fs::path icon = project_ / "app.ico";
  const std::string line = "icon has been generated successfully and written to " + icon.string();
  // An empty NO_COLOR counts as not set, while 0 removes the colour just as 1 does.
  const std::pair<const char*, std::string> cases[] = {
      {"NO_COLOR=1", line + "\n"},
      {"NO_COLOR=0", line + "\n"},
      {"NO_COLOR=", "\x1b[32m" + line + "\x1b[0m\n"},
  };
  for (const auto& [setting, want] : cases) {
    env_ = {setting};
    RunResult r = run({"icon", "--sources", "design", "--output", "app.ico"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.out, want) << setting;
    EXPECT_EQ(ReadFile(icon).substr(0, 6), std::string("\0\0\1\0\5\0", 6)) << setting;
    // Otherwise the next case could pass its header check on this run's file.
    fs::remove(icon);
  }
  // A failure report has no colour either.
  fs::remove(project_ / "design/icon_24x24.png");
  env_ = {"NO_COLOR=yes"};
  RunResult failed = run({"icon", "--sources", "design"});
  EXPECT_EQ(failed.exitCode, 1);
  EXPECT_THAT(failed.out, HasSubstr("\nError: Failed to generate application icon.\n"));
  EXPECT_THAT(failed.out, ::testing::Not(::testing::ContainsRegex("\x1b\\[[0-9;]*m")));
  EXPECT_FALSE(fs::exists(project_ / "assets/app.ico"));
}

TEST_F(IconE2E, DefaultsReadTheWorkingDirectoryAndWriteAssetsAppIco) {
  // This run gives the reference that the icon made with the defaults must equal byte for byte.
  RunResult explicitPaths = run({"icon", "--sources", "design", "--output", "explicit.ico"});
  ASSERT_EQ(explicitPaths.exitCode, 0) << explicitPaths.out << explicitPaths.err;
  for (const auto& image : fs::directory_iterator(project_ / "design")) {
    fs::copy_file(image.path(), project_ / image.path().filename());
  }
  RunResult defaults = run({"icon"});
  ASSERT_EQ(defaults.exitCode, 0) << defaults.out << defaults.err;
  EXPECT_EQ(ReadFile(project_ / "assets/app.ico"), ReadFile(project_ / "explicit.ico"));
}

TEST_F(IconE2E, MissingImageFailsAndWritesNothing) {
  fs::remove(project_ / "design/icon_24x24.png");
  RunResult r = run({"icon", "--sources", "design"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_THAT(r.out, HasSubstr("cannot create icon without icon_24x24.png. Ensure the PNG image is provided and "
                               "correctly named"));
  EXPECT_THAT(r.out, HasSubstr("Failed to generate application icon"));
  EXPECT_FALSE(fs::exists(project_ / "assets/app.ico"));
}

}  // namespace
}  // namespace vk::testing
