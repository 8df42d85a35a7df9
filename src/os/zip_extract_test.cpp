#include "os/zip_extract.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testing/testing.h"
#include "util/text.h"

namespace vk {
namespace {

namespace fs = std::filesystem;
using testing::CurrentUmask;
using testing::FileMode;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

std::string errorText(const Status& st) { return st ? std::string("<ok>") : st.error().Message(); }

struct ZipEntry {
  std::string name;
  std::string data;
  bool dir = false;
  mode_t unixMode = 0;  // stored in the external attributes when set
};

void makeZip(const fs::path& path, const std::vector<ZipEntry>& entries) {
  int err = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  ASSERT_NE(za, nullptr) << err;
  for (const auto& e : entries) {
    zip_int64_t idx;
    if (e.dir) {
      idx = zip_dir_add(za, e.name.c_str(), ZIP_FL_ENC_UTF_8);
    } else {
      zip_source_t* src = zip_source_buffer(za, e.data.data(), e.data.size(), 0);
      ASSERT_NE(src, nullptr);
      idx = zip_file_add(za, e.name.c_str(), src, ZIP_FL_ENC_UTF_8);
    }
    ASSERT_GE(idx, 0) << e.name << ": " << zip_strerror(za);
    if (e.unixMode != 0)
      zip_file_set_external_attributes(za, static_cast<zip_uint64_t>(idx), 0, ZIP_OPSYS_UNIX,
                                       static_cast<zip_uint32_t>(e.unixMode) << 16);
  }
  ASSERT_EQ(zip_close(za), 0) << zip_strerror(za);
}

TEST(ExtractZipTest, ExtractsEntriesWithoutStoredModes) {
  TempDir tmp;
  const std::vector<ZipEntry> entries = {
      {"docs/", "", true},
      {"docs/readme.md", "# hi\n"},
      {"nested/without/dir/entries.txt", "deep"},
      {"bin/tool", "#!/bin/sh\n", false, S_IFREG | 04755},
      {"bin/link", "tool", false, S_IFLNK | 0777},
      {"/rooted.txt", "inside"},
  };
  makeZip(tmp / "a.zip", entries);
  WriteFile(tmp / "out/nested/without/dir/entries.txt", "old longer content");

  ASSERT_TRUE(ExtractZip(tmp / "a.zip", tmp / "out")) << errorText(ExtractZip(tmp / "a.zip", tmp / "out"));
  EXPECT_TRUE(fs::is_directory(tmp / "out/docs"));
  EXPECT_EQ(ReadFile(tmp / "out/docs/readme.md"), "# hi\n");
  EXPECT_EQ(ReadFile(tmp / "out/nested/without/dir/entries.txt"), "deep");
  EXPECT_EQ(FileMode(tmp / "out/bin/tool"), 0666u & ~CurrentUmask());
  EXPECT_FALSE(fs::is_symlink(tmp / "out/bin/link"));
  EXPECT_EQ(ReadFile(tmp / "out/bin/link"), "tool");
  EXPECT_EQ(ReadFile(tmp / "out/rooted.txt"), "inside");
}

TEST(ExtractZipTest, RefusesEntriesOutsideTheTarget) {
  for (const std::string bad : {"../evil.txt", "a/../../evil.txt", "..", "a/b/../../../evil.txt"}) {
    TempDir tmp;
    makeZip(tmp / "slip.zip", {{"first.txt", "1"}, {bad, "pwned"}, {"after.txt", "2"}});
    Status st = ExtractZip(tmp / "slip.zip", tmp / "out");
    ASSERT_FALSE(st) << bad;
    EXPECT_THAT(st.error().Message(), ::testing::HasSubstr(Quote(bad)));
    EXPECT_EQ(ReadFile(tmp / "out/first.txt"), "1");
    EXPECT_FALSE(fs::exists(tmp / "evil.txt")) << bad;
    EXPECT_FALSE(fs::exists(tmp / "out/after.txt")) << bad;
  }
  // A relative target directory is checked the same way.
  TempDir tmp;
  testing::ScopedCwd cwd(tmp.path());
  makeZip(tmp / "slip.zip", {{"ok/file", "1"}, {"../evil.txt", "pwned"}});
  EXPECT_FALSE(ExtractZip("slip.zip", "out"));
  EXPECT_EQ(ReadFile(tmp / "out/ok/file"), "1");
  EXPECT_FALSE(fs::exists(tmp / "evil.txt"));
}

TEST(ExtractZipTest, ReportsArchivesThatCannotBeRead) {
  TempDir tmp;
  EXPECT_EQ(errorText(ExtractZip(tmp / "missing.zip", tmp / "out")),
            "open " + (tmp / "missing.zip").string() + ": no such file or directory");
  WriteFile(tmp / "junk.zip", "this is not a zip archive at all");
  EXPECT_EQ(errorText(ExtractZip(tmp / "junk.zip", tmp / "out")),
            "open " + (tmp / "junk.zip").string() + ": not a valid zip file");
}

}  // namespace
}  // namespace vk
