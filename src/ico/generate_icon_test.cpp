/*
 * Runs GenerateIcon on temporary folders and checks the written bytes, the printed line,
 * permissions and leftovers. Each test writes the sample images, captures stdout around the call
 * and ends the capture before asserting on the status, so that a gtest report is not swallowed.
 * Successful output is compared with expectedIcon, which builds the icon in memory from the same
 * folder, so these tests cover reading and writing rather than the icon format. The failing cases
 * check the message, that nothing is printed and that existing files stay as they were.
 */
#include "ico/ico.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "ico/images_directory.h"
#include "ico/sample_images_testing.h"
#include "testing/host_files.h"
#include "testing/testing.h"

namespace vk::ico {
namespace {

namespace fs = std::filesystem;
using ::testing::StartsWith;
using vk::testing::CaptureStdout;
using vk::testing::TempDir;

// A failed build is reported here but still returns, as an empty string, so the caller's
// comparison fails too instead of reading the value of an error.
std::string expectedIcon(const fs::path& sources) {
  auto ico = CreateIcoFromDirectory(sources.string(), vk::testing::HostFiles());
  EXPECT_TRUE(ico) << ico.error().Message();
  Bytes bytes = ico ? ico->AsBytes() : Bytes{};
  return std::string(bytes.begin(), bytes.end());
}

TEST(GenerateIcon, WritesTheIconIntoNewFoldersAndSaysWhere) {
  TempDir tmp;
  fs::path sources = tmp / "src";
  sample::WriteIconImages(sources);
  // Other sizes and other files are ignored.
  sample::WriteBinary(sources / "icon_64x64.png", sample::Rgba8Png(64, 64, sample::VariedPixel));
  sample::WriteBinary(sources / "notes.txt", "not an image");
  fs::path output = tmp / "out" / "deeper" / "app.ico";

  CaptureStdout capture;
  auto status = GenerateIcon(sources.string(), output.string(), vk::testing::HostFiles());
  std::string printed = capture.Finish();
  ASSERT_TRUE(status) << status.error().Message();

  EXPECT_EQ(printed, "\x1b[32micon has been generated successfully and written to " + output.string() + "\x1b[0m\n");
  EXPECT_EQ(vk::testing::ReadFile(output), expectedIcon(sources));
  const unsigned mode = vk::testing::FileMode(tmp / "out" / "deeper");
  // Group and others must not be able to write to the new folder (022 clear), while the owner
  // needs read, write and search (0700 set); the remaining bits are left open.
  EXPECT_EQ(mode & 022, 0u);
  EXPECT_EQ(mode & 0700, 0700u);
  // A single entry also shows that no temporary file stays beside the icon.
  EXPECT_EQ(vk::testing::ListFolder(tmp / "out" / "deeper"), std::vector<std::string>{"app.ico"});
}

TEST(GenerateIcon, RelativePathsAndEmptySourceUseTheWorkingDirectory) {
  TempDir tmp;
  sample::WriteIconImages(tmp.path());
  vk::testing::ScopedCwd cwd(tmp.path());

  CaptureStdout capture;
  // The path normalises to assets/app.ico: "." drops out and "x/.." cancels, though no folder x
  // exists.
  auto status = GenerateIcon("", "assets/./x/../app.ico", vk::testing::HostFiles());
  std::string printed = capture.Finish();
  ASSERT_TRUE(status) << status.error().Message();
  // current_path() may spell the temporary folder differently from tmp.path(), for example with
  // links resolved, and the printed path follows the working directory.
  fs::path absolute = fs::current_path() / "assets" / "app.ico";
  EXPECT_THAT(printed, ::testing::HasSubstr("written to " + absolute.string() + "\x1b[0m"));
  EXPECT_EQ(vk::testing::ReadFile(tmp / "assets" / "app.ico"), expectedIcon(tmp.path()));
}

TEST(GenerateIcon, ReplacesAnExistingIconKeepingItsPermissions) {
  TempDir tmp;
  sample::WriteIconImages(tmp.path());
  fs::path output = tmp / "app.ico";
  vk::testing::WriteFile(output, "old icon");
  // Mode 0640 differs from the usual 0644 or 0600 of a new file, so putting a fresh file in place
  // without carrying the old mode over would be noticed.
  fs::permissions(output, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

  CaptureStdout capture;
  auto status = GenerateIcon(tmp.path().string(), output.string(), vk::testing::HostFiles());
  capture.Finish();
  ASSERT_TRUE(status) << status.error().Message();
  EXPECT_EQ(vk::testing::ReadFile(output), expectedIcon(tmp.path()));
  EXPECT_EQ(fs::status(output).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST(GenerateIcon, WritesThroughASymbolicLink) {
  TempDir tmp;
  sample::WriteIconImages(tmp / "src");
  vk::testing::WriteFile(tmp / "real" / "app.ico", "old icon");
  fs::create_directory(tmp / "assets");
  fs::create_symlink(tmp / "real" / "app.ico", tmp / "assets" / "app.ico");

  CaptureStdout capture;
  auto status = GenerateIcon((tmp / "src").string(), (tmp / "assets" / "app.ico").string(), vk::testing::HostFiles());
  capture.Finish();
  ASSERT_TRUE(status) << status.error().Message();
  // Renaming a new file onto the link's own path would turn the link into a plain file and leave
  // the real icon old, so both are checked.
  EXPECT_TRUE(fs::is_symlink(tmp / "assets" / "app.ico"));
  EXPECT_EQ(vk::testing::ReadFile(tmp / "real" / "app.ico"), expectedIcon(tmp / "src"));
}

// One way to break a complete image folder. The message is a function because the folder's path,
// which several texts quote, is known only once the loop has made its TempDir.
struct FailureCase {
  const char* name;
  std::function<void(const fs::path& sources)> spoil;
  std::function<std::string(const fs::path& sources)> message;
  bool prefixOnly = false;
};

TEST(GenerateIcon, BadSourcesFailWithTheirMessageAndLeaveTheOutputAlone) {
  std::vector<FailureCase> cases = {
      {"missing image", [](const fs::path& s) { fs::remove(s / "icon_24x24.png"); },
       [](const fs::path&) {
         return "cannot create icon without icon_24x24.png. Ensure the PNG image is provided and correctly named";
       }},
      {"folder in place of an image",
       [](const fs::path& s) {
         fs::remove(s / "icon_48x48.png");
         fs::create_directory(s / "icon_48x48.png");
       },
       [](const fs::path& s) { return "cannot create icon: " + (s / "icon_48x48.png").string() + " is a directory"; }},
      {"not square",
       [](const fs::path& s) {
         sample::WriteBinary(s / "icon_32x32.png", sample::Rgba8Png(32, 31, sample::VariedPixel));
       },
       [](const fs::path&) { return std::string("the icon image has size 32x31, must be square"); }},
      {"wrong size",
       [](const fs::path& s) {
         // 48x48 is square, so this image passes the square check and is refused for not matching
         // its name.
         sample::WriteBinary(s / "icon_32x32.png", sample::Rgba8Png(48, 48, sample::VariedPixel));
       },
       [](const fs::path& s) {
         return "the actual image size mismatches the filename, " + (s / "icon_32x32.png").string() + " must be 32x32";
       }},
      {"corrupt png",
       [](const fs::path& s) {
         std::string png = sample::Rgba8Png(16, 16, sample::VariedPixel);
         // Half the file keeps the PNG signature, so it is recognised as PNG and fails in
         // decoding, not as an unknown format.
         sample::WriteBinary(s / "icon_16x16.png", png.substr(0, png.size() / 2));
       },
       [](const fs::path& s) { return "cannot decode " + (s / "icon_16x16.png").string() + ": "; }, true},
      {"not an image",
       [](const fs::path& s) { sample::WriteBinary(s / "icon_256x256.png", "GIF89a"); },
       [](const fs::path& s) {
         return "cannot decode " + (s / "icon_256x256.png").string() + ": not a PNG or BMP image";
       }},
      {"source is a file",
       [](const fs::path& s) {
         fs::remove_all(s);
         vk::testing::WriteFile(s, "x");
       },
       [](const fs::path& s) { return "failed to collect images: " + s.string() + " is not a directory"; }},
      {"source is missing", [](const fs::path& s) { fs::remove_all(s); },
       [](const fs::path& s) {
         return "error opening " + s.string() + " : stat " + s.string() + ": no such file or directory";
       }},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    fs::path sources = tmp / "src";
    sample::WriteIconImages(sources);
    c.spoil(sources);
    // Lies outside sources, so the cases that remove the whole source folder do not touch it.
    fs::path kept = tmp / "kept" / "app.ico";
    vk::testing::WriteFile(kept, "previous icon");

    // Each fault is tried against an existing icon and against a path whose folder is missing.
    for (const fs::path& output : {kept, tmp / "new" / "app.ico"}) {
      CaptureStdout capture;
      auto status = GenerateIcon(sources.string(), output.string(), vk::testing::HostFiles());
      EXPECT_EQ(capture.Finish(), "");
      ASSERT_FALSE(status);
      if (c.prefixOnly) {
        EXPECT_THAT(status.error().Message(), StartsWith(c.message(sources)));
      } else {
        EXPECT_EQ(status.error().Message(), c.message(sources));
      }
    }
    EXPECT_EQ(vk::testing::ReadFile(kept), "previous icon");
    EXPECT_EQ(vk::testing::ListFolder(tmp / "kept"), std::vector<std::string>{"app.ico"});
    // Checks the file alone; whether the folder "new" was made is left open.
    EXPECT_FALSE(fs::exists(tmp / "new" / "app.ico"));
  }
}

TEST(GenerateIcon, BadOutputPathsFailBeforeAnythingIsWritten) {
  TempDir tmp;
  sample::WriteIconImages(tmp / "src");
  vk::testing::WriteFile(tmp / "file.txt", "keep me");
  fs::create_directory(tmp / "app.ico");
  std::string sources = (tmp / "src").string();
  std::string file = (tmp / "file.txt").string();

  // In the first row the parent exists but is a file; in the second the parent is missing and
  // creating it fails at file.txt; in the third the output itself is a folder.
  struct Case {
    fs::path output;
    std::string message;
  } cases[] = {
      {tmp / "file.txt" / "app.ico", "the icon output path is invalid: " + file + " is not a directory"},
      {tmp / "file.txt" / "sub" / "app.ico",
       "error creating directory " + file + "/sub : mkdir " + file + ": not a directory"},
      {tmp / "app.ico", "cannot write " + (tmp / "app.ico").string() + ": is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    CaptureStdout capture;
    auto status = GenerateIcon(sources, c.output.string(), vk::testing::HostFiles());
    EXPECT_EQ(capture.Finish(), "");
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().Message(), c.message);
  }
  EXPECT_EQ(vk::testing::ReadFile(tmp / "file.txt"), "keep me");
  EXPECT_TRUE(fs::is_empty(tmp / "app.ico"));
  // The extra parentheses keep the commas of the list from splitting the macro's arguments.
  EXPECT_EQ(vk::testing::ListFolder(tmp.path()), (std::vector<std::string>{"app.ico", "file.txt", "src"}));
}

}  // namespace
}  // namespace vk::ico
