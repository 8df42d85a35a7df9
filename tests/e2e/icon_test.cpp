// The icon command of the real binary: an icon from a folder of images, a missing image, and every
// platform's icons from one image, read back by the programs that read them for real.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "ico/sample_images_testing.h"
#include "e2e/support/tool_e2e.h"
#include "testing/testing.h"
#include "util/le_bytes.h"

namespace vk::testing {
namespace {

using ::testing::HasSubstr;

// The folder form needs one image of each of these sizes, and SetUp writes them all. Some tests
// remove an image by its literal file name, so a size changed here has to be changed there too.
const uint32_t kSizes[] = {16, 24, 32, 48, 256};

// A small picture with transparent, half-transparent and opaque parts, as a real PNG.
std::string picturePng(uint32_t side) {
  return vk::ico::sample::Rgba8Png(side, side, [side](uint32_t x, uint32_t y) {
    // For side 16, columns 0 to 3 are transparent; in the remaining columns rows 0 to 7 get alpha
    // 128 and rows 8 to 15 are opaque. Each size in kSizes therefore has all three kinds of pixel.
    uint8_t alpha = x < side / 4 ? 0 : (y < side / 2 ? 128 : 255);
    // Two channels follow the position, so a flipped or shifted image would differ from the right
    // one. The casts are needed because braces refuse narrowing, and they lose nothing up to side
    // 256, where the largest coordinate is 255.
    return vk::ico::sample::Pixel8{static_cast<uint8_t>(200), static_cast<uint8_t>(y), static_cast<uint8_t>(x), alpha};
  });
}

// Reads four bytes as a little-endian number, the byte order of ICO fields. at() checks the last
// of the four, so a truncated file throws std::out_of_range instead of being read past its end:
// for offset 18 it checks byte 21, then steps back 3 to byte 18.
uint32_t dword(const std::string& b, size_t at) { return vk::LoadLE32(&b.at(at + 3) - 3); }

// Gives each test a "design" folder with the complete set of images; tests of failures then take
// one away or point the command elsewhere.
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
  // The option was a relative path, but the message gives the full one, wrapped in the green
  // escape and its reset.
  EXPECT_EQ(r.out, "\x1b[32micon has been generated successfully and written to " + icon.string() + "\x1b[0m\n");

  std::string file = ReadFile(icon);
  // The directory takes 6 header bytes plus 5 entries of 16 bytes, 86 in all. ASSERT stops the
  // test here because the reads below index into that directory.
  ASSERT_GE(file.size(), 86u);
  // Reserved word 0, type 1 for an icon, then the count 5, each two bytes long. The explicit
  // length 6 matters: without it the string would end at its first NUL.
  EXPECT_EQ(file.substr(0, 6), std::string("\0\0\1\0\5\0", 6));
  // An entry stores its width in one byte, so 256 is written as 0. The images are expected from
  // the largest to the smallest.
  const uint8_t widths[] = {0, 48, 32, 24, 16};
  // Each bitmap is a 40-byte header, four bytes a pixel and a mask. For 48 that is 40 + 9216 +
  // 1536 = 10792, with 32 mask bytes a row; for 16 it is 40 + 1024 + 256 = 1320. The leading 0 is
  // a placeholder: the 256 image is a PNG, whose length depends on its compression, and the loop
  // does not compare it.
  const uint32_t bitmapSizes[] = {0, 10792, 5160, 2728, 1320};
  // Image data begins right after the directory, and each image has to start where the one before
  // it ended.
  uint32_t offset = 86;
  for (int i = 0; i < 5; ++i) {
    // Entries start at bytes 6, 22, 38, 54 and 70. Within an entry, byte 8 starts the data length
    // and byte 12 the data offset.
    size_t entry = 6 + 16 * i;
    EXPECT_EQ(static_cast<uint8_t>(file[entry]), widths[i]);
    EXPECT_EQ(dword(file, entry + 12), offset);
    if (i > 0) {
      EXPECT_EQ(dword(file, entry + 8), bitmapSizes[i]);
    }
    offset += dword(file, entry + 8);
  }
  // After the last entry the running offset is the end of the data, so equality rules out both
  // missing and trailing bytes.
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

// NO_COLOR counts as set when its value is not empty, whatever that value is: "0" turns the colour
// off just as "1" does, while an empty value leaves it on.
TEST_F(IconE2E, NoColorSetToAnythingLeavesTheColourOut) {
  const fs::path icon = project_ / "app.ico";
  const std::string line = "icon has been generated successfully and written to " + icon.string();
  const std::pair<const char*, std::string> cases[] = {
      {"NO_COLOR=1", line + "\n"},
      {"NO_COLOR=0", line + "\n"},
      {"NO_COLOR=", "\x1b[32m" + line + "\x1b[0m\n"},
  };
  for (const auto& [setting, want] : cases) {
    // Assigning replaces the whole list, so the setting of the previous case does not carry over.
    env_ = {setting};
    RunResult r = run({"icon", "--sources", "design", "--output", "app.ico"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.out, want) << setting;
    EXPECT_EQ(ReadFile(icon).substr(0, 6), std::string("\0\0\1\0\5\0", 6)) << setting;
    // Without this, a later case that wrote nothing would still find the icon of the case before
    // it.
    fs::remove(icon);
  }
  // A failure report has no colour either.
  fs::remove(project_ / "design/icon_24x24.png");
  env_ = {"NO_COLOR=yes"};
  RunResult failed = run({"icon", "--sources", "design"});
  EXPECT_EQ(failed.exitCode, 1);
  EXPECT_THAT(failed.out, HasSubstr("\nError: Failed to generate application icon.\n"));
  // Matches any colour or style sequence, including a bare reset, and not just the green used for
  // success.
  EXPECT_THAT(failed.out, ::testing::Not(::testing::ContainsRegex("\x1b\\[[0-9;]*m")));
  EXPECT_FALSE(fs::exists(project_ / "assets/app.ico"));
}

// Makes the same icon twice, once with both paths given and once with none, and compares the
// bytes. This also requires that equal images give an equal file.
TEST_F(IconE2E, DefaultsReadTheWorkingDirectoryAndWriteAssetsAppIco) {
  RunResult explicitPaths = run({"icon", "--sources", "design", "--output", "explicit.ico"});
  ASSERT_EQ(explicitPaths.exitCode, 0) << explicitPaths.out << explicitPaths.err;
  for (const auto& image : fs::directory_iterator(project_ / "design")) {
    // With no --sources the command looks in the working directory, so the images have to lie at
    // the project's root as well.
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
  // The run gave no --output, so the default path is the one where a partial icon would show up.
  EXPECT_FALSE(fs::exists(project_ / "assets/app.ico"));
}

// True when an executable of that name is on PATH: a reader that is truly absent skips its check.
bool onPath(const std::string& name) {
  // getenv returns null when PATH is unset. The empty string then takes its place, and the loop
  // finds nothing.
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    // An empty entry, as in "/bin::/usr/bin", is passed over; joined with the name it would give a
    // path relative to the working directory.
    if (!dir.empty() && ::access((fs::path(dir) / name).c_str(), X_OK) == 0) return true;
  }
  return false;
}

// A python3 that has Pillow (Debian's python3-pil installs it for /usr/bin/python3); empty when none.
std::string pythonWithPillow(const fs::path& cwd) {
  // The system's interpreter is tried first, since a python3 found earlier on PATH may be another
  // installation without the packages of the distribution.
  for (const char* python : {"/usr/bin/python3", "python3"}) {
    // A bare name is searched for on PATH and an absolute path is tested directly, so the import
    // below is tried only with an interpreter that was found.
    if (python[0] != '/' && !onPath(python)) continue;
    if (python[0] == '/' && ::access(python, X_OK) != 0) continue;
    // Importing the ICNS plugin itself, not just PIL, shows that the part the caller needs can be
    // loaded. A failed import gives a nonzero exit code, and the next candidate is tried.
    if (RunProgram(python, {"-c", "import PIL.IcnsImagePlugin"}, cwd).exitCode == 0) return python;
  }
  return "";
}

// The start of the hint, up to the point where the folder's path follows. The test compares it
// byte for byte, so a change of the tool's wording must be made here too.
const char* kHintHead = "vorkantel icon reads the five images icon_16x16.png, icon_24x24.png, icon_32x32.png, "
                        "icon_48x48.png and icon_256x256.png from the folder ";

// Provides the one-image form with a master picture in place of the five sized ones. The master is
// exactly 1024 pixels square, the smallest size --from accepts.
class IconFromImageE2E : public ToolE2E {
 protected:
  void SetUp() override {
    ToolE2E::SetUp();
    WriteFile(project_ / "design/master.png",
              vk::ico::sample::Rgba8Png(1024, 1024, vk::ico::sample::TransparentDisc(1024)));
  }
  // Where --from writes when no --output is given; tests of failures check that it does not exist.
  fs::path assets() const { return project_ / "assets"; }
};

TEST_F(IconFromImageE2E, MakesEveryPlatformsIconsInAssets) {
  RunResult r = run({"icon", "--from", "design/master.png"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  const std::string a = assets().string();
  // The three messages come in a fixed order, and the PNG names are listed by size. The folder
  // listing below is sorted as text instead, where "128x128.png" comes before "16x16.png".
  EXPECT_EQ(r.out, "\x1b[32micon has been generated successfully and written to " + a + "/app.ico\x1b[0m\n"
                   "\x1b[32micon has been generated successfully and written to " + a + "/app.icns\x1b[0m\n"
                   "\x1b[32micons have been generated successfully and written to " + a + "/icons: 16x16.png, "
                   "24x24.png, 32x32.png, 48x48.png, 64x64.png, 128x128.png, 256x256.png and 512x512.png\x1b[0m\n");
  // Comparing the whole listing also catches temporary or extra files left beside the icons.
  EXPECT_EQ(ListFolder(assets()), (std::vector<std::string>{"app.icns", "app.ico", "icons"}));
  EXPECT_EQ(ListFolder(assets() / "icons"),
            (std::vector<std::string>{"128x128.png", "16x16.png", "24x24.png", "256x256.png", "32x32.png", "48x48.png",
                                      "512x512.png", "64x64.png"}));
}

TEST_F(IconFromImageE2E, IcotoolListsTheFiveImagesOfTheIco) {
  if (!onPath("icotool")) GTEST_SKIP() << "icotool (icoutils) is not installed";
  ASSERT_EQ(run({"icon", "--from", "design/master.png"}).exitCode, 0);
  RunResult list = RunProgram("icotool", {"-l", (assets() / "app.ico").string()}, project_.path());
  EXPECT_EQ(list.exitCode, 0) << list.err;
  // icotool reports trouble on stderr, so an empty stderr is checked as well as the exit code.
  EXPECT_EQ(list.err, "");
  EXPECT_EQ(list.out,
            "--icon --index=1 --width=256 --height=256 --bit-depth=32 --palette-size=0\n"
            "--icon --index=2 --width=48 --height=48 --bit-depth=32 --palette-size=0\n"
            "--icon --index=3 --width=32 --height=32 --bit-depth=32 --palette-size=0\n"
            "--icon --index=4 --width=24 --height=24 --bit-depth=32 --palette-size=0\n"
            "--icon --index=5 --width=16 --height=16 --bit-depth=32 --palette-size=0\n");
}

TEST_F(IconFromImageE2E, PillowLoadsEveryIcnsMemberAtItsStatedSize) {
  const std::string python = pythonWithPillow(project_.path());
  if (python.empty()) GTEST_SKIP() << "no python3 with Pillow (python3-pil)";
  ASSERT_EQ(run({"icon", "--from", "design/master.png"}).exitCode, 0);
  // Each member opened afresh at its (width, height, scale), loaded, and its corner and centre read.
  const char* script = R"(import sys
from PIL import Image
path = sys.argv[1]
for size in sorted(Image.open(path).info["sizes"]):
    im = Image.open(path)
    im.size = size
    im.load()
    w, h = im.size
    print(size, w, h, im.mode, im.getpixel((0, 0))[3], im.getpixel((w // 2, h // 2)))
)";
  // With -c, Python puts "-c" in sys.argv[0], which makes the icon's path sys.argv[1] in the
  // script.
  RunResult r = RunProgram(python, {"-c", script, (assets() / "app.icns").string()}, project_.path());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::string want;
  // The three numbers are width, height and scale, and the loaded image must measure their
  // product: (16, 16, 2) loads as 32 by 32. The order is that of Python's sorted tuples.
  for (const char* size : {"(16, 16, 1) 16 16", "(16, 16, 2) 32 32", "(32, 32, 1) 32 32", "(32, 32, 2) 64 64",
                           "(64, 64, 1) 64 64", "(128, 128, 1) 128 128", "(128, 128, 2) 256 256",
                           "(256, 256, 1) 256 256", "(256, 256, 2) 512 512", "(512, 512, 1) 512 512",
                           "(512, 512, 2) 1024 1024"})
    want += std::string(size) + " RGBA 0 (200, 60, 30, 255)\n";
  EXPECT_EQ(r.out, want);
}

TEST_F(IconFromImageE2E, Icns2pngReadsTheLargeMembersAndIdentifyEveryLinuxIcon) {
  ASSERT_EQ(run({"icon", "--from", "design/master.png"}).exitCode, 0);
  if (onPath("icns2png")) {
    // libicns decodes ic08 to ic10 only; it says so for the other members on stderr.
    fs::path extracted = project_ / "extracted";
    fs::create_directory(extracted);
    RunResult x = RunProgram("icns2png", {"-x", "-o", extracted.string(), (assets() / "app.icns").string()}, project_.path());
    EXPECT_EQ(x.exitCode, 0) << x.out << x.err;
    EXPECT_THAT(x.out, HasSubstr("Extracted 3 images"));
    // Text order again puts 1024 before 256 and 512, while the identify call below names the files
    // by rising size.
    EXPECT_EQ(ListFolder(extracted),
              (std::vector<std::string>{"app_1024x1024x32.png", "app_256x256x32.png", "app_512x512x32.png"}));
    if (onPath("identify")) {
      RunResult id = RunProgram("identify", {"-format", "%m %wx%h %[channels]\n", (extracted / "app_256x256x32.png").string(),
                                             (extracted / "app_512x512x32.png").string(),
                                             (extracted / "app_1024x1024x32.png").string()},
                                project_.path());
      // The "a" of srgba shows that the alpha channel is still there.
      EXPECT_EQ(id.out, "PNG 256x256 srgba\nPNG 512x512 srgba\nPNG 1024x1024 srgba\n") << id.err;
    }
  } else {
    std::cout << "icns2png (icnsutils) is not installed: its check is left out\n";
  }
  // The skip stands after the icns2png part, so that part has already been checked when identify
  // is absent.
  if (!onPath("identify")) GTEST_SKIP() << "identify (ImageMagick) is not installed";
  std::vector<std::string> args = {"-format", "%m %wx%h %[channels]\n"};
  std::string want;
  for (uint32_t side : {16, 24, 32, 48, 64, 128, 256, 512}) {
    const std::string n = std::to_string(side);
    // Arguments and expected lines grow in the same loop, which keeps them in the same order for
    // the comparison.
    args.push_back((assets() / "icons" / (n + "x" + n + ".png")).string());
    want += "PNG " + n + "x" + n + " srgba\n";
  }
  RunResult id = RunProgram("identify", args, project_.path());
  EXPECT_EQ(id.exitCode, 0) << id.err;
  EXPECT_EQ(id.out, want);
}

TEST_F(IconFromImageE2E, OutputNamesTheFolderAndSourcesCannotBeGivenToo) {
  // With --from, --output names a folder that receives the full set, whereas in the folder form it
  // names the .ico file itself.
  RunResult r = run({"icon", "--from", "design/master.png", "--output", "build/brand"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(ListFolder(project_ / "build/brand"), (std::vector<std::string>{"app.icns", "app.ico", "icons"}));
  EXPECT_FALSE(fs::exists(assets()));

  RunResult both = run({"icon", "--from", "design/master.png", "--sources", "design"});
  EXPECT_EQ(both.exitCode, 1);
  EXPECT_THAT(both.out, HasSubstr("--from and --sources cannot be used together"));
  EXPECT_THAT(both.out, HasSubstr("Failed to generate application icon"));
  EXPECT_FALSE(fs::exists(assets()));

  // The file does not exist yet, so this run checks the report for an unreadable master; the same
  // path is then written at 512 pixels to check the size limit.
  RunResult small = run({"icon", "--from", "design/small.png"});
  EXPECT_EQ(small.exitCode, 1);
  EXPECT_THAT(small.out, HasSubstr("open " + (project_ / "design/small.png").string() + ": no such file or directory"));
  WriteFile(project_ / "design/small.png", vk::ico::sample::Rgba8Png(512, 512, vk::ico::sample::VariedPixel));
  small = run({"icon", "--from", "design/small.png"});
  EXPECT_EQ(small.exitCode, 1);
  EXPECT_THAT(small.out, HasSubstr("the image is 512x512 pixels, too small for the 1024x1024 icon"));
  EXPECT_FALSE(fs::exists(assets()));
}

// The example project keeps the icons its one image gives, and its configuration uses them.
TEST_F(ToolE2E, ExampleProjectsIconsAreWhatItsImageMakes) {
  const fs::path example = fs::path(VK_SOURCE_DIR) / "examples/hello-vorkantel";
  fs::create_directories(project_ / "design");
  fs::copy_file(example / "design/icon.png", project_ / "design/icon.png");
  const auto script = nlohmann::json::parse(ReadFile(example / "package.json"))["scripts"]["icon"].get<std::string>();
  // Ties the run below to the command the example documents: if the script in package.json
  // changes, this stops the test before the comparison can mislead.
  ASSERT_EQ(script, "vorkantel icon --from design/icon.png");
  RunResult r = run({"icon", "--from", "design/icon.png"});
  ASSERT_EQ(r.exitCode, 0) << r.out;

  std::vector<std::string> made = {"app.ico", "app.icns"};
  for (const std::string& name : ListFolder(project_ / "assets/icons")) made.push_back("icons/" + name);
  // Two container files and eight sized PNGs.
  EXPECT_EQ(made.size(), 10u);
  for (const std::string& name : made) {
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing whole binary files, which
    // EXPECT_EQ would do.
    EXPECT_TRUE(ReadFile(project_ / "assets" / name) == ReadFile(example / "assets" / name))
        << "examples/hello-vorkantel/assets/" << name << " differs from what npm run icon makes: run it again";
  }
  const auto bundle = nlohmann::json::parse(ReadFile(example / "vorkantel.conf.json"))["app"]["bundle"];
  EXPECT_EQ(bundle["Windows"]["icon"], "assets/app.ico");
  EXPECT_EQ(bundle["macOS"]["icon"], "assets/app.icns");
  EXPECT_EQ(bundle["Linux"]["icon"], "assets/icons/512x512.png");
}

TEST_F(IconE2E, FolderFormNamesWhatItReadsWhenAnImageOrTheFolderIsMissing) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string folder;  // empty: no hint expected
  };
  fs::remove(project_ / "design/icon_48x48.png");
  // This folder also lacks the other four images, yet its case expects no hint, because a file
  // that cannot be decoded is a different problem from a missing one.
  WriteFile(project_ / "broken/icon_16x16.png", "not an image");
  const std::vector<Case> cases = {
      {"missing image", {"icon", "--sources", "design"}, (project_ / "design").string()},
      {"missing folder", {"icon", "--sources", "nowhere"}, (project_ / "nowhere").string()},
      {"working directory", {"icon"}, project_.path().string()},
      {"undecodable image", {"icon", "--sources", "broken"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this a colour sequence could come before the hint, and the check that the output
    // starts with it would fail.
    env_ = {"NO_COLOR=1"};
    RunResult r = run(c.args);
    EXPECT_EQ(r.exitCode, 1);
    if (c.folder.empty()) {
      EXPECT_THAT(r.out, ::testing::Not(HasSubstr("--from")));
      continue;
    }
    // The line stands right above the failure report, which follows unchanged.
    const std::string hint = std::string(kHintHead) + c.folder +
                             "; to make every icon from one square PNG of at least 1024 pixels instead, use --from "
                             "<image.png>\n";
    // ASSERT is needed because the next line cuts the output at the hint's length, and substr
    // throws when the output is shorter than that.
    ASSERT_THAT(r.out, ::testing::StartsWith(hint));
    EXPECT_THAT(r.out.substr(hint.size()), ::testing::ContainsRegex("(cannot create icon without|error opening)"));
  }
}

TEST_F(IconE2E, HelpNamesTheFiveImagesAndTheOneImageForm) {
  RunResult r = run({"icon", "--help"});
  ASSERT_EQ(r.exitCode, 0);
  // The pattern " +" accepts any padding between the option and its text, so the column width of
  // the help may change freely.
  EXPECT_THAT(r.out, ::testing::ContainsRegex(
                         "      --from string +one square PNG of at least 1024x1024 pixels to make app.ico, app.icns and "
                         "icons/<size>x<size>.png from, in place of the five images icon_16x16.png, icon_24x24.png, "
                         "icon_32x32.png, icon_48x48.png and icon_256x256.png that are read from the --sources folder"));
  EXPECT_THAT(r.out, HasSubstr("with --from, the folder for every icon"));
}

}  // namespace
}  // namespace vk::testing
