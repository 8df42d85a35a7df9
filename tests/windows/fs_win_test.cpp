// The Windows file-system half: names beyond ASCII and with blanks as the system stores them,
// read-only files, long paths, links where the system permits them, and errors in its words.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "os/fs.h"
#include "testing/testing.h"
#include "util/sha256.h"

namespace vk {
namespace {

using ::testing::ElementsAre;
using ::testing::StartsWith;
using testing::ErrorText;
using testing::TempDir;

// The names in dir as the system lists them, wide, without this code's conversion of names.
std::vector<std::wstring> systemNames(const fs::path& dir) {
  std::vector<std::wstring> names;
  for (const auto& e : fs::directory_iterator(NativePath(dir))) names.push_back(e.path().filename().wstring());
  // Directory order is unspecified, and the ElementsAre checks compare position by position.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(FsWin, NonAsciiAndBlanksReachTheSystemAsWritten) {
  TempDir tmp;
  const fs::path file = tmp / "Grüße aus Köln €.txt";
  ASSERT_TRUE(WriteFile(file, "hallo"));
  // The expected name is spelled with escapes and compared wide, so a conversion error that
  // cancels itself out when writing and reading through the same helpers would still show here.
  EXPECT_THAT(systemNames(tmp.path()), ElementsAre(L"Gr\u00fc\u00dfe aus K\u00f6ln \u20ac.txt"));

  auto entries = ListDir(tmp.path());
  ASSERT_TRUE(entries) << ErrorText(entries);
  // An assertion rather than an expectation, since the next lines index the first entry.
  ASSERT_EQ(entries->size(), 1u);
  EXPECT_EQ((*entries)[0].Name, "Grüße aus Köln €.txt");
  EXPECT_EQ((*entries)[0].Kind, FileKind::Regular);

  // A name read back from the system joins paths like one written here.
  const fs::path listed = tmp / (*entries)[0].Name;
  auto info = Stat(listed);
  ASSERT_TRUE(info) << ErrorText(info);
  EXPECT_EQ(info->Size, 5u);
  EXPECT_EQ(testing::ReadFile(listed), "hallo");

  // The emoji lies beyond the 16-bit range and takes a surrogate pair in UTF-16, unlike the other
  // names here.
  const fs::path copy = tmp / "Kopie 😀.txt";
  ASSERT_TRUE(CopyFile(file, copy));
  EXPECT_EQ(testing::ReadFile(copy), "hallo");
  ASSERT_TRUE(RenameFileOrDirectory(copy, tmp / "umbenannt ß.txt"));
  // The renamed file has taken the place of the copy, so two names remain, with "G" sorting before
  // "u".
  EXPECT_THAT(systemNames(tmp.path()), ElementsAre(L"Gr\u00fc\u00dfe aus K\u00f6ln \u20ac.txt",
                                                    L"umbenannt \u00df.txt"));
}

TEST(FsWin, WholeFileHelpersOnNonAsciiPaths) {
  TempDir tmp;
  const fs::path dir = tmp / "Ordner ä" / "ünter";
  ASSERT_TRUE(MakeDirs(dir));
  ASSERT_TRUE(WriteFileAtomic(dir / "Datei ß.json", "{}\n"));
  // Each level is listed on its own, so a folder name converted wrongly is caught at its own level
  // and not hidden by a path that merely works when reused.
  EXPECT_THAT(systemNames(tmp.path()), ElementsAre(L"Ordner \u00e4"));
  EXPECT_THAT(systemNames(tmp / "Ordner ä"), ElementsAre(L"\u00fcnter"));
  EXPECT_THAT(systemNames(dir), ElementsAre(L"Datei \u00df.json"));
  // vk::ReadFile hands back a result with an error to inspect, where testing::ReadFile throws.
  auto text = vk::ReadFile(dir / "Datei ß.json");
  ASSERT_TRUE(text) << ErrorText(text);
  EXPECT_EQ(*text, "{}\n");
  auto missing = vk::ReadFile(dir / "fehlt ö.json");
  ASSERT_FALSE(missing);
  EXPECT_THAT(ErrorText(missing), StartsWith("open "));
  EXPECT_THAT(ErrorText(missing), ::testing::HasSubstr("fehlt ö.json: "));
  EXPECT_TRUE(missing.error().IsNotExist());

  auto hex = Sha256FileHex(dir / "Datei ß.json");
  ASSERT_TRUE(hex) << ErrorText(hex);
  EXPECT_EQ(*hex, Sha256Hex("{}\n"));
  auto real = RealPath(tmp / "Ordner ä" / "." / "ünter");
  ASSERT_TRUE(real) << ErrorText(real);
  EXPECT_TRUE(IsDirectory(*real));
  // Only the last component is compared, because the folders above it depend on where the
  // temporary folder resolves to.
  EXPECT_EQ(PathText(real->filename()), "ünter");

  // A pending file and its replacement keep the name beyond ASCII; a stale one of it goes.
  auto pending = PendingFile::Create(dir / "Datei ß.json");
  ASSERT_TRUE(pending) << ErrorText(pending);
  EXPECT_THAT(systemNames(dir), ::testing::Contains(::testing::StartsWith(L".Datei \u00df.json.")));
  // pending is still in scope, so its file disappears through this call and not through its
  // destructor. The finished file of the same name must stay.
  RemoveStalePendingFiles(dir / "Datei ß.json");
  EXPECT_THAT(systemNames(dir), ElementsAre(L"Datei \u00df.json"));
}

TEST(FsWin, TreeOperationsOnNonAsciiFolders) {
  TempDir tmp;
  testing::WriteFile(tmp / "Quelle" / "a.txt", "a");
  testing::WriteFile(tmp / "Quelle" / "Ünter ordner" / "b ñ.txt", "b");
  EXPECT_THAT(systemNames(tmp / "Quelle"), ElementsAre(L"a.txt", L"\u00dcnter ordner"));
  // Nothing has created "Ziel" yet, so the copy has to make the destination folder itself.
  ASSERT_TRUE(CopyDirectoryContents(tmp / "Quelle", tmp / "Ziel"));
  EXPECT_EQ(testing::ReadFile(tmp / "Ziel" / "Ünter ordner" / "b ñ.txt"), "b");
  EXPECT_TRUE(DirNotEmpty(tmp / "Ziel" / "Ünter ordner"));
  ASSERT_TRUE(RemoveDirectory(tmp / "Ziel"));
  EXPECT_FALSE(PathExists(tmp / "Ziel"));
}

TEST(FsWin, PathTextIsConvertedOnce) {
  // Built from UTF-8 text, read back from the system, or mixed: one text, one spelling.
  const fs::path fromText = fs::path("C:/Users/Zoë/app") / "Café Über";
  const fs::path fromSystem(L"C:\\Users\\Zo\u00eb\\app\\Caf\u00e9 \u00dcber");
  const fs::path mixed = fs::path(L"C:\\Users\\Zo\u00eb") / "app" / "Café Über";
  for (const fs::path& p : {fromText, fromSystem, mixed}) {
    // All three inputs differ in separators or in how they were built, yet must give identical
    // wide text with backslashes only.
    EXPECT_EQ(CleanPath(p).native(), L"C:\\Users\\Zo\u00eb\\app\\Caf\u00e9 \u00dcber");
    EXPECT_EQ(PathText(CleanPath(p)), "C:\\Users\\Zoë\\app\\Café Über");
    // Cleaning the text of a cleaned path changes nothing: no second conversion.
    EXPECT_EQ(CleanPath(PathText(CleanPath(p))).native(), CleanPath(p).native());
  }
  // PathText converts the characters but leaves the separators alone: the slashes typed in the
  // text stay, and the one backslash comes from the path's own "/" operator.
  EXPECT_EQ(PathText(fromText), "C:/Users/Zoë/app\\Café Über");
  // The first ".." cancels "x" and the second "Zoë", which leaves "C:\ü"; the trailing slash is
  // dropped too.
  EXPECT_EQ(CleanPath(fs::path("C:/Zoë/x/../../ü/")).native(), L"C:\\\u00fc");
}

TEST(FsWin, ReadOnlyFiles) {
  TempDir tmp;
  const fs::path file = tmp / "locked.txt";
  ASSERT_TRUE(WriteFile(file, "x", 0444));
  auto info = Stat(file);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->Mode, 0444u);

  // The system's own view: the read-only attribute.
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::owner_write, fs::perms::none);

  // A copy keeps the bits; a tree copy replaces a read-only destination.
  ASSERT_TRUE(CopyFile(file, tmp / "copy.txt"));
  EXPECT_EQ(Stat(tmp / "copy.txt")->Mode, 0444u);
  testing::WriteFile(tmp / "src" / "locked.txt", "new");
  // This makes the destination read-only, since a copy keeps the bits, so the tree copy on the
  // next line has to get past that. It also relies on CopyFile creating "dst".
  ASSERT_TRUE(CopyFile(file, tmp / "dst" / "locked.txt"));
  ASSERT_TRUE(CopyDirectoryContents(tmp / "src", tmp / "dst"));
  EXPECT_EQ(testing::ReadFile(tmp / "dst" / "locked.txt"), "new");

  ASSERT_TRUE(SetMode(file, 0644));
  // Windows keeps a single read-only attribute instead of bits per user class, so 0644 reads back
  // as 0666.
  EXPECT_EQ(Stat(file)->Mode, 0666u);
  // Set back to read-only so that the removal below meets a locked file.
  ASSERT_TRUE(SetMode(file, 0444));
  // Removed as on POSIX, where the folder's bits decide.
  EXPECT_TRUE(RemoveFile(file));
  EXPECT_TRUE(RemoveDirectory(tmp / "dst"));
  EXPECT_FALSE(PathExists(tmp / "dst"));
}

TEST(FsWin, LongPaths) {
  TempDir tmp;
  fs::path deep = tmp.path();
  // Twelve folders of 30 letters, "aaa…" to "lll…", add 12 × 31 = 372 characters with separators.
  // That exceeds the classic limit of 260 while each single name stays well within what the file
  // system allows.
  for (int i = 0; i < 12; ++i) deep /= std::string(30, static_cast<char>('a' + i));
  ASSERT_GT(deep.native().size(), 300u);
  ASSERT_TRUE(MakeDirs(deep)) << deep.string();
  const fs::path file = deep / "file.txt";
  ASSERT_TRUE(WriteFile(file, "deep"));
  EXPECT_EQ(Stat(file)->Size, 4u);
  ASSERT_TRUE(CopyFile(file, deep / "copy.txt"));
  auto entries = ListDir(deep);
  ASSERT_TRUE(entries) << ErrorText(entries);
  EXPECT_EQ(entries->size(), 2u);
  // Removal starts at the topmost of the twelve folders, so the recursion itself has to cope with
  // the long paths below it.
  ASSERT_TRUE(RemoveDirectory(tmp / std::string(30, 'a')));
  EXPECT_FALSE(PathExists(tmp / std::string(30, 'a')));
}

TEST(FsWin, LinksWherePermitted) {
  TempDir tmp;
  testing::WriteFile(tmp / "dir" / "target.txt", "t");
  Status made = Symlink("target.txt", tmp / "dir" / "link");
  // Creating links on Windows can need a privilege, so a refusal skips the test instead of failing
  // it.
  if (!made) GTEST_SKIP() << "no links here: " << made.error().Message();
  auto text = ReadLink(tmp / "dir" / "link");
  ASSERT_TRUE(text) << ErrorText(text);
  EXPECT_EQ(*text, "target.txt");
  // Lstat describes the link itself, while Stat follows it to the file.
  EXPECT_EQ(Lstat(tmp / "dir" / "link")->Kind, FileKind::Symlink);
  EXPECT_EQ(Stat(tmp / "dir" / "link")->Kind, FileKind::Regular);
  ASSERT_TRUE(CopyDirectory(tmp / "dir", tmp / "copy"));
  // The link is copied as a link with its relative text, so in the copy it points to the copy's
  // own target.txt.
  EXPECT_EQ(*ReadLink(tmp / "copy" / "link"), "target.txt");
  // A lock file is never opened through a link, and a copy replaces the link instead of writing
  // through it.
  EXPECT_EQ(ErrorText(File::Open(tmp / "dir" / "link", OpenMode::CreateOrOpenNoLink)),
            "open " + (tmp / "dir" / "link").string() + ": is a symbolic link");
  testing::WriteFile(tmp / "new.txt", "new");
  ASSERT_TRUE(CopyFile(tmp / "new.txt", tmp / "copy" / "link"));
  EXPECT_EQ(Lstat(tmp / "copy" / "link")->Kind, FileKind::Regular);
  // The target still holds "t", which shows that "new" replaced the link and was not written
  // through it.
  EXPECT_EQ(testing::ReadFile(tmp / "copy" / "target.txt"), "t");
  EXPECT_TRUE(RemoveFile(tmp / "dir" / "link"));
  EXPECT_TRUE(PathExists(tmp / "dir" / "target.txt"));
}

TEST(FsWin, ErrorsInTheSystemsWords) {
  TempDir tmp;
  const fs::path missing = tmp / "missing";
  auto st = Stat(missing);
  ASSERT_FALSE(st);
  // The system's own reason, starting in lower case and without its final period.
  const std::string prefix = "stat " + missing.string() + ": ";
  ASSERT_THAT(ErrorText(st), StartsWith(prefix));
  // The wording depends on the system and its language, so only its form is checked: not empty, a
  // lower-case first letter, no final period.
  const std::string reason = ErrorText(st).substr(prefix.size());
  ASSERT_FALSE(reason.empty());
  EXPECT_TRUE(reason.front() >= 'a' && reason.front() <= 'z') << reason;
  EXPECT_NE(reason.back(), '.') << reason;
  EXPECT_TRUE(st.error().IsNotExist());
  EXPECT_FALSE(PathExists(missing));
  EXPECT_TRUE(RemoveDirectory(missing)) << "nothing there is no error";
  // A missing source counts as success for renaming as well, so callers need not check for it
  // first.
  EXPECT_TRUE(RenameFileOrDirectory(missing, tmp / "other"));
  auto listing = ListDir(missing);
  ASSERT_FALSE(listing);
  EXPECT_THAT(ErrorText(listing), StartsWith("open " + missing.string() + ": "));
  EXPECT_FALSE(DirNotEmpty(missing));

  // NUL is a device name that Windows can open, so the refusal has to come from a check of the
  // file's type.
  auto device = File::Open("NUL", OpenMode::Read);
  EXPECT_EQ(ErrorText(device), "open NUL: not a regular file");
}

TEST(FsWin, IdentityAndExecutables) {
  TempDir tmp;
  ASSERT_TRUE(WriteFile(tmp / "tool.exe", "MZ"));
  ASSERT_TRUE(WriteFile(tmp / "data.txt", ""));
  EXPECT_TRUE(IsExecutableFile(tmp / "tool.exe"));
  EXPECT_FALSE(IsExecutableFile(tmp / "data.txt"));
  EXPECT_FALSE(IsExecutableFile(tmp.path()));
  EXPECT_TRUE(IsSameOrInside(tmp / "." / "data.txt", tmp.path()));
  // The order of arguments matters: the folder is not inside its own file.
  EXPECT_FALSE(IsSameOrInside(tmp.path(), tmp / "data.txt"));
  // Copying a file onto itself leaves it.
  ASSERT_TRUE(WriteFile(tmp / "self.txt", "keep"));
  // The "." gives the same file a second spelling, so comparing path texts as written would not
  // notice it. Truncating the destination first would lose the content.
  ASSERT_TRUE(CopyFile(tmp / "self.txt", tmp / "." / "self.txt"));
  EXPECT_EQ(testing::ReadFile(tmp / "self.txt"), "keep");
}

TEST(FsWin, LocksAreExclusive) {
  TempDir tmp;
  auto a = File::Open(tmp / "lock", OpenMode::CreateOrOpen);
  // Two separate handles in one process are enough for the test, because the lock belongs to the
  // handle and not to the process.
  auto b = File::Open(tmp / "lock", OpenMode::CreateOrOpen);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->TryLock().value_or(false), true);
  // The fallback is the opposite of the expected value, here and in the neighbouring checks, so an
  // error from TryLock fails the test instead of passing as "not locked".
  EXPECT_EQ(b->TryLock().value_or(true), false);
  ASSERT_TRUE(a->Close());
  // Closing the first handle released its lock, so the second one can now take it.
  EXPECT_EQ(b->TryLock().value_or(false), true);
}

}  // namespace
}  // namespace vk
