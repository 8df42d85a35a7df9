/*
 * Runs the locale lookup, strip and copy functions against small folder trees in temporary
 * directories and compares what is left on disk. touch fills a folder with packs, the function
 * under test gets an allowlist, and namesIn reads the folder back as a set. Two rules run through
 * the cases: a request matches in any letter case while the on-disk spelling is what comes back,
 * and a request that cannot be met leaves the folders as they were.
 */
#include "core/branding/locales.h"

#include <set>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/testing.h"

namespace vk {
namespace {

namespace t = vk::testing;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A set, so the order in which the file system lists entries cannot affect a comparison.
std::set<std::string> namesIn(const fs::path& dir) {
  const std::vector<std::string> names = t::ListFolder(dir);
  return {names.begin(), names.end()};
}

// The content carries the file's own name, such as "pack fr.pak", so a later read shows which file
// a copy came from. dir need not exist yet: the tests count on WriteFile to make it.
void touch(const fs::path& dir, const std::vector<std::string>& names) {
  for (const std::string& n : names) t::WriteFile(dir / n, "pack " + n);
}

TEST(LocalesTest, FindPakStemMatchesIgnoringCaseAndReturnsTheOnDiskName) {
  t::TempDir tmp;
  const fs::path dir = tmp / "locales";
  touch(dir, {"en-US.pak", "fr.pak.info", "pt-BR.pak", "README.txt"});
  fs::create_directories(dir / "de.pak");  // a folder is never a pack

  struct Case {
    const char* locale;
    std::optional<std::string> want;
  };
  // A pack's name must end in exactly ".pak": README.txt has another extension and fr has just the
  // ".pak.info" companion, so both give nullopt.
  const Case cases[] = {
      {"EN-us", "en-US"}, {"en-US", "en-US"}, {"pt-br", "pt-BR"}, {"fr", std::nullopt},  // only fr.pak.info
      {"de", std::nullopt}, {"README", std::nullopt}, {"xx", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(findPakStem(dir, c.locale), c.want) << c.locale;
  // A folder that does not exist counts as no match, not as an error.
  EXPECT_EQ(findPakStem(tmp / "missing", "en-US"), std::nullopt);
}

TEST(LocalesTest, ResolveLocalesKeepsAllowlistOrderAndNamesTheMissingPack) {
  t::TempDir tmp;
  const fs::path dir = tmp / "locales";
  touch(dir, {"en-US.pak", "fr.pak", "de.pak"});

  // The result follows the request, not the folder: FR then en-us gives fr then en-US.
  auto stems = resolveLocalesToStems(dir, {"FR", "en-us"});
  ASSERT_TRUE(stems) << stems.error().Message();
  EXPECT_THAT(*stems, ElementsAre("fr", "en-US"));

  // Both xx and yy are absent; the message names the first one only.
  auto missing = resolveLocalesToStems(dir, {"fr", "xx", "yy"});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Message(),
            "requested locale xx not found in runtime (missing " + (dir / "xx.pak").string() + ")");
}

// The base is lower case with "_" for "-", so pt-BR gives pt_br. Of these cases only en-US loses
// its region; en-GB keeps it as en_gb.
TEST(LocalesTest, LprojBase) {
  const std::pair<const char*, const char*> cases[] = {
      {"en-US", "en"}, {"EN-us", "en"}, {"pt-BR", "pt_br"}, {"es-419", "es_419"}, {"fr", "fr"}, {"en", "en"},
      {"en-GB", "en_gb"},
  };
  for (const auto& [locale, want] : cases) EXPECT_EQ(localeToLprojBase(locale), want) << locale;
}

TEST(LocalesTest, FindLprojDirLooksOnlyAtFolders) {
  t::TempDir tmp;
  const fs::path res = tmp / "Resources";
  fs::create_directories(res / "en.lproj");
  fs::create_directories(res / "pt_BR.lproj");
  t::WriteFile(res / "fr.lproj", "a file, not a folder");

  // en-US is looked up as en and pt-BR as pt_br. The latter finds pt_BR.lproj, so this comparison
  // ignores case too and the result keeps the disk's spelling.
  EXPECT_EQ(findLprojDir(res, "en-US"), "en");
  EXPECT_EQ(findLprojDir(res, "pt-BR"), "pt_BR");
  EXPECT_EQ(findLprojDir(res, "fr"), std::nullopt);
  EXPECT_EQ(findLprojDir(tmp / "missing", "en"), std::nullopt);
}

TEST(LocalesTest, StripWindowsKeepsAllowedPacksTheirInfoAndGenderVariants) {
  t::TempDir tmp;
  const fs::path dir = tmp / "locales";
  touch(dir, {"en-US.pak", "en-US.pak.info", "fr.pak", "fr_FEMININE.pak", "de.pak", "de.pak.info", "README.txt"});
  // A folder with a pack's name must survive although sub is not in the list, because the strip
  // deletes files only.
  fs::create_directories(dir / "sub.pak");

  ASSERT_TRUE(stripLocalesWin(dir, {"fr", "en-US"}));
  EXPECT_EQ(namesIn(dir), (std::set<std::string>{"en-US.pak", "en-US.pak.info", "fr.pak", "fr_FEMININE.pak",
                                                 "README.txt", "sub.pak"}));
}

TEST(LocalesTest, StripWindowsMatchesKeepSetIgnoringCase) {
  t::TempDir tmp;
  const fs::path dir = tmp / "locales";
  // The gender suffix has to be recognised in lower case as well as upper case. es and es-419
  // check that packs outside the list still go.
  touch(dir, {"EN-us.pak", "en-us_masculine.pak", "en-US_NEUTER.pak.info", "es.pak", "es-419.pak"});

  ASSERT_TRUE(stripLocalesWin(dir, {"en-US"}));
  EXPECT_EQ(namesIn(dir), (std::set<std::string>{"EN-us.pak", "en-us_masculine.pak", "en-US_NEUTER.pak.info"}));
}

TEST(LocalesTest, StripMacKeepsAllowedLprojFoldersAndVariants) {
  t::TempDir tmp;
  const fs::path res = tmp / "Resources";
  // Each folder holds a file, so removing one works only if its contents go with it.
  for (const char* d : {"en.lproj", "en_GB.lproj", "pt_BR.lproj", "pt_BR_FEMININE.lproj", "pt_PT.lproj", "de.lproj"}) {
    t::WriteFile(res / d / "locale.pak", "x");
  }
  t::WriteFile(res / "Info.plist", "plist");
  t::WriteFile(res / "xx.lproj", "a file named like a folder");
  fs::create_directories(res / "other");

  // en-US keeps en.lproj but not en_GB.lproj, and pt-BR keeps pt_BR with its variant but not
  // pt_PT: sharing a language is not enough.
  ASSERT_TRUE(stripLocalesMac(res, {"en-US", "pt-BR"}));
  EXPECT_EQ(namesIn(res), (std::set<std::string>{"en.lproj", "pt_BR.lproj", "pt_BR_FEMININE.lproj", "Info.plist",
                                                 "xx.lproj", "other"}));
  EXPECT_TRUE(fs::exists(res / "en.lproj" / "locale.pak"));
}

TEST(LocalesTest, StrippingNeverDeletesThroughALink) {
  t::TempDir tmp;
  const fs::path theirs = tmp / "theirs";
  touch(theirs, {"en-US.pak", "fr.pak", "de.pak"});
  const fs::path out = tmp / "bin";
  fs::create_directories(out);
  {
    // A locales folder that is a link: the link goes, the files it leads to stay.
    fs::create_directory_symlink(theirs, out / "locales");
    // Success here means that the link itself was removed. The path must be free afterwards, since
    // it is linked again further down.
    ASSERT_TRUE(stripLocalesWin(out / "locales", {"fr"}));
    // symlink_status looks at the link itself, where a plain exists on the path would follow it.
    EXPECT_FALSE(fs::exists(fs::symlink_status(out / "locales")));
  }
  {
    // en.lproj is not in the list below, so a strip that followed the link would delete it and the
    // comparison after this block would fail.
    for (const char* d : {"en.lproj", "fr.lproj"}) fs::create_directories(theirs / d);
    fs::create_directory_symlink(theirs, out / "Resources");
    auto r = stripLocalesMac(out / "Resources", {"fr"});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Message(), "strip locales " + (out / "Resources").string() + ": is a symbolic link");
  }
  EXPECT_EQ(namesIn(theirs), (std::set<std::string>{"en-US.pak", "fr.pak", "de.pak", "en.lproj", "fr.lproj"}));

  // Copying the allowed packs replaces a link where the folder goes.
  fs::create_directory_symlink(theirs, out / "locales");
  // This fr.pak differs in content from the one behind the link, so the last check tells a copy
  // into a new folder from a write through the link.
  t::WriteFile(tmp / "runtime/locales/fr.pak", "runtime fr");
  t::WriteFile(tmp / "runtime/locales/en-US.pak", "runtime en");
  ASSERT_TRUE(copyLocales(tmp / "runtime/locales", out / "locales", {"fr"}));
  EXPECT_FALSE(fs::is_symlink(out / "locales"));
  EXPECT_EQ(namesIn(out / "locales"), (std::set<std::string>{"fr.pak"}));
  EXPECT_EQ(t::ReadFile(theirs / "fr.pak"), "pack fr.pak");
}

TEST(LocalesTest, MissingLocaleFailsAndDeletesNothing) {
  t::TempDir tmp;
  const fs::path dir = tmp / "locales";
  touch(dir, {"en-US.pak", "fr.pak", "de.pak"});
  const fs::path res = tmp / "Resources";
  for (const char* d : {"en.lproj", "de.lproj", "fr.lproj"}) fs::create_directories(res / d);
  const fs::path dest = tmp / "bin" / "locales";

  {
    // de.pak is not in the list and would go in a successful strip, so three remaining files show
    // that the whole list is resolved before the first deletion.
    auto r = stripLocalesWin(dir, {"fr", "xx", "en-US"});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Message(), "requested locale xx not found in runtime (missing " + (dir / "xx.pak").string() + ")");
    EXPECT_EQ(namesIn(dir).size(), 3u);
  }
  {
    // The path in the message has the lower-case base pt_br, as there is no folder on disk whose
    // spelling could be used.
    auto r = stripLocalesMac(res, {"fr", "pt-BR", "en-US"});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Message(),
              "requested locale 'pt-BR' not found in runtime (missing " + (res / "pt_br.lproj").string() + ")");
    EXPECT_EQ(namesIn(res).size(), 3u);
  }
  {
    auto r = copyLocales(dir, dest, {"fr", "xx"});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Message(), "requested locale xx not found in runtime (missing " + (dir / "xx.pak").string() + ")");
    // fr is present in the source, yet it was not copied either: the failure on xx comes first.
    EXPECT_THAT(namesIn(dest), IsEmpty());
  }
}

// An empty list means no filter, not "keep nothing": the strips delete nothing and the copy takes
// the whole folder, ".info" files included.
TEST(LocalesTest, EmptyAllowlistKeepsEverything) {
  t::TempDir tmp;
  const fs::path dir = tmp / "locales";
  touch(dir, {"en-US.pak", "en-US.pak.info", "fr.pak", "de.pak"});
  const fs::path res = tmp / "Resources";
  for (const char* d : {"en.lproj", "de.lproj"}) fs::create_directories(res / d);

  ASSERT_TRUE(stripLocalesWin(dir, {}));
  EXPECT_EQ(namesIn(dir).size(), 4u);
  ASSERT_TRUE(stripLocalesMac(res, {}));
  EXPECT_EQ(namesIn(res).size(), 2u);

  const fs::path dest = tmp / "bin" / "locales";
  ASSERT_TRUE(copyLocales(dir, dest, {}));
  EXPECT_EQ(namesIn(dest), namesIn(dir));
}

TEST(LocalesTest, LinuxCopyTakesOnDiskNamesAndKeepsEarlierPacks) {
  t::TempDir tmp;
  const fs::path src = tmp / "runtime" / "locales";
  touch(src, {"en-US.pak", "en-US.pak.info", "fr.pak", "fr_FEMININE.pak", "fr_MASCULINE.pak.info", "de.pak"});
  const fs::path dest = tmp / "bin" / "locales";
  // The copy adds to the folder and does not clean it, so a pack that is neither in the list nor
  // in the source must stay.
  t::WriteFile(dest / "it.pak", "left by an earlier development build");

  ASSERT_TRUE(copyLocales(src, dest, {"FR", "en-US"}));
  // The masculine ".info" file is copied although no fr_MASCULINE.pak stands beside it.
  EXPECT_EQ(namesIn(dest), (std::set<std::string>{"en-US.pak", "en-US.pak.info", "fr.pak", "fr_FEMININE.pak",
                                                  "fr_MASCULINE.pak.info", "it.pak"}));
  EXPECT_EQ(t::ReadFile(dest / "fr.pak"), "pack fr.pak");
}

}  // namespace
}  // namespace vk
