/*
 * Exercises the extras pipeline in two layers: resolution, which turns configured strings or
 * entries into source and destination jobs, and applying, which checks those jobs and then copies
 * them. The fixture lays out a small source tree, and its helpers feed either form into the
 * resolver or the whole pipeline with the same platform, project and application. Resolution tests
 * compare job lists and exact error messages, while copy tests look at the files left in the
 * output folder. Error texts are compared nearly everywhere, so rewording a message in the
 * implementation means changing the matching case here.
 */
#include "core/branding/extras.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "util/text.h"
#include "core/branding/branding_testing.h"
#include "testing/testing.h"

namespace vk {
namespace {

namespace t = vk::testing;
using ::testing::ElementsAre;

// GoogleTest builds a new fixture for each test, so files one test adds through it and a changed
// platform_ do not carry over within the object. Members are initialised before the constructor
// body runs, which matters because that body already writes through project_.
class ExtrasTest : public ::testing::Test {
 protected:
  ExtrasTest() {
    app_.Name = "Demo";
    t::WriteFile(p("assets/a.txt"), "a");
    t::WriteFile(p("assets/b.txt"), "b");
    t::WriteFile(p("assets/.hidden.txt"), "h");
    t::WriteFile(p("assets/sub/c.txt"), "c");
    // A folder whose name fits "*.txt": patterns must skip it, and being empty it also shows
    // whether a tree copy keeps folders that hold no files.
    fs::create_directories(p("assets/dir.txt"));
    t::WriteFile(p("one/x.txt"), "one");
    t::WriteFile(p("two/x.txt"), "two");
    // Differs from two/x.txt only in letter case, so the tree needs a file system that tells the
    // two names apart; elsewhere this write would replace the contents of the previous one.
    t::WriteFile(p("two/X.txt"), "TWO");
    t::WriteFile(p("lib/native.so"), "so");
  }

  fs::path p(const std::string& rel) const { return project_.root() / rel; }
  std::string ps(const std::string& rel) const { return p(rel).string(); }
  fs::path bin() const { return project_.bin(); }
  // The empty case is separate because appending "" to a path adds a trailing separator: the
  // result would be "resources/", which does not equal the cleaned destination "resources" that
  // jobs carry.
  std::string res(const std::string& rel = "") const {
    return rel.empty() ? (bin() / "resources").string() : (bin() / "resources" / rel).string();
  }

  // Passing an empty entry list here, and an empty string list in the entries helper, selects
  // which of the two forms resolveExtras uses.
  Result<std::vector<ResolvedExtra>> strings(std::vector<std::string> items) {
    return resolveExtras(platform_, items, {}, bin(), project_.root(), app_);
  }
  Result<std::vector<ResolvedExtra>> entries(std::vector<ExtraEntry> items) {
    return resolveExtras(platform_, {}, items, bin(), project_.root(), app_);
  }
  // Runs the full sequence of resolving, checking and copying. Inside the body the parameters hide
  // the helper methods of the same names.
  Status apply(const std::vector<std::string>& strings, const std::vector<ExtraEntry>& entries, bool allowOverwrite) {
    return applyAppExtras(platform_, strings, entries, bin(), project_.root(), app_, allowOverwrite);
  }

  // Not const, so a test may switch platform before calling a helper; the helpers read it at call
  // time. With this default the contents folder is the output folder itself and resources sits
  // directly below it.
  Platform platform_ = Platform::Of(Os::Linux);
  t::TestProject project_;
  App app_;
};

// Leaving sign out keeps the optional unset, which resolves to a job with Sign false.
ExtraEntry entry(std::string from, std::string to, std::optional<bool> sign = std::nullopt) {
  return ExtraEntry{std::move(from), std::move(to), sign};
}

// Source, destination, tree flag: the parts that vary between cases.
std::vector<std::string> summary(const std::vector<ResolvedExtra>& jobs) {
  std::vector<std::string> out;
  // Sign and Origin are left out of the text, so tests that care about them check them separately.
  for (const auto& j : jobs) out.push_back(j.Source + " -> " + j.Destination + (j.TreeCopy ? " (tree)" : ""));
  return out;
}

TEST_F(ExtrasTest, StringFormResolution) {
  struct Case {
    std::vector<std::string> items;
    std::vector<std::string> want;
  };
  // A single file keeps only its last name: assets/sub/c.txt lands as resources/c.txt, without
  // sub. In the class patterns, "[^a].txt" wants exactly one character before ".txt", so it takes
  // b.txt but neither a.txt nor .hidden.txt.
  const Case cases[] = {
      {{"assets"}, {ps("assets") + " -> " + res("assets") + " (tree)"}},
      {{"assets/"}, {ps("assets") + " -> " + res() + " (tree)"}},
      {{"./lib/../assets/sub/c.txt"}, {ps("assets/sub/c.txt") + " -> " + res("c.txt")}},
      {{ps("lib/native.so")}, {ps("lib/native.so") + " -> " + res("native.so")}},
      {{"", "lib/native.so", ""}, {ps("lib/native.so") + " -> " + res("native.so")}},
      // Flattened, in name order, folders that match skipped, a leading dot not special.
      {{"assets/*.txt"},
       {ps("assets/.hidden.txt") + " -> " + res(".hidden.txt"), ps("assets/a.txt") + " -> " + res("a.txt"),
        ps("assets/b.txt") + " -> " + res("b.txt")}},
      {{"assets/[ab].t?t"}, {ps("assets/a.txt") + " -> " + res("a.txt"), ps("assets/b.txt") + " -> " + res("b.txt")}},
      {{"assets/[^a].txt"}, {ps("assets/b.txt") + " -> " + res("b.txt")}},
  };
  for (const Case& c : cases) {
    auto jobs = strings(c.items);
    ASSERT_TRUE(jobs) << c.items.front() << ": " << jobs.error().Message();
    EXPECT_EQ(summary(*jobs), c.want) << c.items.front();
    for (const auto& j : *jobs) {
      EXPECT_FALSE(j.Sign);
      EXPECT_EQ(j.Origin, "\"" + (c.items.front().empty() ? c.items[1] : c.items.front()) + "\"");
    }
  }
}

TEST_F(ExtrasTest, StringFormFailures) {
  const std::pair<std::string, std::string> cases[] = {
      {"lib/*/helper.dylib",
       R"(extras: wildcards are only supported in the file name, not in directory components: "lib/*/helper.dylib" (use e.g. "lib/*.dylib" instead of "lib/*/helper.dylib"))"},
      {"a[b]/c.txt",
       R"(extras: wildcards are only supported in the file name, not in directory components: "a[b]/c.txt" (use e.g. "lib/*.dylib" instead of "lib/*/helper.dylib"))"},
      {"missing.txt", R"(extras: path "missing.txt" does not exist)"},
      {"assets/dir.*", "extras: glob " + Quote(ps("assets/dir.*")) + " matched no files"},
      {"assets/*.png", "extras: glob " + Quote(ps("assets/*.png")) + " matched no files"},
      // A malformed pattern is reported as such, not taken literally.
      {"assets/[a.txt", "extras: glob " + Quote(ps("assets/[a.txt")) + ": syntax error in pattern"},
      {"assets/[.png", "extras: glob " + Quote(ps("assets/[.png")) + ": syntax error in pattern"},
      {"assets/[z-a].txt", "extras: glob " + Quote(ps("assets/[z-a].txt")) + ": syntax error in pattern"},
  };
  for (const auto& [item, want] : cases) {
    // The valid item comes first, so the case also shows that one bad item fails the whole list
    // instead of returning the jobs resolved before it.
    auto jobs = strings({"assets/a.txt", item});
    ASSERT_FALSE(jobs) << item;
    EXPECT_EQ(jobs.error().Message(), want);
  }
  // The pattern's failure stays reachable as the cause.
  auto malformed = strings({"assets/[.png"});
  ASSERT_FALSE(malformed);
  // Must stop the test here, since the next line dereferences the cause.
  ASSERT_NE(malformed.error().Cause(), nullptr);
  EXPECT_EQ(malformed.error().Cause()->Message(), "syntax error in pattern");

  // The string list wins over the entry list.
  auto jobs = resolveExtras(platform_, {"missing.txt"}, {ExtraEntry{"lib/native.so", "x", true}}, bin(),
                            project_.root(), app_);
  // The entry would resolve on its own, because lib/native.so exists; failure therefore proves
  // that the string list was the one read.
  ASSERT_FALSE(jobs);
}

TEST_F(ExtrasTest, SourceThatCannotBeLookedUpIsAStatFailure) {
  // Linux limits a name to 255 bytes, so looking up 300 fails with "file name too long" rather
  // than "not found". That must not be reported as a path that does not exist.
  const std::string item = "lib/" + std::string(300, 'n');  // longer than any file name may be
  auto jobs = strings({item});
  ASSERT_FALSE(jobs);
  // The outer part quotes the item as configured, while the inner part names the absolute path
  // that was looked up.
  EXPECT_EQ(jobs.error().Message(), "extras: stat " + Quote(item) + ": stat " + ps(item) + ": file name too long");
  auto entryJobs = entries({entry(item, "x")});
  ASSERT_FALSE(entryJobs);
  EXPECT_EQ(entryJobs.error().Message(), jobs.error().Message());
}

TEST_F(ExtrasTest, ObjectFormResolution) {
  const std::string contents = bin().string();
  struct Case {
    ExtraEntry entry;
    std::string want;
  };
  // The slash on "from" decides whether the folder's own name is kept: "assets" to "extra" gives
  // extra/assets, "assets/" to "extra" gives extra. A slash on "to" changes nothing for a folder
  // source.
  const Case cases[] = {
      {{"assets", "extra", std::nullopt}, ps("assets") + " -> " + contents + "/extra/assets (tree)"},
      {{"assets/", "extra", std::nullopt}, ps("assets") + " -> " + contents + "/extra (tree)"},
      {{"assets/", "extra/", std::nullopt}, ps("assets") + " -> " + contents + "/extra (tree)"},
      {{"assets", "extra/", std::nullopt}, ps("assets") + " -> " + contents + "/extra/assets (tree)"},
      {{"lib/native.so", "plugins/deep/n.so", true}, ps("lib/native.so") + " -> " + contents + "/plugins/deep/n.so"},
      // The target stays inside the contents folder even when written like an absolute path.
      {{"lib/native.so", "/n.so", std::nullopt}, ps("lib/native.so") + " -> " + contents + "/n.so"},
  };
  for (const Case& c : cases) {
    auto jobs = entries({c.entry});
    ASSERT_TRUE(jobs) << c.entry.From << ": " << jobs.error().Message();
    EXPECT_THAT(summary(*jobs), ElementsAre(c.want));
    EXPECT_EQ(jobs->front().Sign, c.entry.Sign.value_or(false));
    EXPECT_EQ(jobs->front().Origin, "{from: " + Quote(c.entry.From) + ", to: " + Quote(c.entry.To) + "}");
  }

  // The trailing slash alone makes "to" a folder path; plugins does not exist on disk at this
  // point.
  auto fileToDir = entries({{"lib/native.so", "plugins/", std::nullopt}});
  ASSERT_FALSE(fileToDir);
  EXPECT_EQ(fileToDir.error().Message(),
            R"(extras: "from" is a file ("lib/native.so") but "to" is a directory path ("plugins/"); "to" must be a file path when "from" is a file)");
  // The first entry is valid, so the error must come from the second. The message keeps the slash
  // of "nope/" as written.
  auto missing = entries({entry("lib/native.so", "a"), entry("nope/", "b")});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Message(), R"(extras: path "nope/" does not exist)");
}

TEST_F(ExtrasTest, MacOSTargetsTheBundle) {
  // Has to come before the helper calls. The two forms then differ in base: strings go to
  // Contents/Resources, entries are relative to Contents.
  platform_ = Platform::Of(Os::Mac);  // the bundle is named after the application
  auto s = strings({"lib/native.so"});
  ASSERT_TRUE(s) << s.error().Message();
  EXPECT_EQ(s->front().Destination, (bin() / "Demo.app/Contents/Resources/native.so").string());
  auto e = entries({entry("lib/native.so", "Frameworks/n.dylib", true)});
  ASSERT_TRUE(e) << e.error().Message();
  EXPECT_EQ(e->front().Destination, (bin() / "Demo.app/Contents/Frameworks/n.dylib").string());
}

TEST_F(ExtrasTest, CollisionsFailBeforeAnythingIsCopied) {
  // Both files flatten to resources/x.txt. Overwriting is allowed here, which shows that the
  // permission covers files already on disk and not two jobs claiming one destination.
  auto twoStrings = apply({"lib/native.so", "one/x.txt", "two/x.txt"}, {}, true);
  ASSERT_FALSE(twoStrings);
  EXPECT_EQ(twoStrings.error().Message(),
            "extras: destination " + Quote(res("x.txt")) + R"( is claimed by both "one/x.txt" and "two/x.txt")");

  // The tree's own destination is resources, which differs from the file's target. The clash
  // appears only when the tree is expanded: assets/sub/c.txt would land on resources/sub/c.txt, so
  // claims have to be made per file.
  auto treeAndFile = apply({}, {entry("assets/", "resources"), entry("two/x.txt", "resources/sub/c.txt")}, true);
  ASSERT_FALSE(treeAndFile);
  EXPECT_EQ(treeAndFile.error().Message(), "extras: destination " + Quote(res("sub/c.txt")) +
                                               R"( is claimed by both {from: "assets/", to: "resources"} and )" +
                                               R"({from: "two/x.txt", to: "resources/sub/c.txt"})");
  EXPECT_FALSE(fs::exists(bin()));

  // Letter case makes distinct destinations.
  ASSERT_TRUE(apply({"one/x.txt", "two/X.txt"}, {}, true));
  // Reading both back proves that neither copy replaced the other, which again relies on a
  // case-sensitive file system.
  EXPECT_EQ(t::ReadFile(res("x.txt")), "one");
  EXPECT_EQ(t::ReadFile(res("X.txt")), "TWO");
}

TEST_F(ExtrasTest, AFolderThatHoldsTheOutputIsNotCopiedIntoIt) {
  // Creates the build folders too, so that "build/" and "build/bin/resources" exist as sources and
  // get past resolution to the containment check.
  fs::create_directories(res());
  // By its text, the path loop is not a parent of build/bin; only following the link shows that it
  // holds the output. The expected message still names the link and not its target.
  fs::create_directory_symlink(project_.root(), p("loop"));
  const std::string binText = Quote(bin().string());
  struct Case {
    std::vector<std::string> strings;
    std::vector<ExtraEntry> entries;
    std::string want;
  };
  // The last case passes the output folder check, since resources lies inside bin and does not
  // hold it. It fails on the second rule: without a trailing slash the folder would go to
  // resources/resources, inside itself.
  const Case cases[] = {
      {{"."}, {}, R"(extras ".": source )" + Quote(project_.root().string()) + " contains the output folder " + binText},
      {{"build/"}, {}, R"(extras "build/": source )" + Quote(ps("build")) + " contains the output folder " + binText},
      {{"loop"}, {}, R"(extras "loop": source )" + Quote(ps("loop")) + " contains the output folder " + binText},
      {{}, {entry(".", "copy")}, R"(extras {from: ".", to: "copy"}: source )" + Quote(project_.root().string()) +
                                     " contains the output folder " + binText},
      {{"build/bin/resources"}, {}, R"(extras "build/bin/resources": source )" + Quote(res()) +
                                       " contains its destination " + Quote(res("resources"))},
  };
  for (const Case& c : cases) {
    auto r = apply(c.strings, c.entries, true);
    // Success maps to an empty string, so a case that wrongly succeeds shows up as a text mismatch
    // and error() is not called on a success.
    EXPECT_EQ(r ? "" : r.error().Message(), c.want);
  }
  EXPECT_EQ(t::ListFolder(res()), std::vector<std::string>{}) << "nothing was copied";
}

TEST_F(ExtrasTest, CopiesFilesAndTrees) {
  // An unusual mode, so a copy created with ordinary default permissions would not match it by
  // chance.
  fs::permissions(p("lib/native.so"), fs::perms(0750));
  fs::create_symlink("a.txt", p("assets/link"));
  ASSERT_TRUE(apply({}, {entry("assets", "extra"), entry("lib/native.so", "plugins/n.so", true)}, false));
  EXPECT_EQ(t::ReadFile(bin() / "extra/assets/sub/c.txt"), "c");
  // read_symlink throws when the path is not a link, so a copy that followed the link and wrote a
  // regular file would fail here. The relative target must also be kept word for word.
  EXPECT_EQ(fs::read_symlink(bin() / "extra/assets/link"), "a.txt");
  EXPECT_TRUE(fs::is_directory(bin() / "extra/assets/dir.txt"));
  EXPECT_EQ(t::ReadFile(bin() / "plugins/n.so"), "so");
  EXPECT_EQ(fs::status(bin() / "plugins/n.so").permissions(), fs::perms(0750));

  // Passes with overwriting off because the first run wrote to extra and plugins, leaving
  // resources without any clashing file.
  ASSERT_TRUE(apply({"assets/"}, {}, false));
  EXPECT_EQ(t::ReadFile(res("a.txt")), "a");
  EXPECT_EQ(t::ReadFile(res("sub/c.txt")), "c");
}

TEST_F(ExtrasTest, ProductionRefusesToOverwriteDevelopmentReplaces) {
  t::WriteFile(res("x.txt"), "from the runtime");
  t::WriteFile(res("sub/c.txt"), "from the runtime");

  auto file = apply({"one/x.txt"}, {}, false);
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error().Message(),
            R"(extras "one/x.txt": )" + Quote(ps("one/x.txt")) + " would overwrite existing " + Quote(res("x.txt")));

  // The earlier job is copied; the tree job then refuses before copying any of its files.
  auto tree = apply({"lib/native.so", "assets/"}, {}, false);
  ASSERT_FALSE(tree);
  EXPECT_EQ(tree.error().Message(), R"(extras "assets/": file "sub/c.txt" from source )" + Quote(ps("assets")) +
                                        " would overwrite existing " + Quote(res("sub/c.txt")));
  EXPECT_TRUE(fs::exists(res("native.so")));
  EXPECT_FALSE(fs::exists(res("a.txt")));
  // Still the original text, so the refused first run did not touch the file it complained about.
  EXPECT_EQ(t::ReadFile(res("x.txt")), "from the runtime");

  ASSERT_TRUE(apply({"one/x.txt", "assets/"}, {}, true));
  EXPECT_EQ(t::ReadFile(res("x.txt")), "one");
  EXPECT_EQ(t::ReadFile(res("sub/c.txt")), "c");
}

TEST_F(ExtrasTest, CopyFailures) {
  // A destination folder where the file should go.
  fs::create_directories(res("native.so"));
  // Overwriting is allowed so that the failure comes from the copy itself: replacing a file does
  // not extend to replacing a folder of the same name.
  auto r = apply({"lib/native.so"}, {}, true);
  ASSERT_FALSE(r);
  // Only the start is compared; what follows the last colon is the underlying cause.
  EXPECT_THAT(r.error().Message(), ::testing::StartsWith(R"(extras "lib/native.so": copying )" +
                                                         Quote(ps("lib/native.so")) + " to " + Quote(res("native.so")) + ": "));

  // A tree job whose source stopped being a folder after resolution.
  ResolvedExtra job{ps("lib/native.so"), res("tree"), false, true, R"("lib")"};
  // Called directly because resolving lib/native.so would give a plain file job, which never
  // reaches the tree copy. The Origin "lib" is independent of Source and serves only as the
  // message prefix.
  auto tree = copyExtraDirectoryTree(job, true);
  ASSERT_FALSE(tree);
  EXPECT_EQ(tree.error().Message(), R"(extras "lib": expected directory, got file )" + Quote(ps("lib/native.so")));

  // A parent of the destination that is a file cannot be checked.
  t::WriteFile(bin() / "plugins", "a file");
  // With plugins being a file, the lookup fails with "not a directory" instead of "not found".
  // Only a destination known to be absent may be written when overwriting is off, so this must
  // stop the job.
  auto check = apply({}, {entry("lib/native.so", "plugins/n.so")}, false);
  ASSERT_FALSE(check);
  EXPECT_EQ(check.error().Message(), R"(extras {from: "lib/native.so", to: "plugins/n.so"}: checking destination )" +
                                         Quote((bin() / "plugins/n.so").string()) + " before copying " +
                                         Quote(ps("lib/native.so")) + ": lstat " + (bin() / "plugins/n.so").string() +
                                         ": not a directory");
}

}  // namespace
}  // namespace vk
