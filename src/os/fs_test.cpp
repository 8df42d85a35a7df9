/*
 * Exercises the file-system helpers on real files, links, pipes and folders, then compares both
 * the returned Status or Result and what is left on disk. Scenes are built in temporary folders,
 * by the test itself or by a fixture's SetUp, and the helper runs after that, so later checks in a
 * test depend on the earlier steps. The recurring question is whether a call follows a symbolic
 * link or treats it as an entry of its own. Error texts are compared word for word, so the verb,
 * the path shown and the reason are part of the contract.
 */
#include "os/fs.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <random>

#include "testing/testing.h"
#include "util/text.h"

namespace vk {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;
using testing::ErrorText;

using testing::CurrentUmask;
using testing::FileMode;

// Returns the target text as stored in the link, not resolved, so a relative link can be compared
// literally. A path that cannot be read as a link is recorded as a test failure, not thrown, and
// gives "".
std::string linkText(const fs::path& p) {
  std::error_code ec;
  auto t = fs::read_symlink(p, ec);
  EXPECT_FALSE(ec) << p << ": " << ec.message();
  return t.string();
}


TEST(FsTest, ExistenceAndEmptinessTests) {
  TempDir tmp;
  WriteFile(tmp / "full/file", "x");
  WriteFile(tmp / "hidden/.keep", "");
  fs::create_directory(tmp / "empty");
  // A relative target is resolved from the folder that holds the link, so this reaches
  // tmp/full/file whatever the working directory is.
  fs::create_symlink("full/file", tmp / "link");
  fs::create_symlink("nowhere", tmp / "dangling");
  fs::create_directory_symlink("full", tmp / "dirlink");

  EXPECT_TRUE(PathExists(tmp / "full/file"));
  EXPECT_TRUE(PathExists(tmp / "link"));
  // The link itself is there, but the check follows it and finds no target, so it counts as
  // absent.
  EXPECT_FALSE(PathExists(tmp / "dangling"));
  EXPECT_FALSE(PathExists(tmp / "missing"));

  struct Case {
    const char* rel;
    bool want;
  };
  // A folder holding just a dot file counts as not empty, and a link to a folder is looked
  // through. Paths that are no folder, or lead nowhere, answer false, not with an error.
  const Case cases[] = {{"full", true},   {"hidden", true},  {"dirlink", true}, {"empty", false},
                        {"full/file", false}, {"missing", false}, {"dangling", false}};
  for (const auto& c : cases) {
    EXPECT_EQ(DirNotEmpty(tmp / c.rel), c.want) << c.rel;
  }
}

TEST(FsTest, IsSameOrInsideSeesThroughLinksAndSpellings) {
  TempDir tmp;
  fs::create_directories(tmp / "p/build/bin");
  fs::create_directories(tmp / "other");
  fs::create_directory_symlink(tmp / "p", tmp / "alias");
  struct Case {
    fs::path path;
    fs::path folder;
    bool want;
  };
  // Both arguments are compared after links and ".." are worked out, so tmp/alias/build lies
  // inside tmp/p. The path may have a tail that does not exist yet, as in bin/not/yet/made, but a
  // folder that is missing contains nothing here, not even a path that exists.
  const Case cases[] = {
      {tmp / "p/build/bin", tmp / "p", true},
      {tmp / "p", tmp / "p", true},
      {tmp / "p/build/bin/not/yet/made", tmp / "p/build", true},
      {tmp / "p/build/../build/bin", tmp / "p/build", true},
      {tmp / "p/build/bin", tmp / "alias", true},
      {tmp / "alias/build", tmp / "p", true},
      {tmp / "p", tmp / "p/build", false},
      {tmp / "other", tmp / "p", false},
      {tmp / "p/build", tmp / "missing", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsSameOrInside(c.path, c.folder), c.want) << c.path << " in " << c.folder;
}

TEST(FsTest, AbsolutePathJoinsTheWorkingDirectory) {
  TempDir tmp;
  testing::ScopedCwd cwd(tmp.path());
  // Read back after the change of folder instead of using tmp.path(): the system reports the
  // working directory with links resolved, and the temporary folder may itself be reached through
  // one.
  const fs::path here = fs::current_path();
  EXPECT_EQ(AbsolutePath(""), here);
  EXPECT_EQ(AbsolutePath("a/b"), here / "a/b");
  // A relative path is joined and then tidied: "./a/../b/" loses the dot, the "a/.." pair and the
  // trailing slash, which would otherwise count as an extra empty element when paths are compared.
  EXPECT_EQ(AbsolutePath("./a/../b/"), here / "b");
  // An absolute path comes back as written, with its ".." still in it.
  EXPECT_EQ(AbsolutePath("/x/../y"), fs::path("/x/../y"));
}

TEST(FsTest, RealPathAndResolveLinksSeeThroughLinks) {
  TempDir tmp;
  fs::create_directories(tmp / "real/sub");
  fs::create_directory_symlink("real", tmp / "link");
  fs::create_symlink("real/sub", tmp / "sublink");
  // The expected paths must start from the canonical form of the temporary folder, or the
  // comparison would fail wherever that folder lies behind a link.
  const fs::path real = fs::canonical(tmp.path()) / "real";
  struct Case {
    const char* rel;
    std::string realPath;  // "" when it fails
    std::string resolved;
  };
  // In "link/../link/sub/." the first link leads to tmp/real, ".." goes back to tmp, and the
  // second link leads to tmp/real again, which leaves tmp/real/sub.
  const Case cases[] = {
      {"link", real.string(), real.string()},
      {"link/../link/sub/.", (real / "sub").string(), (real / "sub").string()},
      {"sublink", (real / "sub").string(), (real / "sub").string()},
      // A missing tail fails the one and is taken as written by the other.
      {"link/new/file", "", (real / "new/file").string()},
  };
  for (const Case& c : cases) {
    auto got = RealPath(tmp / c.rel);
    // A failure is turned into "", so one table can hold both outcomes.
    EXPECT_EQ(got ? got->string() : "", c.realPath) << c.rel;
    auto resolved = ResolveLinks(tmp / c.rel);
    EXPECT_EQ(resolved ? resolved->string() : "", c.resolved) << c.rel;
  }
  auto missing = RealPath(tmp / "link/new");
  ASSERT_FALSE(missing);
  // The message shows the path as the caller gave it, with "link" unresolved, while IsNotExist
  // lets callers recognise the case without reading the text.
  EXPECT_EQ(missing.error().Message(), "realpath " + (tmp / "link/new").string() + ": no such file or directory");
  EXPECT_TRUE(missing.error().IsNotExist());
}

TEST(FsTest, CreateNewNeverTakesOverAFile) {
  TempDir tmp;
  auto first = File::Open(tmp / "f", OpenMode::CreateNew, 0600);
  ASSERT_TRUE(first) << first.error().Message();
  // The arguments are the bytes, their count and the offset in the file.
  ASSERT_TRUE(first->WriteAt("one", 3, 0));
  ASSERT_TRUE(first->Close());
  // The requested mode is still cut by the process mask: 0600 stays 0600 under 022, but would
  // become 0400 under 0277.
  EXPECT_EQ(testing::FileMode(tmp / "f"), 0600u & ~testing::CurrentUmask());
  auto second = File::Open(tmp / "f", OpenMode::CreateNew);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().Message(), "open " + (tmp / "f").string() + ": file exists");
  EXPECT_EQ(second.error().SysCode(), EEXIST);
  // Not through a link either, not even a dangling one.
  fs::create_symlink("target", tmp / "dangling");
  EXPECT_FALSE(File::Open(tmp / "dangling", OpenMode::CreateNew));
  // The refused open must not have created the link's target as a side effect.
  EXPECT_FALSE(fs::exists(tmp / "target"));
  // Checked last, so it covers both refused opens: neither of them truncated the first file.
  EXPECT_EQ(testing::ReadFile(tmp / "f"), "one");
}

TEST(FsTest, RenameAndRemoveAreQuietOnMissingPaths) {
  TempDir tmp;
  // A missing source counts as success with nothing to do, and no destination is made up for it.
  EXPECT_TRUE(RenameFileOrDirectory(tmp / "missing", tmp / "other"));
  EXPECT_FALSE(fs::exists(tmp / "other"));
  EXPECT_TRUE(RemoveDirectory(tmp / "missing"));

  WriteFile(tmp / "a/file", "x");
  ASSERT_TRUE(RenameFileOrDirectory(tmp / "a", tmp / "b"));
  EXPECT_EQ(ReadFile(tmp / "b/file"), "x");
  // Here the source exists and the destination's parent is missing. The system reports the same
  // "no such file" reason for both situations, so the quiet case has to depend on the source
  // alone. The message names both paths.
  EXPECT_EQ(ErrorText(RenameFileOrDirectory(tmp / "b", tmp / "no/such/c")),
            "rename " + (tmp / "b").string() + " " + (tmp / "no/such/c").string() + ": no such file or directory");
}

TEST(FsTest, RemoveDirectoryRemovesTheTreeButNotLinkTargets) {
  TempDir tmp;
  WriteFile(tmp / "keep/precious", "p");
  WriteFile(tmp / "tree/a/b/c.txt", "c");
  WriteFile(tmp / "tree/top.txt", "t");
  fs::create_directories(tmp / "tree/empty/deeper");
  // If the removal went through this link, it would delete keep/precious, which is checked below.
  fs::create_directory_symlink(tmp / "keep", tmp / "tree/a/outside");
  fs::create_symlink("nowhere", tmp / "tree/dangling");

  // The second call runs just when the first has failed, to obtain an error text. It therefore
  // describes the tree as the first attempt left it.
  ASSERT_TRUE(RemoveDirectory(tmp / "tree")) << ErrorText(RemoveDirectory(tmp / "tree"));
  // symlink_status looks at the entry itself. A plain exists() would follow a leftover dangling
  // link and report it as gone.
  EXPECT_FALSE(fs::exists(fs::symlink_status(tmp / "tree")));
  EXPECT_EQ(ReadFile(tmp / "keep/precious"), "p");

  // A link given as the tree is removed itself; what it points to stays.
  fs::create_directory_symlink(tmp / "keep", tmp / "alias");
  ASSERT_TRUE(RemoveDirectory(tmp / "alias"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(tmp / "alias")));
  EXPECT_EQ(ReadFile(tmp / "keep/precious"), "p");
}

TEST(FsTest, ReplaceTextRewritesEveryOccurrence) {
  TempDir tmp;
  // Two placeholders stand side by side to show that the search goes on directly after a match.
  // The three replacements shrink the file by 15 bytes, 8 down to 3 for each, so old bytes left at
  // the end would show up in the comparison.
  WriteFile(tmp / "f.plist", "<string>{{NAME}}</string><string>{{NAME}}{{NAME}}</string>");
  fs::permissions(tmp / "f.plist", fs::perms(0640));
  ASSERT_TRUE(ReplaceText(tmp / "f.plist", "{{NAME}}", "App"));
  EXPECT_EQ(ReadFile(tmp / "f.plist"), "<string>App</string><string>AppApp</string>");
  // The rewrite must keep the file's mode, also if it is done by putting a new file in place.
  EXPECT_EQ(FileMode(tmp / "f.plist"), 0640u);
  EXPECT_EQ(ErrorText(ReplaceText(tmp / "missing", "a", "b")),
            "open " + (tmp / "missing").string() + ": no such file or directory");
}

TEST(FsTest, CopyFileKeepsBytesAndPermissionBits) {
  TempDir tmp;
  // The fixed seed gives the same bytes on each run, so a failure can be repeated.
  std::mt19937 rng(7);
  // Three MiB plus 17 bytes is no multiple of a usual buffer size, so a copy done in blocks has to
  // handle a short last block.
  std::string big(3 * 1024 * 1024 + 17, '\0');
  for (auto& ch : big) ch = static_cast<char>(rng());
  WriteFile(tmp / "src/big.bin", big);
  WriteFile(tmp / "src/run.sh", "#!/bin/sh\n");
  fs::permissions(tmp / "src/run.sh", fs::perms(0750));
  WriteFile(tmp / "src/private", "k");
  fs::permissions(tmp / "src/private", fs::perms(0600));
  fs::create_symlink("run.sh", tmp / "src/link");

  // The folders out and out/deep do not exist yet; the copy makes them.
  ASSERT_TRUE(CopyFile(tmp / "src/big.bin", tmp / "out/deep/big.bin"));
  EXPECT_EQ(ReadFile(tmp / "out/deep/big.bin"), big);
  ASSERT_TRUE(CopyFile(tmp / "src/run.sh", tmp / "out/run.sh"));
  // Compared without the process mask, unlike a newly opened file: under a mask of 077 a plain
  // create with 0750 would give 0700, so the copy has to set the bits itself.
  EXPECT_EQ(FileMode(tmp / "out/run.sh"), 0750u);
  ASSERT_TRUE(CopyFile(tmp / "src/private", tmp / "out/private"));
  EXPECT_EQ(FileMode(tmp / "out/private"), 0600u);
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
  // Opening the destination with truncation before noticing that both paths are one file would
  // leave it empty.
  EXPECT_EQ(ReadFile(tmp / "src/run.sh"), "#!/bin/sh\n");

  // Pseudo-files that report no size still have their bytes copied.
  if (fs::exists("/proc/self/status")) {
    ASSERT_TRUE(CopyFile("/proc/self/status", tmp / "out/status"));
    // The content differs from process to process, so just the fixed start is compared.
    EXPECT_TRUE(StartsWith(ReadFile(tmp / "out/status"), "Name:"));
  }

  EXPECT_EQ(ErrorText(CopyFile(tmp / "src/missing", tmp / "out/x")),
            "open " + (tmp / "src/missing").string() + ": no such file or directory");
}

TEST(FsTest, CopyFileReplacesALinkAtTheDestinationInsteadOfWritingThroughIt) {
  TempDir tmp;
  WriteFile(tmp / "src/new", "new content");
  WriteFile(tmp / "outside/victim", "precious");
  struct Case {
    std::string what;
    fs::path linkTarget;
  };
  // The last case is the harshest: truncating through the link would empty the source before it is
  // read.
  const Case cases[] = {
      {"a link to a file", tmp / "outside/victim"},
      {"a dangling link", tmp / "outside/not-there"},
      {"a link to the source itself", tmp / "src/new"},
  };
  for (const Case& c : cases) {
    // The previous case left a regular file here, and creating a link over an existing entry would
    // throw.
    fs::remove_all(tmp / "out");
    fs::create_directories(tmp / "out");
    fs::create_symlink(c.linkTarget, tmp / "out/file");
    ASSERT_TRUE(CopyFile(tmp / "src/new", tmp / "out/file")) << c.what;
    EXPECT_FALSE(fs::is_symlink(tmp / "out/file")) << c.what;
    EXPECT_EQ(ReadFile(tmp / "out/file"), "new content") << c.what;
  }
  // Checked once after the loop, since a write through a link in one of the cases would still be
  // visible now.
  EXPECT_EQ(ReadFile(tmp / "outside/victim"), "precious");
  EXPECT_FALSE(fs::exists(tmp / "outside/not-there"));
  EXPECT_EQ(ReadFile(tmp / "src/new"), "new content");
}

TEST(FsTest, MakeOwnDirReplacesALinkButKeepsAFolder) {
  TempDir tmp;
  WriteFile(tmp / "outside/victim", "precious");
  fs::create_directory_symlink(tmp / "outside", tmp / "out");
  ASSERT_TRUE(MakeOwnDir(tmp / "out"));
  // The status of the entry itself is asked for; a plain is_directory would also be true for the
  // old link.
  EXPECT_TRUE(fs::is_directory(fs::symlink_status(tmp / "out")));
  EXPECT_TRUE(fs::is_empty(tmp / "out"));
  EXPECT_EQ(ReadFile(tmp / "outside/victim"), "precious");
  WriteFile(tmp / "out/kept", "k");
  // A second call on a real folder succeeds and leaves its content alone, so it can be repeated.
  ASSERT_TRUE(MakeOwnDir(tmp / "out"));
  EXPECT_EQ(ReadFile(tmp / "out/kept"), "k");
}

// src: a tree with every kind of entry; dst: an older copy with changes and extras.
class TreeCopyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(tmp_ / "src/top.txt", "top");
    WriteFile(tmp_ / "src/bin/tool", "#!/bin/sh\n");
    fs::permissions(tmp_ / "src/bin/tool", fs::perms(0755));
    WriteFile(tmp_ / "src/conf/secret.conf", "s");
    fs::permissions(tmp_ / "src/conf/secret.conf", fs::perms(0600));
    fs::permissions(tmp_ / "src/conf", fs::perms(0750));
    fs::create_directories(tmp_ / "src/empty");
    // The target is counted from src/bin, so the same text leads to top.txt in the copy as well,
    // provided it is copied unchanged.
    fs::create_symlink("../top.txt", tmp_ / "src/bin/relative");
    fs::create_symlink("does/not/exist", tmp_ / "src/dangling");
    // Just the link's text is compared later, so the target need not exist on the machine.
    fs::create_symlink("/etc/hostname", tmp_ / "src/absolute");
    fs::create_directory_symlink("conf", tmp_ / "src/conf-link");
  }

  fs::path src() const { return tmp_ / "src"; }
  fs::path dst() const { return tmp_ / "dst"; }

  // Checks what the source tree must have produced and ignores extra entries, so it also serves
  // copies onto an older tree. File modes are compared exactly; the mode of the folder conf is
  // left to the tests that deal with it, since it can depend on the process mask.
  void expectCopied() {
    EXPECT_EQ(ReadFile(dst() / "top.txt"), "top");
    EXPECT_EQ(ReadFile(dst() / "bin/tool"), "#!/bin/sh\n");
    EXPECT_EQ(FileMode(dst() / "bin/tool"), 0755u);
    EXPECT_EQ(FileMode(dst() / "conf/secret.conf"), 0600u);
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(dst() / "empty")));
    EXPECT_EQ(linkText(dst() / "bin/relative"), "../top.txt");
    EXPECT_EQ(linkText(dst() / "dangling"), "does/not/exist");
    EXPECT_EQ(linkText(dst() / "absolute"), "/etc/hostname");
    EXPECT_EQ(linkText(dst() / "conf-link"), "conf");
  }

  // GoogleTest makes a new fixture object for each test, so the tree is built afresh and changes
  // made to the source stay within one test.
  TempDir tmp_;
};

TEST_F(TreeCopyTest, CopiesFilesModesAndLinksAsLinks) {
  ASSERT_TRUE(CopyDirectoryContents(src(), dst())) << ErrorText(CopyDirectoryContents(src(), dst()));
  expectCopied();
  // A new folder's bits pass through the process mask, whereas the file modes in expectCopied do
  // not: under 077 conf ends up as 0700.
  EXPECT_EQ(FileMode(dst() / "conf"), 0750u & ~CurrentUmask());
}

TEST_F(TreeCopyTest, CopiesOntoAnExistingTree) {
  // The old content is longer than "top", so a copy that did not truncate would leave "topand
  // longer"-like remains.
  WriteFile(dst() / "top.txt", "old and longer");
  WriteFile(dst() / "extra.txt", "stays");
  // The source has a link under this name, so a regular file has to make way for it.
  WriteFile(dst() / "dangling", "a file where the link goes");
  fs::create_symlink("elsewhere", dst() / "absolute");
  // A link at a file's place is replaced, not written through.
  WriteFile(tmp_ / "outside.txt", "untouched");
  fs::create_directories(dst() / "bin");
  fs::create_symlink(tmp_ / "outside.txt", dst() / "bin/tool");

  ASSERT_TRUE(CopyDirectory(src(), dst())) << ErrorText(CopyDirectory(src(), dst()));
  expectCopied();
  EXPECT_EQ(ReadFile(dst() / "extra.txt"), "stays");
  EXPECT_EQ(ReadFile(tmp_ / "outside.txt"), "untouched");
  EXPECT_FALSE(fs::is_symlink(dst() / "bin/tool"));

  // Running it again over its own result changes nothing.
  ASSERT_TRUE(CopyDirectoryContents(src(), dst()));
  expectCopied();
}

TEST_F(TreeCopyTest, LinksInTheDestinationAreReplacedNotFollowed) {
  WriteFile(tmp_ / "outside/conf/secret.conf", "theirs");
  WriteFile(tmp_ / "outside/top.txt", "theirs");
  // The destination root, a folder inside it and a file inside it are links out of it.
  fs::create_directory_symlink(tmp_ / "outside", dst());
  ASSERT_TRUE(CopyDirectoryContents(src(), dst())) << ErrorText(CopyDirectoryContents(src(), dst()));
  EXPECT_FALSE(fs::is_symlink(dst()));
  expectCopied();

  // Removes the copy from the first half, so that the second half starts from a real destination
  // folder with links inside it. It also uses the other entry point, so both are covered.
  fs::remove_all(dst());
  fs::create_directories(dst());
  fs::create_directory_symlink(tmp_ / "outside/conf", dst() / "conf");
  fs::create_symlink(tmp_ / "outside/top.txt", dst() / "top.txt");
  ASSERT_TRUE(CopyDirectory(src(), dst())) << ErrorText(CopyDirectory(src(), dst()));
  EXPECT_FALSE(fs::is_symlink(dst() / "conf"));
  EXPECT_FALSE(fs::is_symlink(dst() / "top.txt"));
  expectCopied();
  // These come after both halves, so they prove that neither copy wrote through a link.
  EXPECT_EQ(ReadFile(tmp_ / "outside/conf/secret.conf"), "theirs");
  EXPECT_EQ(ReadFile(tmp_ / "outside/top.txt"), "theirs");
}

TEST_F(TreeCopyTest, FileOntoDirectoryFails) {
  // This makes top.txt a folder with content. The copy reports it and does not clear the folder
  // away to make room for the file.
  fs::create_directories(dst() / "top.txt/inner");
  EXPECT_EQ(ErrorText(CopyDirectoryContents(src(), dst())),
            "cannot copy file " + (src() / "top.txt").string() + ": destination " + (dst() / "top.txt").string() +
                " is a directory");
}

TEST_F(TreeCopyTest, SourceThatIsMissingOrAFile) {
  const fs::path missing = tmp_ / "missing";
  // The two entry points differ on a bad source: this one reports lstat, the other stat.
  EXPECT_EQ(ErrorText(CopyDirectory(missing, dst())), "lstat " + missing.string() + ": no such file or directory");
  // The destination folder is made before the source is looked at, so it is there even after the
  // failure.
  EXPECT_TRUE(fs::is_directory(dst()));
  EXPECT_EQ(ErrorText(CopyDirectoryContents(missing, tmp_ / "d2")),
            "stat " + missing.string() + ": no such file or directory");

  const fs::path file = src() / "top.txt";
  // A source that is a plain file is no error for CopyDirectory: it succeeds and leaves an empty
  // destination folder. CopyDirectoryContents refuses the same file below.
  EXPECT_TRUE(CopyDirectory(file, tmp_ / "d3"));
  EXPECT_TRUE(fs::is_empty(tmp_ / "d3"));
  // The source path is tidied before it is shown: "src/./top.txt/" appears in the message as
  // src/top.txt.
  EXPECT_EQ(ErrorText(CopyDirectoryContents(src() / "./top.txt/", tmp_ / "d4")),
            "source is not a directory: " + file.string());
}

TEST_F(TreeCopyTest, SourceGivenThroughALinkIsCopied) {
  fs::create_directory_symlink(src(), tmp_ / "src-alias");
  ASSERT_TRUE(CopyDirectoryContents(tmp_ / "src-alias", dst()));
  expectCopied();
}

TEST_F(TreeCopyTest, ACopyIntoItsOwnSourceIsRefusedBeforeAnythingIsMade) {
  // The source as itself, through a link to it, and through a link to a folder above it.
  fs::create_directory_symlink(src(), tmp_ / "src-alias");
  // Since this link leads to the folder above src, src/up contains tmp/out as well as src itself.
  fs::create_directory_symlink(tmp_.path(), src() / "up");
  fs::create_directory_symlink("..", src() / "parent-alias");
  struct Case {
    fs::path from;
    fs::path to;
  };
  // Comparing the paths as text would miss several of these. For example, src/up is tmp, so it
  // contains tmp/out/deep/copy although "src/up" is no prefix of it. Most of the destinations do
  // not exist yet, so their missing tails have to be judged too.
  const Case cases[] = {
      {src(), src()},
      {src(), src() / "bin/copy"},
      {tmp_ / "src-alias", src() / "copy"},
      {src() / "up", tmp_ / "out/deep/copy"},
      {src() / "parent-alias", src() / "conf/copy"},
      {tmp_.path(), tmp_ / "src/new/copy"},
  };
  for (const Case& c : cases) {
    // Both functions must keep one signature, or this list of pointers would not compile.
    for (auto copy : {&CopyDirectory, &CopyDirectoryContents}) {
      // The message quotes both paths as given, not as resolved, so the caller recognises them.
      EXPECT_EQ(ErrorText(copy(c.from, c.to)),
                "source \"" + c.from.string() + "\" contains the destination \"" + c.to.string() + "\"")
          << c.from << " " << c.to;
    }
  }
  EXPECT_FALSE(fs::exists(src() / "bin/copy"));
  EXPECT_FALSE(fs::exists(src() / "copy"));
  // The absence of even the topmost missing folder shows that the check comes before the
  // destination's parents are created.
  EXPECT_FALSE(fs::exists(tmp_ / "out"));
  EXPECT_FALSE(fs::exists(src() / "conf/copy"));
  EXPECT_FALSE(fs::exists(src() / "new"));
  // A folder beside the source is not inside it.
  EXPECT_TRUE(CopyDirectoryContents(src() / "conf", tmp_ / "src-conf"));
}

TEST_F(TreeCopyTest, ReadOnlyDirectoryKeepsItsBits) {
  // Without write permission on the source folder, the copy cannot give its new folder these bits
  // first: an ordinary user could then create no file in it. They have to be applied after the
  // content.
  fs::permissions(src() / "conf", fs::perms(0555));
  ASSERT_TRUE(CopyDirectoryContents(src(), dst())) << ErrorText(CopyDirectoryContents(src(), dst()));
  EXPECT_EQ(ReadFile(dst() / "conf/secret.conf"), "s");
  // Just the owner's bits are compared, which leaves out what the mask does to group and others:
  // 0555 & 0700 is 0500.
  EXPECT_EQ(FileMode(dst() / "conf") & 0700, 0500u);
  // Deleting an entry needs write permission on its folder, so it is restored in both trees to let
  // the temporary folder be cleared.
  fs::permissions(src() / "conf", fs::perms(0755));
  fs::permissions(dst() / "conf", fs::perms(0755));
}

// ----- The tree walker

struct Visit {
  // The path below the root of the walk; "" stands for the root itself.
  std::string rel;
  FileKind kind;
  bool operator==(const Visit&) const = default;
};

// GoogleTest uses this to print a mismatch. The quotes keep the root's empty name visible, and the
// kind is shown as its number.
std::ostream& operator<<(std::ostream& out, const Visit& v) {
  return out << "{" << Quote(v.rel) << ", " << static_cast<int>(v.kind) << "}";
}

// root/{B, a/{z}, a.txt, b/{x}, link -> a, dangling -> nowhere}
class WalkTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(tmp_ / "root/a/z", "z");
    WriteFile(tmp_ / "root/a.txt", "t");
    WriteFile(tmp_ / "root/b/x", "x");
    WriteFile(tmp_ / "root/B", "upper case sorts first");
    fs::create_directory_symlink("a", tmp_ / "root/link");
    fs::create_symlink("nowhere", tmp_ / "root/dangling");
  }

  // Records every visit and answers with `step(rel)`.
  std::vector<Visit> walk(const fs::path& root, const std::function<Result<WalkStep>(const std::string&)>& step,
                          Status* result = nullptr, RootLink rootLink = RootLink::Follow) {
    std::vector<Visit> seen;
    Status st = WalkTree(root, [&](const WalkEntry& e) -> Result<WalkStep> {
      // The root needs its own case because joining an empty name would add a trailing slash, and
      // the two paths would then compare unequal.
      EXPECT_EQ(e.Path, e.Rel.empty() ? root : root / e.Rel);
      // Recorded before the step is asked, so an entry at which the walk stops or fails is still
      // the last one in the list.
      seen.push_back({e.Rel, e.Kind});
      return step(e.Rel);
    }, rootLink);
    // Callers that expect an error pass `result` and check it themselves; without it a failed walk
    // fails the test. Either way the visits made so far are returned.
    if (result != nullptr) {
      *result = st;
    } else {
      EXPECT_TRUE(st) << st.error().Message();
    }
    return seen;
  }

  fs::path root() const { return tmp_ / "root"; }
  TempDir tmp_;
};

Result<WalkStep> goOn(const std::string&) { return WalkStep::Continue; }

TEST_F(WalkTreeTest, VisitsDepthFirstInNameOrderWithoutFollowingLinks) {
  // Names are sorted within their folder, not as whole paths. Because '.' comes before '/' in byte
  // order, sorting whole paths would put "a.txt" ahead of "a/z", while here the content of a
  // follows it directly. No "link/z" appears, since the link is reported but not entered.
  EXPECT_THAT(walk(root(), goOn), ::testing::ElementsAre(Visit{"", FileKind::Directory}, Visit{"B", FileKind::Regular},
                                                         Visit{"a", FileKind::Directory},
                                                         Visit{"a/z", FileKind::Regular},
                                                         Visit{"a.txt", FileKind::Regular},
                                                         Visit{"b", FileKind::Directory},
                                                         Visit{"b/x", FileKind::Regular},
                                                         Visit{"dangling", FileKind::Symlink},
                                                         Visit{"link", FileKind::Symlink}));
}

TEST_F(WalkTreeTest, SkipsASubtreeAndStops) {
  // Skipping affects just what lies below: "a" is visited, "a/z" is not, and "a.txt" follows.
  // Stopping at "b/x" drops "dangling" and "link", yet the walk still counts as a success, which
  // walk() checks because no result is passed.
  auto seen = walk(root(), [](const std::string& rel) -> Result<WalkStep> {
    if (rel == "a") return WalkStep::SkipSubtree;
    if (rel == "b/x") return WalkStep::Stop;
    return WalkStep::Continue;
  });
  EXPECT_THAT(seen, ::testing::ElementsAre(Visit{"", FileKind::Directory}, Visit{"B", FileKind::Regular},
                                           Visit{"a", FileKind::Directory}, Visit{"a.txt", FileKind::Regular},
                                           Visit{"b", FileKind::Directory}, Visit{"b/x", FileKind::Regular}));

  // Skipping the root visits nothing below it.
  seen = walk(root(), [](const std::string&) -> Result<WalkStep> { return WalkStep::SkipSubtree; });
  EXPECT_THAT(seen, ::testing::ElementsAre(Visit{"", FileKind::Directory}));
}

TEST_F(WalkTreeTest, AVisitorErrorEndsTheWalkAsItsResult) {
  Status result;
  auto seen = walk(root(), [](const std::string& rel) -> Result<WalkStep> {
    if (rel == "a") return Err("no entry for a");
    return WalkStep::Continue;
  }, &result);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().Message(), "no entry for a");
  EXPECT_EQ(seen.back(), (Visit{"a", FileKind::Directory}));
  // The three visits are the root, "B" and "a"; nothing after the failing entry is seen.
  EXPECT_EQ(seen.size(), 3u);
}

TEST_F(WalkTreeTest, RootsThatAreLinksFilesOrMissing) {
  // A link root is followed or visited as the link itself.
  auto followed = walk(root() / "link", goOn);
  // Names are counted from the root that was given, so the file is "z" and not "a/z", and the
  // followed root shows up as a folder.
  EXPECT_THAT(followed, ::testing::ElementsAre(Visit{"", FileKind::Directory}, Visit{"z", FileKind::Regular}));
  auto kept = walk(root() / "link", goOn, nullptr, RootLink::DontFollow);
  EXPECT_THAT(kept, ::testing::ElementsAre(Visit{"", FileKind::Symlink}));

  EXPECT_THAT(walk(root() / "a.txt", goOn), ::testing::ElementsAre(Visit{"", FileKind::Regular}));

  Status result;
  // A root that cannot be examined fails the walk before the visitor is called.
  EXPECT_TRUE(walk(root() / "missing", goOn, &result).empty());
  EXPECT_EQ(ErrorText(result), "stat " + (root() / "missing").string() + ": no such file or directory");
  walk(root() / "dangling", goOn, &result);
  EXPECT_EQ(ErrorText(result), "stat " + (root() / "dangling").string() + ": no such file or directory");
  // With DontFollow the dangling link is a valid root of its own. The earlier error in `result` is
  // overwritten by this success, which is checked next.
  EXPECT_THAT(walk(root() / "dangling", goOn, &result, RootLink::DontFollow),
              ::testing::ElementsAre(Visit{"", FileKind::Symlink}));
  EXPECT_TRUE(result);
  walk(root() / "missing", goOn, &result, RootLink::DontFollow);
  // The verb tells which lookup failed: stat when the root is followed, lstat when it is not.
  EXPECT_EQ(ErrorText(result), "lstat " + (root() / "missing").string() + ": no such file or directory");
}

TEST(ListDirTest, SortsByteWiseAndReportsWhatCannotBeListed) {
  TempDir tmp;
  WriteFile(tmp / "d/b", "");
  WriteFile(tmp / "d/B", "");
  WriteFile(tmp / "d/_", "");
  fs::create_directory(tmp / "d/a");
  auto entries = ListDir(tmp / "d");
  ASSERT_TRUE(entries) << entries.error().Message();
  std::vector<std::string> names;
  for (const DirEntry& e : *entries) names.push_back(e.Name);
  // Byte values decide: "B" is 66, "_" 95, "a" 97 and "b" 98. A locale-aware or case-blind order
  // would differ. The entries "." and ".." are left out.
  EXPECT_THAT(names, ::testing::ElementsAre("B", "_", "a", "b"));
  // Index 2 is "a", the one folder among the entries.
  EXPECT_EQ((*entries)[2].Kind, FileKind::Directory);

  EXPECT_EQ(ListDir(tmp / "missing").error().Message(),
            "open " + (tmp / "missing").string() + ": no such file or directory");
  EXPECT_EQ(ListDir(tmp / "d/b").error().Message(), "open " + (tmp / "d/b").string() + ": not a directory");
}

// ----- The owned descriptor

TEST(FileTest, OpensReadsAndWritesAtOffsets) {
  TempDir tmp;
  const fs::path p = tmp / "f.bin";
  EXPECT_EQ(File::Open(p, OpenMode::Read).error().Message(), "open " + p.string() + ": no such file or directory");

  auto out = File::Open(p, OpenMode::CreateOrTruncate, 0600);
  ASSERT_TRUE(out) << out.error().Message();
  // The second word is written first, at offset 6, to show that writes go where they are told and
  // not after one another.
  ASSERT_TRUE(out->WriteAt("world", 5, 6));
  ASSERT_TRUE(out->WriteAt("hello ", 6, 0));
  ASSERT_TRUE(out->Close());
  EXPECT_EQ(ReadFile(p), "hello world");
  EXPECT_EQ(FileMode(p), 0600u & ~CurrentUmask());

  auto in = File::Open(p, OpenMode::Read);
  ASSERT_TRUE(in);
  char buf[5];
  ASSERT_TRUE(in->ReadAt(buf, 5, 6));
  EXPECT_EQ(std::string(buf, 5), "world");
  // The file has 11 bytes, so from offset 8 just 3 are left for the 5 asked for. ReadAt treats
  // such a short read as an error instead of returning part of the data.
  EXPECT_EQ(ErrorText(in->ReadAt(buf, 5, 8)), "read " + p.string() + ": unexpected end of file");
  auto info = in->Info();
  ASSERT_TRUE(info);
  EXPECT_EQ(info->Size, 11u);
  EXPECT_TRUE(info->IsRegular());

  // Sequential reads move on from where the last one ended.
  std::string all;
  // The earlier ReadAt calls must not have moved the position, or the start would be missing here.
  // With a buffer limit of 4 the 11 bytes typically arrive as 4, 4 and 3, and a count of 0 then
  // marks the end.
  while (true) {
    auto n = in->ReadSome(buf, 4);
    ASSERT_TRUE(n);
    if (*n == 0) break;
    all.append(buf, *n);
  }
  EXPECT_EQ(all, "hello world");

  // Errors name the path given for showing.
  auto shown = File::Open(tmp / "no/such/dir", OpenMode::CreateOrTruncate, 0666, "/shown/instead");
  EXPECT_EQ(shown.error().Message(), "open /shown/instead: no such file or directory");
}

// Drops the File and keeps the outcome, so that opening can share a table with operations that
// return a Status.
Status opened(const Result<File>& file) { return file ? Status{} : Status(Err(file.error())); }

TEST(FileTest, PipesAndDevicesAreRefusedNotWaitedFor) {
  TempDir tmp;
  // Opening a pipe normally waits for the other end, so a lost check would show up as a hanging
  // test, not as a wrong value.
  ASSERT_EQ(::mkfifo((tmp / "fifo").c_str(), 0644), 0);
  fs::create_symlink("/dev/zero", tmp / "zero");
  fs::create_symlink("fifo", tmp / "link-to-fifo");
  WriteFile(tmp / "tree/a.txt", "a");
  ASSERT_EQ(::mkfifo((tmp / "tree/pipe").c_str(), 0644), 0);
  // The link's own path is expected in the message, not that of the pipe or device behind it.
  const auto refused = [&](const char* name) { return "open " + (tmp / name).string() + ": not a regular file"; };

  struct Case {
    const char* what;
    std::function<Status()> run;
    std::string want;
  };
  // The lambdas run later, in the loop, so building the table opens nothing. The cases cover
  // reading, writing, either end of a copy, and a pipe met inside a tree.
  const Case cases[] = {
      {"read a pipe", [&] { return opened(File::Open(tmp / "fifo", OpenMode::Read)); }, refused("fifo")},
      {"write a pipe", [&] { return opened(File::Open(tmp / "fifo", OpenMode::CreateOrTruncate)); },
       refused("fifo")},
      {"read a device", [&] { return opened(File::Open(tmp / "zero", OpenMode::Read)); }, refused("zero")},
      {"copy from a pipe", [&] { return CopyFile(tmp / "link-to-fifo", tmp / "out/x"); }, refused("link-to-fifo")},
      {"copy from a device", [&] { return CopyFile(tmp / "zero", tmp / "out/x"); }, refused("zero")},
      {"copy onto a pipe", [&] { return CopyFile(tmp / "tree/a.txt", tmp / "fifo"); }, refused("fifo")},
      {"copy a tree with a pipe", [&] { return CopyDirectoryContents(tmp / "tree", tmp / "copy"); },
       refused("tree/pipe")},
  };
  for (const Case& c : cases) EXPECT_EQ(ErrorText(c.run()), c.want) << c.what;
  // Folders still open, as the tree operations need them to.
  EXPECT_TRUE(File::Open(tmp / "tree", OpenMode::Read));
}

TEST(FileTest, IsMovedNotCopiedAndClosedOnce) {
  TempDir tmp;
  WriteFile(tmp / "f", "abc");
  auto opened = File::Open(tmp / "f", OpenMode::Read);
  ASSERT_TRUE(opened);
  File a = std::move(*opened);
  EXPECT_TRUE(a.IsOpen());
  File b = std::move(a);
  // Reading `a` after the move is intended: a File that was moved from is defined to be closed.
  EXPECT_FALSE(a.IsOpen());
  EXPECT_TRUE(b.IsOpen());
  EXPECT_EQ(b.Shown(), (tmp / "f").string());
  EXPECT_TRUE(a.Close());  // nothing to close

  File c;
  // Move assignment into an empty File; the read below proves that the descriptor still works
  // after its third move.
  c = std::move(b);
  EXPECT_FALSE(b.IsOpen());
  char buf[3];
  ASSERT_TRUE(c.ReadAt(buf, 3, 0));
  EXPECT_TRUE(c.Close());
  EXPECT_FALSE(c.IsOpen());
  // Closing again is a quiet success. The descriptor number must not be closed twice, since the
  // system may have handed it to another file by then.
  EXPECT_TRUE(c.Close());

  // Checked while compiling: two copies would both believe they own the descriptor.
  static_assert(!std::is_copy_constructible_v<File> && !std::is_copy_assignable_v<File>);
}

TEST(OutputFileTest, AppearsOnlyOnCommit) {
  TempDir tmp;
  const fs::path final = tmp / "app.bin";
  {
    // This one goes out of scope without a Commit, which must discard what was written.
    auto out = OutputFile::Create(final);
    ASSERT_TRUE(out) << out.error().Message();
    ASSERT_TRUE(out->WriteAt("half", 4, 0));
    EXPECT_FALSE(fs::exists(final));
  }
  // The whole folder is checked, so a leftover under some temporary name would be noticed too.
  EXPECT_TRUE(fs::is_empty(tmp.path())) << "a dropped output file leaves nothing behind";

  auto out = OutputFile::Create(final);
  ASSERT_TRUE(out);
  ASSERT_TRUE(out->WriteAt("whole", 5, 0));
  ASSERT_TRUE(out->Commit());
  EXPECT_EQ(ReadFile(final), "whole");
  // After the commit, the final name is the folder's sole entry.
  EXPECT_EQ(testing::ListFolder(tmp.path()), std::vector<std::string>{"app.bin"});

  // A missing parent folder is reported when the output is created, not at the commit, and under
  // the final name.
  EXPECT_EQ(OutputFile::Create(tmp / "no/such/app.bin").error().Message(),
            "open " + (tmp / "no/such/app.bin").string() + ": no such file or directory");
}

TEST(FsTest, ExecutableFilesAndStatus) {
  TempDir tmp;
  WriteFile(tmp / "run.sh", "#!/bin/sh\n");
  fs::permissions(tmp / "run.sh", fs::perms(0755));
  WriteFile(tmp / "data.txt", "d");
  fs::permissions(tmp / "data.txt", fs::perms(0644));
  fs::create_symlink("run.sh", tmp / "link");
  EXPECT_TRUE(IsExecutableFile(tmp / "run.sh"));
  EXPECT_TRUE(IsExecutableFile(tmp / "link"));
  EXPECT_FALSE(IsExecutableFile(tmp / "data.txt"));
  // Folders usually carry execute bits as well, so the mode alone is not enough to answer this.
  EXPECT_FALSE(IsExecutableFile(tmp.path()));
  EXPECT_FALSE(IsExecutableFile(tmp / "missing"));

  auto info = Stat(tmp / "link");
  ASSERT_TRUE(info);
  EXPECT_TRUE(info->IsRegular());
  // Mode holds just the permission bits, without the file type that the system packs into the same
  // number.
  EXPECT_EQ(info->Mode, 0755u);
  // The 10 bytes are those of the script; the link's own text, "run.sh", would give 6.
  EXPECT_EQ(info->Size, 10u);
  auto link = Lstat(tmp / "link");
  ASSERT_TRUE(link);
  EXPECT_EQ(link->Kind, FileKind::Symlink);
  // The second argument is the verb shown in the error, so a caller can report the operation it
  // was really doing.
  EXPECT_EQ(Stat(tmp / "missing", "open").error().Message(),
            "open " + (tmp / "missing").string() + ": no such file or directory");
  EXPECT_TRUE(IsDirectory(tmp.path()));
  EXPECT_FALSE(IsDirectory(tmp / "run.sh"));
}

TEST(FsTest, RemoveFileRemovesOneEntry) {
  TempDir tmp;
  WriteFile(tmp / "full/f", "");
  fs::create_directory(tmp / "empty");
  fs::create_symlink("full", tmp / "link");
  // Removes the link and leaves the folder behind it, as the next check shows.
  EXPECT_TRUE(RemoveFile(tmp / "link"));
  EXPECT_TRUE(fs::exists(tmp / "full/f"));
  EXPECT_TRUE(RemoveFile(tmp / "empty"));
  // A folder with content is refused, not emptied; deleting whole trees is left to
  // RemoveDirectory.
  EXPECT_EQ(ErrorText(RemoveFile(tmp / "full")), "remove " + (tmp / "full").string() + ": directory not empty");
  // A missing path is an error here, while RemoveDirectory accepts it quietly.
  EXPECT_EQ(ErrorText(RemoveFile(tmp / "missing")), "remove " + (tmp / "missing").string() + ": no such file or directory");
}

}  // namespace
}  // namespace vk
