/*
 * Runs the file operations on real files in temporary folders and compares contents, permission
 * bits, link texts and exact error messages. The tree copy tests share a fixture that builds a
 * source tree and checks the copy, each test adding its own destination or source variation. The
 * zip tests first build an archive with libzip and then extract it. Inside vk, testing:: means the
 * project's own helpers, so the names of GoogleTest and GoogleMock are written with a leading
 * ::testing.
 */
#include "os/files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <random>

#include "util/text.h"
#include "testing/testing.h"

namespace vk {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// lstat shows a link's own bits instead of its target's. The mask 07777 keeps the setuid, setgid
// and sticky bits, so a comparison fails if one is set unexpectedly.
mode_t modeOf(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

// The umask can be read only by setting it, so it is set to 0 and put back at once. It belongs to
// the whole process, so no other thread should create files meanwhile.
mode_t currentUmask() {
  mode_t m = ::umask(0);
  ::umask(m);
  return m;
}

// Returns the stored text without resolving it, so it works for dangling links too.
std::string linkText(const fs::path& p) {
  std::error_code ec;
  auto t = fs::read_symlink(p, ec);
  EXPECT_FALSE(ec) << p << ": " << ec.message();
  return t.string();
}

// "<ok>" matches none of the expected messages, so a call that wrongly succeeds shows up as a
// readable mismatch.
std::string errorText(const Status& st) { return st ? std::string("<ok>") : st.error().Message(); }

TEST(FilesTest, ExistenceAndEmptinessTests) {
  TempDir tmp;
  WriteFile(tmp / "full/file", "x");
  // A folder holding just a dot file must count as not empty, since only "." and ".." are skipped.
  WriteFile(tmp / "hidden/.keep", "");
  fs::create_directory(tmp / "empty");
  // Link texts are resolved from the link's own folder, so "full/file" is found inside tmp.
  fs::create_symlink("full/file", tmp / "link");
  fs::create_symlink("nowhere", tmp / "dangling");
  fs::create_directory_symlink("full", tmp / "dirlink");

  EXPECT_TRUE(PathExists(tmp / "full/file"));
  EXPECT_TRUE(PathExists(tmp / "link"));
  EXPECT_FALSE(PathExists(tmp / "dangling"));
  EXPECT_FALSE(PathExists(tmp / "missing"));

  struct Case {
    const char* rel;
    bool want;
  };
  // Both functions must agree on each row. "dirlink" is true because they follow links, and
  // "full/file" is false because a plain file is no directory.
  const Case cases[] = {{"full", true},   {"hidden", true},  {"dirlink", true}, {"empty", false},
                        {"full/file", false}, {"missing", false}, {"dangling", false}};
  for (const auto& c : cases) {
    EXPECT_EQ(DirNotEmpty(tmp / c.rel), c.want) << c.rel;
    EXPECT_EQ(hasNonEmptyDir(tmp / c.rel), c.want) << c.rel;
  }
}

TEST(FilesTest, AbsolutePathJoinsTheWorkingDirectory) {
  TempDir tmp;
  testing::ScopedCwd cwd(tmp.path());
  // Read back instead of taken from tmp, because the system may report another spelling when the
  // temporary folder lies behind a link.
  const fs::path here = fs::current_path();
  EXPECT_EQ(AbsolutePath(""), here);
  EXPECT_EQ(AbsolutePath("a/b"), here / "a/b");
  EXPECT_EQ(AbsolutePath("./a/../b/"), here / "b");
  // An absolute path is returned as it is. fs::path compares element by element, so the test would
  // notice if ".." were cleaned away.
  EXPECT_EQ(AbsolutePath("/x/../y"), fs::path("/x/../y"));
}

TEST(FilesTest, RenameAndRemoveAreQuietOnMissingPaths) {
  TempDir tmp;
  EXPECT_TRUE(RenameFileOrDirectory(tmp / "missing", tmp / "other"));
  EXPECT_FALSE(fs::exists(tmp / "other"));
  EXPECT_TRUE(RemoveDirectory(tmp / "missing"));

  WriteFile(tmp / "a/file", "x");
  ASSERT_TRUE(RenameFileOrDirectory(tmp / "a", tmp / "b"));
  EXPECT_EQ(ReadFile(tmp / "b/file"), "x");
  // rename does not create the missing parent, and the message names both paths.
  EXPECT_EQ(errorText(RenameFileOrDirectory(tmp / "b", tmp / "no/such/c")),
            "rename " + (tmp / "b").string() + " " + (tmp / "no/such/c").string() + ": no such file or directory");
}

TEST(FilesTest, RemoveDirectoryRemovesTheTreeButNotLinkTargets) {
  TempDir tmp;
  WriteFile(tmp / "keep/precious", "p");
  WriteFile(tmp / "tree/a/b/c.txt", "c");
  WriteFile(tmp / "tree/top.txt", "t");
  fs::create_directories(tmp / "tree/empty/deeper");
  // Leads out of the tree; a removal that followed it would delete keep/precious.
  fs::create_directory_symlink(tmp / "keep", tmp / "tree/a/outside");
  fs::create_symlink("nowhere", tmp / "tree/dangling");

  // The streamed call runs only if the assertion fails, so its text comes from a second attempt.
  ASSERT_TRUE(RemoveDirectory(tmp / "tree")) << errorText(RemoveDirectory(tmp / "tree"));
  // symlink_status does not follow links, so a leftover dangling link would not pass as removed.
  EXPECT_FALSE(fs::exists(fs::symlink_status(tmp / "tree")));
  EXPECT_EQ(ReadFile(tmp / "keep/precious"), "p");

  // A link given as the tree is removed itself; what it points to stays.
  fs::create_directory_symlink(tmp / "keep", tmp / "alias");
  ASSERT_TRUE(RemoveDirectory(tmp / "alias"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(tmp / "alias")));
  EXPECT_EQ(ReadFile(tmp / "keep/precious"), "p");
}

TEST(FilesTest, ReplaceTextRewritesEveryOccurrence) {
  TempDir tmp;
  WriteFile(tmp / "f.plist", "<string>{{NAME}}</string><string>{{NAME}}{{NAME}}</string>");
  ::chmod((tmp / "f.plist").c_str(), 0640);
  ASSERT_TRUE(ReplaceText(tmp / "f.plist", "{{NAME}}", "App"));
  EXPECT_EQ(ReadFile(tmp / "f.plist"), "<string>App</string><string>AppApp</string>");
  // The bits survive because the file is rewritten in place.
  EXPECT_EQ(modeOf(tmp / "f.plist"), 0640u);
  EXPECT_EQ(errorText(ReplaceText(tmp / "missing", "a", "b")),
            "open " + (tmp / "missing").string() + ": no such file or directory");
}

TEST(FilesTest, CopyFileKeepsBytesAndPermissionBits) {
  TempDir tmp;
  // A fixed seed gives the same bytes in each run.
  std::mt19937 rng(7);
  // 3 MiB + 17 is 24 blocks of 131072 bytes and 17 more, so the read and write loop, where used,
  // also meets a short last block.
  std::string big(3 * 1024 * 1024 + 17, '\0');
  for (auto& ch : big) ch = static_cast<char>(rng());
  WriteFile(tmp / "src/big.bin", big);
  WriteFile(tmp / "src/run.sh", "#!/bin/sh\n");
  ::chmod((tmp / "src/run.sh").c_str(), 0750);
  WriteFile(tmp / "src/private", "k");
  ::chmod((tmp / "src/private").c_str(), 0600);
  fs::create_symlink("run.sh", tmp / "src/link");

  ASSERT_TRUE(CopyFile(tmp / "src/big.bin", tmp / "out/deep/big.bin"));
  EXPECT_EQ(ReadFile(tmp / "out/deep/big.bin"), big);
  ASSERT_TRUE(CopyFile(tmp / "src/run.sh", tmp / "out/run.sh"));
  EXPECT_EQ(modeOf(tmp / "out/run.sh"), 0750u);
  ASSERT_TRUE(CopyFile(tmp / "src/private", tmp / "out/private"));
  EXPECT_EQ(modeOf(tmp / "out/private"), 0600u);
  // A link as source is followed.
  ASSERT_TRUE(CopyFile(tmp / "src/link", tmp / "out/from-link"));
  EXPECT_EQ(ReadFile(tmp / "out/from-link"), "#!/bin/sh\n");
  EXPECT_FALSE(fs::is_symlink(tmp / "out/from-link"));

  // An existing longer file is truncated.
  WriteFile(tmp / "out/private", "much longer old content");
  ASSERT_TRUE(CopyFile(tmp / "src/private", tmp / "out/private"));
  EXPECT_EQ(ReadFile(tmp / "out/private"), "k");

  // Copying a file onto itself leaves it intact.
  ASSERT_TRUE(CopyFile(tmp / "src/run.sh", tmp / "src/../src/run.sh"));
  // The file would be empty if the destination were truncated before the device and inode were
  // compared.
  EXPECT_EQ(ReadFile(tmp / "src/run.sh"), "#!/bin/sh\n");

  // Pseudo-files that report no size still have their bytes copied.
  if (fs::exists("/proc/self/status")) {
    ASSERT_TRUE(CopyFile("/proc/self/status", tmp / "out/status"));
    // Only the start is compared, since other values in this file can change between two reads.
    EXPECT_TRUE(StartsWith(ReadFile(tmp / "out/status"), "Name:"));
  }

  EXPECT_EQ(errorText(CopyFile(tmp / "src/missing", tmp / "out/x")),
            "open " + (tmp / "src/missing").string() + ": no such file or directory");
}

// src: a tree with every kind of entry; dst: an older copy with changes and extras.
class TreeCopyTest : public ::testing::Test {
 protected:
  // Builds the source tree anew for each test, with a private file, a 0750 folder, an empty folder
  // and links that are relative, absolute, dangling or lead to a folder.
  void SetUp() override {
    WriteFile(tmp_ / "src/top.txt", "top");
    WriteFile(tmp_ / "src/bin/tool", "#!/bin/sh\n");
    ::chmod((tmp_ / "src/bin/tool").c_str(), 0755);
    WriteFile(tmp_ / "src/conf/secret.conf", "s");
    ::chmod((tmp_ / "src/conf/secret.conf").c_str(), 0600);
    ::chmod((tmp_ / "src/conf").c_str(), 0750);
    fs::create_directories(tmp_ / "src/empty");
    // Seen from src/bin, "../top.txt" is src/top.txt. The copy keeps the text, so in dst the link
    // leads to dst/top.txt.
    fs::create_symlink("../top.txt", tmp_ / "src/bin/relative");
    fs::create_symlink("does/not/exist", tmp_ / "src/dangling");
    // The target need not exist on the machine, as only the link text is compared.
    fs::create_symlink("/etc/hostname", tmp_ / "src/absolute");
    fs::create_directory_symlink("conf", tmp_ / "src/conf-link");
  }

  fs::path src() const { return tmp_ / "src"; }
  fs::path dst() const { return tmp_ / "dst"; }

  // Checks what must hold after each full copy. The bits of conf itself are left to the single
  // tests, because they depend on the umask and on how the folder was created.
  void expectCopied() {
    EXPECT_EQ(ReadFile(dst() / "top.txt"), "top");
    EXPECT_EQ(ReadFile(dst() / "bin/tool"), "#!/bin/sh\n");
    EXPECT_EQ(modeOf(dst() / "bin/tool"), 0755u);
    EXPECT_EQ(modeOf(dst() / "conf/secret.conf"), 0600u);
    // symlink_status makes sure that this is a real folder and not a link to one.
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(dst() / "empty")));
    EXPECT_EQ(linkText(dst() / "bin/relative"), "../top.txt");
    EXPECT_EQ(linkText(dst() / "dangling"), "does/not/exist");
    EXPECT_EQ(linkText(dst() / "absolute"), "/etc/hostname");
    EXPECT_EQ(linkText(dst() / "conf-link"), "conf");
  }

  TempDir tmp_;
};

TEST_F(TreeCopyTest, CopiesFilesModesAndLinksAsLinks) {
  ASSERT_TRUE(CopyDirectoryContents(src(), dst())) << errorText(CopyDirectoryContents(src(), dst()));
  expectCopied();
  // 0750 lets the owner fill the folder, so its bits come from mkdir and are cut by the umask:
  // 0022 leaves 0750, while 0077 leaves 0700.
  EXPECT_EQ(modeOf(dst() / "conf"), 0750u & ~currentUmask());
}

TEST_F(TreeCopyTest, CopiesOntoAnExistingTree) {
  // Longer than "top", so bytes left over from the old file would show.
  WriteFile(dst() / "top.txt", "old and longer");
  WriteFile(dst() / "extra.txt", "stays");
  // Puts a plain file where the source has a link, so the copy has to remove it before calling
  // symlink.
  WriteFile(dst() / "dangling", "a file where the link goes");
  fs::create_symlink("elsewhere", dst() / "absolute");
  // A link at a file's place is replaced, not written through.
  WriteFile(tmp_ / "outside.txt", "untouched");
  fs::create_directories(dst() / "bin");
  // The file copy must remove this link first; opening it for writing would change outside.txt.
  fs::create_symlink(tmp_ / "outside.txt", dst() / "bin/tool");

  ASSERT_TRUE(CopyDirectory(src(), dst())) << errorText(CopyDirectory(src(), dst()));
  expectCopied();
  EXPECT_EQ(ReadFile(dst() / "extra.txt"), "stays");
  EXPECT_EQ(ReadFile(tmp_ / "outside.txt"), "untouched");
  EXPECT_FALSE(fs::is_symlink(dst() / "bin/tool"));

  // Running it again over its own result changes nothing.
  ASSERT_TRUE(CopyDirectoryContents(src(), dst()));
  expectCopied();
}

TEST_F(TreeCopyTest, FileOntoDirectoryFails) {
  // The source has a plain file at this place. The copy must stop with an error that names both
  // paths and not remove the folder.
  fs::create_directories(dst() / "top.txt/inner");
  EXPECT_EQ(errorText(CopyDirectoryContents(src(), dst())),
            "cannot copy file " + (src() / "top.txt").string() + ": destination " + (dst() / "top.txt").string() +
                " is a directory");
}

TEST_F(TreeCopyTest, SourceThatIsMissingOrAFile) {
  const fs::path missing = tmp_ / "missing";
  // The two calls fail at different points, hence the different words: this one at the walk's
  // lstat, the other at the stat of its directory test.
  EXPECT_EQ(errorText(CopyDirectory(missing, dst())), "lstat " + missing.string() + ": no such file or directory");
  // The destination is created before the source is examined, so it exists despite the error.
  EXPECT_TRUE(fs::is_directory(dst()));
  EXPECT_EQ(errorText(CopyDirectoryContents(missing, tmp_ / "d2")),
            "stat " + missing.string() + ": no such file or directory");

  const fs::path file = src() / "top.txt";
  // A single file is the root of the walk, which the copy skips, so the call succeeds and leaves
  // an empty folder.
  EXPECT_TRUE(CopyDirectory(file, tmp_ / "d3"));
  EXPECT_TRUE(fs::is_empty(tmp_ / "d3"));
  // The expected message shows the cleaned path, without "./" and the trailing slash.
  EXPECT_EQ(errorText(CopyDirectoryContents(src() / "./top.txt/", tmp_ / "d4")),
            "source is not a directory: " + file.string());
}

// Only the root link is followed; expectCopied still expects conf-link to arrive as a link.
TEST_F(TreeCopyTest, SourceGivenThroughALinkIsCopied) {
  fs::create_directory_symlink(src(), tmp_ / "src-alias");
  ASSERT_TRUE(CopyDirectoryContents(tmp_ / "src-alias", dst()));
  expectCopied();
}

// With 0555 the copy cannot fill conf unless it first creates the folder with wider bits and
// narrows them afterwards. The last two calls give the write bit back, because an ordinary user
// cannot delete entries from a folder without it.
TEST_F(TreeCopyTest, ReadOnlyDirectoryKeepsItsBits) {
  ::chmod((src() / "conf").c_str(), 0555);
  ASSERT_TRUE(CopyDirectoryContents(src(), dst())) << errorText(CopyDirectoryContents(src(), dst()));
  EXPECT_EQ(ReadFile(dst() / "conf/secret.conf"), "s");
  // Compares the owner's bits alone, as the rest depend on the umask: 0555 & 0700 is 0500.
  EXPECT_EQ(modeOf(dst() / "conf") & 0700, 0500u);
  ::chmod((src() / "conf").c_str(), 0755);
  ::chmod((dst() / "conf").c_str(), 0755);
}

// Describes one entry for makeZip, which ignores data when dir is set.
struct ZipEntry {
  std::string name;
  std::string data;
  bool dir = false;
  mode_t unixMode = 0;  // stored in the external attributes when set
};

// Returns void because the ASSERT macros need it. A failed assertion therefore leaves this helper
// but does not end the calling test.
void makeZip(const fs::path& path, const std::vector<ZipEntry>& entries) {
  int err = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  ASSERT_NE(za, nullptr) << err;
  for (const auto& e : entries) {
    zip_int64_t idx;
    if (e.dir) {
      idx = zip_dir_add(za, e.name.c_str(), ZIP_FL_ENC_UTF_8);
    } else {
      // The last argument 0 leaves the buffer with the caller. libzip reads it at zip_close, so
      // entries must stay unchanged until then.
      zip_source_t* src = zip_source_buffer(za, e.data.data(), e.data.size(), 0);
      ASSERT_NE(src, nullptr);
      idx = zip_file_add(za, e.name.c_str(), src, ZIP_FL_ENC_UTF_8);
    }
    ASSERT_GE(idx, 0) << e.name << ": " << zip_strerror(za);
    // The Unix mode sits in the upper 16 bits of the external attributes, hence the shift. With 0
    // the attributes stay as libzip sets them.
    if (e.unixMode != 0)
      zip_file_set_external_attributes(za, static_cast<zip_uint64_t>(idx), 0, ZIP_OPSYS_UNIX,
                                       static_cast<zip_uint32_t>(e.unixMode) << 16);
  }
  // The archive is written to disk here, so errors in the entry data can still appear at this
  // point.
  ASSERT_EQ(zip_close(za), 0) << zip_strerror(za);
}

TEST(ExtractZipTest, ExtractsEntriesWithoutStoredModes) {
  TempDir tmp;
  // "nested/..." comes without folder entries, so its parents must be created. "bin/tool" and
  // "bin/link" carry a setuid mode and a link type, which extraction must ignore.
  const std::vector<ZipEntry> entries = {
      {"docs/", "", true},
      {"docs/readme.md", "# hi\n"},
      {"nested/without/dir/entries.txt", "deep"},
      {"bin/tool", "#!/bin/sh\n", false, S_IFREG | 04755},
      {"bin/link", "tool", false, S_IFLNK | 0777},
      {"/rooted.txt", "inside"},
  };
  makeZip(tmp / "a.zip", entries);
  // Longer than "deep", so the check fails unless the old file is truncated.
  WriteFile(tmp / "out/nested/without/dir/entries.txt", "old longer content");

  ASSERT_TRUE(ExtractZip(tmp / "a.zip", tmp / "out")) << errorText(ExtractZip(tmp / "a.zip", tmp / "out"));
  EXPECT_TRUE(fs::is_directory(tmp / "out/docs"));
  EXPECT_EQ(ReadFile(tmp / "out/docs/readme.md"), "# hi\n");
  EXPECT_EQ(ReadFile(tmp / "out/nested/without/dir/entries.txt"), "deep");
  // 0666 less the umask, not the stored 04755; with 0022 that is 0644.
  EXPECT_EQ(modeOf(tmp / "out/bin/tool"), 0666u & ~currentUmask());
  EXPECT_FALSE(fs::is_symlink(tmp / "out/bin/link"));
  EXPECT_EQ(ReadFile(tmp / "out/bin/link"), "tool");
  // The name is appended to the root as text, giving "out//rooted.txt", which cleans to
  // "out/rooted.txt".
  EXPECT_EQ(ReadFile(tmp / "out/rooted.txt"), "inside");
}

TEST(ExtractZipTest, RefusesEntriesOutsideTheTarget) {
  // Each name ends above the target once cleaned: "a/../../evil.txt" goes one level down and two
  // up, the last one two down and three up.
  for (const std::string bad : {"../evil.txt", "a/../../evil.txt", "..", "a/b/../../../evil.txt"}) {
    TempDir tmp;
    // Entries are handled in archive order, so first.txt must be written before the refusal and
    // after.txt must not be reached.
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
  // Both paths are relative here; the target is joined to the working directory before entries are
  // compared with it.
  EXPECT_FALSE(ExtractZip("slip.zip", "out"));
  EXPECT_EQ(ReadFile(tmp / "out/ok/file"), "1");
  EXPECT_FALSE(fs::exists(tmp / "evil.txt"));
}

TEST(ExtractZipTest, ReportsArchivesThatCannotBeRead) {
  TempDir tmp;
  // The archive is opened before libzip sees it, so the message has the platform's wording.
  EXPECT_EQ(errorText(ExtractZip(tmp / "missing.zip", tmp / "out")),
            "open " + (tmp / "missing.zip").string() + ": no such file or directory");
  // Plain text has no zip structure, which leads to the fixed "not a valid zip file" wording
  // instead of libzip's own text.
  WriteFile(tmp / "junk.zip", "this is not a zip archive at all");
  EXPECT_EQ(errorText(ExtractZip(tmp / "junk.zip", tmp / "out")),
            "open " + (tmp / "junk.zip").string() + ": not a valid zip file");
}

}  // namespace
}  // namespace vk
