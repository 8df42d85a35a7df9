#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ctime>
#include <functional>

#include "core/branding/branding.h"
#include "core/branding/branding_testing.h"
#include "testing/testing.h"

namespace vk {
namespace {

namespace t = vk::testing;
using ::testing::ElementsAre;

constexpr const char* kMacConfig = R"({"app": {"name": "Demo", "locales": ["pt-BR"]}})";
// Relative to the bundle. The version number has to match the folder that WriteMacRuntime creates.
constexpr const char* kVersionDir = "Contents/Frameworks/Chromium Framework.framework/Versions/120.0.6099.0";

// The strings files carry the current year, so the expected text has to be computed at run time.
// tm_year counts from 1900.
int thisYear() {
  const std::time_t now = std::time(nullptr);
  return std::localtime(&now)->tm_year + 1900;
}

// The values are picked for their edge cases: the empty minor version gives "3..1", and the author
// holds an ampersand and ends in a full stop.
App macApp() {
  App app;
  app.Name = "Demo";
  app.Author = "Acme & Co.";
  app.Copyright = "All rights reserved";
  app.Version = Version{"3", "", "1"};
  app.Locales = {"pt-BR"};
  // " demo " trims to a repeat of "demo" and is dropped, so two entries reach the property list.
  // In the last one <, >, & and the double quote are escaped, while the single quote stays.
  app.Schemes = {"demo", " demo ", "x<y>&\"z'"};
  // Both optionals are filled here, which is why the tests may reach through app.Bundle->MacOS
  // without checking.
  MacOS& mac = app.Bundle.emplace().MacOS.emplace();
  mac.BundleID = "com.acme.demo";
  mac.Icon = "assets/app.icns";
  return app;
}

// Mirrors TestProject::MacTemplate filled with the values of macApp(), so the three have to change
// together. The name in the first line shows which template a property list came from, and "Demo
// again" shows that a second use of a placeholder is replaced too.
std::string filledPlist(const std::string& templateName) {
  return "<!-- " + templateName +
         " -->\n<string>Demo</string><string>3..1</string>\n<string>Acme &amp; Co.</string><string>com.acme.demo</string>\n"
         "<array>\n          <string>demo</string>\n          <string>x&lt;y&gt;&amp;&quot;z'</string>\n</array>\n"
         "<string>Demo again</string>\n";
}

class BrandingMacTest : public ::testing::Test {
 protected:
  // The package name has to be the one the Mac platform looks up; under another name the runtime
  // and templates would not be found.
  BrandingMacTest() : project_(kMacConfig, "sdk-darwin-arm64") {
    project_.WriteMacTemplates();
    t::WriteFile(project_.root() / "assets" / "app.icns", "icns bytes");
  }
  // Named after the app's Name, so a test that changes the name has to build its own path.
  fs::path bundle() const { return project_.bin() / "Demo.app"; }
  fs::path helpers() const { return bundle() / kVersionDir / "Helpers"; }

  const Platform platform_ = Platform::Of(Os::Mac);
  t::TestProject project_;
};

// Covers the whole path from runtime to finished bundle. The locale allowlist prunes only the
// framework: the application's own Resources keeps de.lproj and fr.lproj although the app asks for
// pt-BR alone.
TEST_F(BrandingMacTest, BundleCarriesTheApplicationsNamesPropertyListsIconsAndLocales) {
  project_.WriteMacRuntime();
  // Branding replaces the bundle but not the folder around it: old.txt has to vanish while
  // keep.txt survives.
  t::WriteFile(bundle() / "Contents" / "old.txt", "an earlier bundle");
  t::WriteFile(project_.bin() / "keep.txt", "beside the bundle");

  ASSERT_TRUE(copyAndBrandChromiumBinary(platform_, project_.bin(), t::Inputs(platform_, project_.root(), macApp())));

  EXPECT_THAT(t::ListFolder(project_.bin()), ElementsAre("Demo.app", "keep.txt"));
  EXPECT_THAT(t::ListFolder(bundle() / "Contents"), ElementsAre("Frameworks", "Info.plist", "MacOS", "Resources"));
  EXPECT_EQ(t::ReadFile(bundle() / "Contents/MacOS/Demo"), "stand-in main executable");
  // The stale application files are gone; the icon and the .lproj folders are there.
  EXPECT_THAT(t::ListFolder(bundle() / "Contents/Resources"), ElementsAre("app.icns", "de.lproj", "en.lproj", "fr.lproj"));
  EXPECT_EQ(t::ReadFile(bundle() / "Contents/Resources/app.icns"), "icns bytes");

  EXPECT_THAT(t::ListFolder(helpers()),
              ElementsAre("Demo Helper (Alerts).app", "Demo Helper (GPU).app", "Demo Helper (Plugin).app",
                          "Demo Helper (Renderer).app", "Demo Helper.app"));
  // Entry 0 is the template of the application itself and helper i uses entry i + 1, so
  // MacTemplateNames() has to list the helpers in the order of macOSHelperSuffixes().
  const std::vector<std::string> templates = t::TestProject::MacTemplateNames();
  EXPECT_EQ(t::ReadFile(bundle() / "Contents/Info.plist"), filledPlist(templates[0]));
  for (size_t i = 0; i < macOSHelperSuffixes().size(); ++i) {
    const std::string helper = "Demo" + macOSHelperSuffixes()[i];
    const fs::path contents = helpers() / (helper + ".app") / "Contents";
    // The runtime stored this text under "Chromium" plus the suffix, so a match proves that each
    // executable was renamed within its own helper and none were swapped.
    EXPECT_EQ(t::ReadFile(contents / "MacOS" / helper), "helper" + macOSHelperSuffixes()[i]);
    EXPECT_EQ(t::ReadFile(contents / "Info.plist"), filledPlist(templates[i + 1])) << helper;
    EXPECT_EQ(t::ReadFile(contents / "Resources/app.icns"), "icns bytes") << helper;
  }

  // pt-BR and en-US (as en) stay in the framework; the link to the version folder stays a link.
  EXPECT_THAT(t::ListFolder(bundle() / kVersionDir / "Resources"), ElementsAre("en.lproj", "pt_BR.lproj"));
  // WriteMacRuntime links Current to 120.0.6099.0 by a relative name, so the link still resolves
  // inside the copied bundle.
  EXPECT_TRUE(fs::is_symlink(bundle() / "Contents/Frameworks/Chromium Framework.framework/Versions/Current"));

  // The author's own full stop meets the one the format adds, which gives "Co..". The ampersand
  // stays bare because a strings file is not XML.
  const std::string copyright = "Copyright " + std::to_string(thisYear()) + " Acme & Co.. All rights reserved";
  // The old "Chromium 120.0.6099.0, " prefix goes with the rest of the replaced value.
  // "ChromiumLike" turns into "DemoLike" because the renaming does not look for whole words.
  const std::string strings = "CFBundleDisplayName = \"Demo\";\nCFBundleGetInfoString = \"" + copyright +
                              "\";\nNSHumanReadableCopyright = \"" + copyright +
                              "\";\nNSMicrophoneUsageDescription = \"Websites in DemoLike may ask for the microphone.\";\n";
  EXPECT_EQ(t::ReadFile(bundle() / "Contents/Resources/en.lproj/InfoPlist.strings"), strings);
  EXPECT_EQ(t::ReadFile(bundle() / "Contents/Resources/de.lproj/InfoPlist.strings"), strings);
  EXPECT_EQ(t::FileMode(bundle() / "Contents/Resources/en.lproj/InfoPlist.strings"), 0644u);
  // This file also sits in a .lproj folder, but only InfoPlist.strings is patched.
  EXPECT_EQ(t::ReadFile(bundle() / "Contents/Resources/fr.lproj/other.strings"), "Chromium stays");
}

TEST_F(BrandingMacTest, WithoutIconOrSchemesOrAllowlist) {
  project_.WriteMacRuntime();
  App app = macApp();
  // The icon is the one thing branding puts into a helper's Resources, so without it that folder
  // is not created at all.
  app.Bundle->MacOS->Icon.clear();
  // Both schemes are blank after trimming. The placeholder becomes empty text and leaves a blank
  // line between the array tags.
  app.Schemes = {" ", ""};
  app.Locales = {"all"};
  ASSERT_TRUE(brandChromiumBinaryMac(project_.bin(), t::Inputs(platform_, project_.root(), app)));
  EXPECT_FALSE(fs::exists(bundle() / "Contents/Resources/app.icns"));
  EXPECT_FALSE(fs::exists(helpers() / "Demo Helper.app/Contents/Resources"));
  EXPECT_THAT(t::ReadFile(bundle() / "Contents/Info.plist"), ::testing::HasSubstr("<array>\n\n</array>"));
  // "all" turns the pruning off, so the five locale folders of the runtime remain.
  EXPECT_EQ(t::ListFolder(bundle() / kVersionDir / "Resources").size(), 5u);
}

// Writing the property list and the icon creates the helper's folders even though the runtime had
// none. The listing has no MacOS folder because there was no executable to rename.
TEST_F(BrandingMacTest, HelperMissingFromTheRuntimeStillGetsItsPropertyList) {
  project_.WriteMacRuntime({" Helper (Alerts)"});
  ASSERT_TRUE(brandChromiumBinaryMac(project_.bin(), t::Inputs(platform_, project_.root(), macApp())));
  EXPECT_THAT(t::ListFolder(helpers() / "Demo Helper (Alerts).app/Contents"), ElementsAre("Info.plist", "Resources"));
  EXPECT_EQ(t::ReadFile(helpers() / "Demo Helper (Alerts).app/Contents/Info.plist"),
            filledPlist("app-helper (Alerts)-Info.plist"));
}

TEST_F(BrandingMacTest, EmptyBundleIdStopsBeforeAnyPropertyListIsFilled) {
  project_.WriteMacRuntime();
  App app = macApp();
  app.Bundle->MacOS->BundleID.clear();
  auto r = brandChromiumBinaryMac(project_.bin(), t::Inputs(platform_, project_.root(), app));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "the 'app.bundle.macOS.bundleID' in vorkantel.conf.json cannot be empty");
  // The bundle already holds the raw template instead of the runtime's "generic Info.plist", so
  // the templates are copied in before the bundle ID is checked, and filled only after it.
  EXPECT_EQ(t::ReadFile(bundle() / "Contents/Info.plist"), t::TestProject::MacTemplate("app-Info.plist"));
  EXPECT_EQ(t::ReadFile(helpers() / "Demo Helper.app/Contents/Info.plist"),
            t::TestProject::MacTemplate("app-helper-Info.plist"));
}

// Placeholders have to be filled in one pass. Replacing them one after another could expand a
// major version of "${APP_VERSION_MINOR}" again, into the empty minor version, and give "..1"
// where "${APP_VERSION_MINOR}..1" is wanted.
TEST_F(BrandingMacTest, ValuesAreEscapedOnceAndNeverExpandedAgain) {
  struct Case {
    std::string name, author, bundleId, major;
    std::string want;  // the filled template's first three lines
  };
  const Case cases[] = {
      {"Tom & Jerry", "Acme", "com.tj", "1",
       "<string>Tom &amp; Jerry</string><string>1..1</string>\n<string>Acme</string><string>com.tj</string>"},
      // A value that would close the element and add a key of its own stays text.
      {"Demo", "x</string><key>Injected</key><string>y", "com.acme", "2",
       "<string>Demo</string><string>2..1</string>\n<string>x&lt;/string&gt;&lt;key&gt;Injected&lt;/key&gt;&lt;"
       "string&gt;y</string><string>com.acme</string>"},
      // Placeholders inside values, and text that looks escaped already.
      {"${APP_AUTHOR}", "${APP_BUNDLE_ID} &amp;", "${APP_NAME}", "${APP_VERSION_MINOR}",
       "<string>${APP_AUTHOR}</string><string>${APP_VERSION_MINOR}..1</string>\n<string>${APP_BUNDLE_ID} "
       "&amp;amp;</string><string>${APP_NAME}</string>"},
      {"Q\"uote's", "<>", "a.b", "\"", "<string>Q&quot;uote's</string><string>&quot;..1</string>\n<string>&lt;&gt;"
       "</string><string>a.b</string>"},
  };
  project_.WriteMacRuntime();
  for (const Case& c : cases) {
    // Each case brands under another name, so the bundle of the case before is cleared away first.
    fs::remove_all(project_.bin());
    App app = macApp();
    app.Name = c.name;
    app.Author = c.author;
    app.Bundle->MacOS->BundleID = c.bundleId;
    app.Version->Major = c.major;
    app.Schemes = {};
    ASSERT_TRUE(brandChromiumBinaryMac(project_.bin(), t::Inputs(platform_, project_.root(), app))) << c.name;
    // The bundle folder carries the name as configured, for example "Tom & Jerry.app"; escaping
    // applies only inside the property list.
    const std::string plist = t::ReadFile(project_.bin() / (c.name + ".app") / "Contents/Info.plist");
    // Skips the comment line that names the template. The comparison then stops at the length of
    // the wanted text, so the scheme array and the last line are not checked here.
    const std::string body = plist.substr(plist.find('\n') + 1);
    EXPECT_EQ(body.substr(0, c.want.size()), c.want) << c.name;
  }
}

TEST_F(BrandingMacTest, BadRuntimeOrSdk) {
  // The cases damage the runtime, but the framework errors name the copy in the bundle, hence the
  // two paths.
  const fs::path versions = project_.runtime() / "Chromium.app/Contents/Frameworks/Chromium Framework.framework/Versions";
  const fs::path bundleVersions = bundle() / "Contents/Frameworks/Chromium Framework.framework/Versions";
  struct Case {
    std::string name;
    // Runs after the runtime and templates are written anew, and before branding.
    std::function<void()> breakIt;
    std::vector<std::string> locales;
    std::string message;
  };
  const Case cases[] = {
      {"missing template", [&] { fs::remove(project_.sdk() / "assets" / "app-helper (GPU)-Info.plist"); }, {},
       "open " + (project_.sdk() / "assets" / "app-helper (GPU)-Info.plist").string() + ": no such file or directory"},
      {"two version folders", [&] { fs::create_directories(versions / "119.0.0.0"); }, {},
       "expected only one directory with version number in " + bundleVersions.string() +
           ", found [119.0.0.0 120.0.6099.0]"},
      {"no framework", [&] { fs::remove_all(project_.runtime() / "Chromium.app/Contents/Frameworks"); }, {},
       "open " + bundleVersions.string() + ": no such file or directory"},
      {"locale the framework lacks", [] {}, {"xx"},
       "requested locale 'xx' not found in runtime (missing " + (bundle() / kVersionDir / "Resources/xx.lproj").string() +
           ")"},
  };
  for (const Case& c : cases) {
    fs::remove_all(project_.runtime());
    project_.WriteMacTemplates();
    project_.WriteMacRuntime();
    c.breakIt();
    App app = macApp();
    app.Locales = c.locales;
    auto r = copyAndBrandChromiumBinary(platform_, project_.bin(), t::Inputs(platform_, project_.root(), app));
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().Message(), c.message) << c.name;
  }
}

// The year is a parameter, so the wanted texts can be fixed. Empty parts keep their punctuation
// and trailing space, and "$" and backslashes pass through as they are.
TEST(MacOSCopyrightTest, Forms) {
  struct Case {
    std::string author, copyright, want;
  };
  const Case cases[] = {
      {"Acme", "All rights reserved.", "Copyright 2031 Acme. All rights reserved."},
      {"Acme Inc.", "", "Copyright 2031 Acme Inc.. "},
      {"", "", "Copyright 2031 . "},
      {"$HOME \\1", "100% ${x}", "Copyright 2031 $HOME \\1. 100% ${x}"},
  };
  for (const Case& c : cases) {
    BrandingSettings settings;
    settings.Author = c.author;
    settings.Copyright = c.copyright;
    EXPECT_EQ(macOSCopyrightText(settings, 2031), c.want);
  }
}

TEST(InfoPlistStringsTest, CopyrightLinesAreReplacedLiterallyAndEveryChromiumRenamed) {
  t::TempDir tmp;
  const fs::path file = tmp / "Resources/en.lproj/InfoPlist.strings";
  // The match runs to the last quote and semicolon on its line, so "a";"b"; is replaced as one
  // value while the trailing comment on the first line stays. A value that spans two lines is left
  // alone. The key may follow other letters, as in XNSHumanReadableCopyright.
  t::WriteFile(file,
               "NSHumanReadableCopyright = \"old\"; /* Chromium */\n"
               "CFBundleGetInfoString = \"a\";\"b\";\n"
               "CFBundleGetInfoString = \"spans\nlines\";\n"
               "XNSHumanReadableCopyright = \"prefixed\";\n");
  // Starts with a narrower mode to show that patching sets 0644 and does not keep what was there.
  fs::permissions(file, fs::perms(0600));
  // A plain file with a .lproj name has to be passed over without an error.
  t::WriteFile(tmp / "Resources/notes.lproj", "a file, not a folder");
  t::WriteFile(tmp / "Resources/Chromium.txt", "Chromium");
  BrandingSettings settings;
  settings.Name = "My \"App\"";
  // "$1" and "\0" would be group references in a regex replacement; they have to come out as plain
  // text.
  settings.Author = "$1 \\0 & Co";
  settings.Copyright = "Chromium-free \"quoted\"";

  ASSERT_TRUE(patchInfoPlistStringsMac(tmp / "Resources", settings));
  // Quotes and backslashes of the values are escaped once, so each value stays one string.
  const std::string line =
      "Copyright " + std::to_string(thisYear()) + " $1 \\\\0 & Co. My \\\"App\\\"-free \\\"quoted\\\"";
  EXPECT_EQ(t::ReadFile(file), "NSHumanReadableCopyright = \"" + line + "\"; /* My \\\"App\\\" */\n"
                               "CFBundleGetInfoString = \"" + line + "\";\n"
                               "CFBundleGetInfoString = \"spans\nlines\";\n"
                               "XNSHumanReadableCopyright = \"" + line + "\";\n");
  EXPECT_EQ(t::FileMode(file), 0644u);
  EXPECT_EQ(t::ReadFile(tmp / "Resources/Chromium.txt"), "Chromium");
}

TEST(InfoPlistStringsTest, UnreadableFolders) {
  t::TempDir tmp;
  t::WriteFile(tmp / "Resources", "not a folder");
  // Default settings are enough, since the call fails before it would use them.
  auto r = patchInfoPlistStringsMac(tmp / "Resources", BrandingSettings{});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "failed to read resources directory " + (tmp / "Resources").string() + ": open " +
                                     (tmp / "Resources").string() + ": not a directory");

  // A strings file that cannot be looked up (a link to itself) is reported, not skipped.
  const fs::path strings = tmp / "Other/de.lproj/InfoPlist.strings";
  fs::create_directories(strings.parent_path());
  // The relative target resolves in the link's own folder, so it points at itself. Looking it up
  // fails with an error other than "not found", which must not pass for a missing file.
  fs::create_symlink("InfoPlist.strings", strings);
  r = patchInfoPlistStringsMac(tmp / "Other", BrandingSettings{});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "failed to read " + strings.string() + ": stat " + strings.string() +
                                     ": too many levels of symbolic links");
}

}  // namespace
}  // namespace vk
