/*
 * Builds small archives with MakeZip in a fresh temporary folder, runs ExtractZip on them, and
 * checks both the returned error text and what is left on disk. The hostile archives place a
 * harmless entry before the bad one, so a test can tell a refusal made before any writing from one
 * that stops half-way. Targets sit one level below the temporary folder, which leaves room to
 * notice a file that escapes. Expected messages are compared in full where possible, so a change
 * of wording in the extractor has to be made here too.
 */
#include "os/zip_extract.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testing/host_testing.h"
#include "testing/testing.h"
#include "testing/zip_testing.h"
#include "util/text.h"

namespace vk {
namespace {

namespace fs = std::filesystem;
using testing::CurrentUmask;
using testing::FileMode;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;
using testing::ErrorText;
using testing::MakeZip;
using testing::ZipEntry;

// One archive covers the recorded modes, a folder entry, files whose parent folders have no entry
// of their own, a link entry and a rooted name. Entries given without a mode show what libzip
// records by default.
TEST(ExtractZipTest, ExtractsEntriesWithTheirRecordedPermissionBits) {
  TempDir tmp;
  const std::vector<ZipEntry> entries = {
      {"docs/", "", true},
      {"docs/readme.md", "# hi\n"},
      {"nested/without/dir/entries.txt", "deep"},
      {"bin/tool", "#!/bin/sh\n", false, S_IFREG | 04755},
      {"bin/link", "tool", false, S_IFLNK | 0777},
      {"bin/private", "secret", false, S_IFREG | 0600},
      {"locked/", "", true, S_IFDIR | 0555},
      {"locked/inside.txt", "x", false, S_IFREG | 0444},
      {"/rooted.txt", "inside"},
  };
  MakeZip(tmp / "a.zip", entries);
  // The file already in place is longer than the entry's 4 bytes, so a write that did not truncate
  // would leave a tail behind "deep".
  WriteFile(tmp / "out/nested/without/dir/entries.txt", "old longer content");

  // The second ExtractZip call is evaluated only when the assertion fails, to obtain the error
  // text for the message.
  ASSERT_TRUE(ExtractZip(tmp / "a.zip", tmp / "out")) << ErrorText(ExtractZip(tmp / "a.zip", tmp / "out"));
  EXPECT_TRUE(fs::is_directory(tmp / "out/docs"));
  EXPECT_EQ(ReadFile(tmp / "out/docs/readme.md"), "# hi\n");
  EXPECT_EQ(ReadFile(tmp / "out/nested/without/dir/entries.txt"), "deep");
  // Only the rwx bits that the archive records (libzip records 0666 and 0777 unless told
  // otherwise), under the process's mask; a link's text is a plain file.
  const unsigned mask = CurrentUmask();
  // The recorded 04755 loses its setuid bit and becomes 0755; a umask of 022 leaves that as it is,
  // while 077 would give 0700.
  EXPECT_EQ(FileMode(tmp / "out/bin/tool"), 0755u & ~mask);
  EXPECT_EQ(FileMode(tmp / "out/bin/private"), 0600u & ~mask);
  // The folder has no write bit, yet an entry below it follows in the archive. Without root rights
  // inside.txt can only be created if the folder gets its final bits after its contents.
  EXPECT_EQ(FileMode(tmp / "out/locked"), 0555u & ~mask);
  EXPECT_EQ(FileMode(tmp / "out/locked/inside.txt"), 0444u & ~mask);
  EXPECT_EQ(FileMode(tmp / "out/docs"), 0777u & ~mask);
  EXPECT_EQ(FileMode(tmp / "out/docs/readme.md"), 0666u & ~mask);
  // The link entry records 0777, but as a plain file it gets the default 0644, not the link's own
  // bits.
  EXPECT_EQ(FileMode(tmp / "out/bin/link"), 0644u & ~mask);
  EXPECT_FALSE(fs::is_symlink(tmp / "out/bin/link"));
  EXPECT_EQ(ReadFile(tmp / "out/bin/link"), "tool");
  // The leading slash of "/rooted.txt" is dropped, so the entry lands in the target and not at the
  // root of the file system.
  EXPECT_EQ(ReadFile(tmp / "out/rooted.txt"), "inside");
}

TEST(ExtractZipTest, RefusesEntriesOutsideTheTarget) {
  // Each name ends up above the target by a different route: "a/../../evil.txt" goes one folder
  // down and two up, and ".." is the parent itself.
  for (const std::string bad : {"../evil.txt", "a/../../evil.txt", "..", "a/b/../../../evil.txt"}) {
    TempDir tmp;
    // The bad entry stands between two good ones: first.txt must survive and after.txt must never
    // be reached.
    MakeZip(tmp / "slip.zip", {{"first.txt", "1"}, {bad, "pwned"}, {"after.txt", "2"}});
    Status st = ExtractZip(tmp / "slip.zip", tmp / "out");
    ASSERT_FALSE(st) << bad;
    EXPECT_THAT(st.error().Message(), ::testing::HasSubstr(Quote(bad)));
    EXPECT_EQ(ReadFile(tmp / "out/first.txt"), "1");
    EXPECT_FALSE(fs::exists(tmp / "evil.txt")) << bad;
    EXPECT_FALSE(fs::exists(tmp / "out/after.txt")) << bad;
  }
  // A relative target directory is checked the same way.
  TempDir tmp;
  // With the working directory moved into the temporary folder, "out" is a relative target and
  // "../evil.txt" would land beside it.
  testing::ScopedCwd cwd(tmp.path());
  MakeZip(tmp / "slip.zip", {{"ok/file", "1"}, {"../evil.txt", "pwned"}});
  EXPECT_FALSE(ExtractZip("slip.zip", "out"));
  EXPECT_EQ(ReadFile(tmp / "out/ok/file"), "1");
  EXPECT_FALSE(fs::exists(tmp / "evil.txt"));
}

TEST(ExtractZipTest, ColonsAreRefusedOnlyWhereTheyNameADriveOrAStream) {
  // The same archive is extracted under both host settings, as a colon is an ordinary file name
  // character on Linux but separates a drive or a stream on Windows.
  for (const std::string host : {"linux", "windows"}) {
    HostOverride over(host);
    TempDir tmp;
    MakeZip(tmp / "c.zip", {{"a.txt", "1"}, {"docs/app.md:hidden", "2"}});
    Status st = ExtractZip(tmp / "c.zip", tmp / "out");
    if (host == "windows") {
      EXPECT_EQ(ErrorText(st),
                "zip entry \"docs/app.md:hidden\" names a drive or a file stream, which cannot be extracted on Windows");
      // The missing docs folder shows that the name is refused before its parent folders are
      // created.
      EXPECT_FALSE(fs::exists(tmp / "out/docs"));
    } else {
      ASSERT_TRUE(st) << ErrorText(st);
      EXPECT_EQ(ReadFile(tmp / "out/docs/app.md:hidden"), "2");
    }
    EXPECT_EQ(ReadFile(tmp / "out/a.txt"), "1");
  }
}

TEST(ExtractZipTest, ReportsArchivesThatCannotBeRead) {
  TempDir tmp;
  EXPECT_EQ(ErrorText(ExtractZip(tmp / "missing.zip", tmp / "out")),
            "open " + (tmp / "missing.zip").string() + ": no such file or directory");
  WriteFile(tmp / "junk.zip", "this is not a zip archive at all");
  EXPECT_EQ(ErrorText(ExtractZip(tmp / "junk.zip", tmp / "out")),
            "open " + (tmp / "junk.zip").string() + ": not a valid zip file");
}

TEST(ExtractZipTest, EntriesBeyondTheLimitsAreNotUnpacked) {
  TempDir tmp;
  // The sizes are 100 and 5000 bytes, 5100 together; the limits below sit exactly on these numbers
  // or one below them.
  MakeZip(tmp / "a.zip", {{"small.txt", std::string(100, 's')}, {"big.bin", std::string(5000, 'b')}});
  // The compressed size depends on the compression library, so it is read from the archive instead
  // of being written down here.
  uint64_t bigCompressed = 0;
  {
    int error = 0;
    zip_t* z = zip_open((tmp / "a.zip").c_str(), ZIP_RDONLY, &error);
    ASSERT_NE(z, nullptr);
    zip_stat_t st;
    ASSERT_EQ(zip_stat(z, "big.bin", 0, &st), 0);
    bigCompressed = st.comp_size;
    zip_discard(z);
  }
  // This needs big.bin to take fewer than 25 bytes compressed, which puts its ratio above 200 and
  // lets the ratio cases fail as expected.
  ASSERT_LT(bigCompressed * 200, 5000u) << "the test needs a compressed entry";
  struct Case {
    ZipLimits limits;
    std::string want;  // "" when everything is unpacked
  };
  // Limits are inclusive: 5000 passes and 4999 fails. A total of 5099 leaves 4999 after small.txt,
  // one byte too few for big.bin. When both size limits are broken, the one for a single entry is
  // reported. The last ratio is the quotient rounded down plus one, so with 20 compressed bytes it
  // would be 251, allowing 5020.
  const Case cases[] = {
      {{}, ""},
      {{.MaxEntrySize = 5000}, ""},
      {{.MaxEntrySize = 4999}, "zip entry \"big.bin\" is larger than the limit for one entry of 4999 bytes"},
      {{.MaxTotalSize = 5100}, ""},
      {{.MaxTotalSize = 5099},
       "zip entry \"big.bin\" is larger than what is left of the limit for the archive of 5099 bytes"},
      {{.MaxEntrySize = 10, .MaxTotalSize = 50},
       "zip entry \"small.txt\" is larger than the limit for one entry of 10 bytes"},
      {{.MaxEntries = 2}, ""},
      {{.MaxEntries = 1}, "zip archive " + (tmp / "a.zip").string() + " has 2 entries, more than the limit of 1"},
      // The 5000 equal bytes compress far better than 200:1; the ratio counts above its size only.
      {{.RatioFrom = 5000, .MaxRatio = 200}, ""},
      {{.RatioFrom = 4999, .MaxRatio = 200},
       "zip entry \"big.bin\" expands " + std::to_string(bigCompressed) +
           " bytes to 5000, more than the limit of 200 times for an entry over 4999 bytes"},
      {{.RatioFrom = 4999, .MaxRatio = 5000 / bigCompressed + 1}, ""},
  };
  for (const Case& c : cases) {
    // Files left by an earlier case that succeeded would otherwise spoil the existence checks.
    fs::remove_all(tmp / "out");
    Status st = ExtractZip(tmp / "a.zip", tmp / "out", c.limits);
    EXPECT_EQ(ErrorText(st), c.want.empty() ? "<ok>" : c.want);
    // An archive over a limit is judged before anything is written: not even the small entry
    // before the big one is unpacked.
    EXPECT_EQ(fs::exists(tmp / "out/big.bin"), c.want.empty()) << c.want;
    EXPECT_EQ(fs::exists(tmp / "out/small.txt"), c.want.empty()) << c.want;
  }
}

TEST(ExtractZipTest, LinksKeptAsLinksStayInsideAndAreNeverWrittenThrough) {
  TempDir tmp;
  const unsigned link = S_IFLNK | 0777;
  // The links form a chain: "up" climbs from Versions/A to A.framework/lib, which goes through
  // Current to Versions/A/lib. Climbing is accepted here because it ends inside the target.
  MakeZip(tmp / "app.zip", {
                               {"A.framework/Versions/A/lib", "code"},
                               {"A.framework/Versions/Current", "A", false, link},
                               {"A.framework/lib", "Versions/Current/lib", false, link},
                               {"A.framework/Versions/A/up", "../../lib", false, link},
                           });
  ASSERT_EQ(ErrorText(ExtractZip(tmp / "app.zip", tmp / "out", {}, ZipLinks::AsLinks)), "<ok>");
  EXPECT_EQ(fs::read_symlink(tmp / "out/A.framework/Versions/Current"), "A");
  EXPECT_EQ(fs::read_symlink(tmp / "out/A.framework/lib"), "Versions/Current/lib");
  EXPECT_EQ(ReadFile(tmp / "out/A.framework/lib"), "code");
  EXPECT_EQ(ReadFile(tmp / "out/A.framework/Versions/A/up"), "code");

  // The victim lies beside the target folder, where the escaping links below would reach it.
  WriteFile(tmp / "victim", "precious");
  struct Case {
    std::vector<ZipEntry> entries;
    std::string want;
  };
  const fs::path out = tmp / "hostile";
  // The first five cases are refused for the link's text: absolute, climbing too far, climbing
  // after a name, naming the target's parent, or empty. In the last two the link itself is
  // acceptable, since "l" points at a folder inside, but a later file or folder entry would pass
  // through it.
  const Case cases[] = {
      {{{"abs", (tmp / "victim").string(), false, link}}, "zip entry \"abs\" links outside " + out.string()},
      {{{"d/up", "../../victim", false, link}}, "zip entry \"d/up\" links outside " + out.string()},
      {{{"d/mid", "x/../../../victim", false, link}}, "zip entry \"d/mid\" links outside " + out.string()},
      {{{"s", "..", false, link}}, "zip entry \"s\" links outside " + out.string()},
      {{{"d/e", "", false, link}}, "zip entry \"d/e\" links outside " + out.string()},
      {{{"sub/", "", true}, {"l", "sub", false, link}, {"l/file", "x"}},
       "zip entry \"l/file\" would be extracted through the link " + (out / "l").string()},
      {{{"sub/", "", true}, {"l", "sub", false, link}, {"l/deeper/", "", true}},
       "zip entry \"l/deeper/\" would be extracted through the link " + (out / "l").string()},
  };
  for (const Case& c : cases) {
    fs::remove_all(out);
    MakeZip(tmp / "hostile.zip", c.entries);
    EXPECT_EQ(ErrorText(ExtractZip(tmp / "hostile.zip", out, {}, ZipLinks::AsLinks)), c.want);
  }
  EXPECT_EQ(ReadFile(tmp / "victim"), "precious");
  EXPECT_FALSE(fs::exists(tmp / "file"));
}

}  // namespace
}  // namespace vk
