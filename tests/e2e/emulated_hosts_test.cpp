// build and dev of the real binary on emulated Windows and macOS hosts (VORKANTEL_TEST_HOST), with
// the stand-in Windows and macOS SDKs and runtimes, a recording rcedit.exe and a recording cmd.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <optional>

#include "e2e/support/e2e_project.h"
#include "e2e/support/emulated_host_e2e.h"
#include "e2e/support/stand_in_sdk.h"
#include "testing/fake_program.h"
#include "testing/http_server.h"
#include "testing/testing.h"

namespace vk::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

const char* kConfig = R"({
  "app": {
    "name": "E2eApp",
    "version": { "major": "2", "minor": "1" },
    "author": "Acme & Sons",
    "copyright": "All rights reserved.",
    "description": "The e2e application",
    "locales": ["de", "FR"],
    "schemes": ["e2e", " e2e ", "e2e<&>\"x\""],
    "bundle": {
      "Windows": { "icon": "assets/app.ico" },
      "macOS": { "bundleID": "dev.acme.e2e", "icon": "assets/app.icns" }
    }
  }
}
)";

// The Windows host with a recorder in place of rcedit.exe. The recorder is optional so that its
// creation can wait for SetUp(), where install() has to run first because the program is placed
// inside the SDK folder.
class WindowsE2E : public EmulatedHostE2E {
 protected:
  void SetUp() override {
    install("windows", kConfig);
    rcedit_.emplace(sdk_ / "bin/rcedit.exe");
  }
  std::optional<FakeProgram> rcedit_;
};

TEST_F(WindowsE2E, BuildBrandsWithRceditAndTheApplicationRuns) {
  RunResult r = run({"build"});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_THAT(r.out, HasSubstr(kSigningSkipped));
  EXPECT_THAT(r.out, HasSubstr("Skipping Windows binary preparation. No 'Windows.installer.exe' property in "
                               "vorkantel.conf.json"));
  EXPECT_THAT(vpk_->Calls(), ::testing::IsEmpty());
  EXPECT_EQ(server_.Hits(runtimePath_), 1);
  // The SDK's copy of the runtime keeps its own executable name; only the copy in the
  // application's folder is renamed, which is why chromium.exe must be absent there.
  EXPECT_TRUE(fs::exists(sdk_ / "runtime/chromium.exe"));
  EXPECT_TRUE(fs::exists(project_ / "build/dist/win-x64/.cache/.vorkantel-config-win-x64"));

  const fs::path bin = distBin();
  EXPECT_FALSE(fs::exists(bin / "chromium.exe"));
  EXPECT_TRUE(fs::exists(bin / "resources/app.bin"));
  EXPECT_TRUE(fs::exists(bin / "resources/vorkantel.app.id"));
  // The runtime's packs are stripped in place: the configured locales (as the runtime spells them),
  // en-US always, their gender variants and .pak.info companions, each byte for byte the runtime's.
  const std::vector<std::string> kept = ListFolder(bin / "locales");
  // ElementsAre is exact and ordered, so a leftover pack of another locale fails just as a missing
  // one does. The configured "FR" has to find fr.pak despite its capitals.
  EXPECT_THAT(kept, ElementsAre("de.pak", "de.pak.info", "de_FEMININE.pak", "de_MASCULINE.pak", "de_NEUTER.pak",
                                "en-US.pak", "en-US.pak.info", "fr.pak", "fr.pak.info", "fr_FEMININE.pak",
                                "fr_MASCULINE.pak", "fr_NEUTER.pak"));
  for (const std::string& name : kept) {
    EXPECT_EQ(ReadFile(bin / "locales" / name), ReadFile(sdk_ / "runtime/locales" / name)) << name;
  }

  // Eight runs for the executable, then eight for chrome.dll; the missing patch stays empty.
  std::vector<std::vector<std::string>> want;
  // The order of targets and runs matters, since the whole list is compared at the end.
  for (const fs::path& target : {bin / "E2eApp.exe", bin / "chrome.dll"}) {
    const std::string t = target.string();
    // Every property takes a run of its own, and values are passed as plain arguments without
    // escaping. The version joins major 2, minor 1 and an empty patch with dots, giving "2.1.".
    // OriginalFilename names E2eApp.exe for chrome.dll too.
    const std::vector<std::vector<std::string>> runs = {
        {t, "--set-version-string", "CompanyName", "Acme & Sons"},
        {t, "--set-version-string", "ProductName", "E2eApp"},
        {t, "--set-version-string", "FileDescription", "The e2e application"},
        {t, "--set-version-string", "LegalCopyright", "All rights reserved."},
        {t, "--set-version-string", "OriginalFilename", "E2eApp.exe"},
        {t, "--set-file-version", "2.1."},
        {t, "--set-product-version", "2.1."},
        {t, "--set-icon", (project_ / "assets/app.ico").string()},
    };
    want.insert(want.end(), runs.begin(), runs.end());
  }
  std::vector<std::vector<std::string>> got;
  for (const FakeCall& call : rcedit_->Calls()) got.push_back(call.args);
  // Comparing complete lists also catches an extra, repeated or reordered run, which a check for
  // single calls would let through.
  EXPECT_EQ(got, want);

  RunResult app = RunProgram((bin / "E2eApp.exe").string(), {"one"}, project_.path());
  EXPECT_EQ(app.exitCode, 0) << app.out << app.err;
  EXPECT_THAT(app.out, HasSubstr("e2e app runs: hello world\nargs=[\"one\"]\n"));
}

TEST_F(WindowsE2E, FailingRceditStopsTheBuild) {
  // The rule matches only the icon call, which comes last for a target, so the seven property runs
  // before it succeed.
  rcedit_->AddRule(FakeRule().WhenArg("--set-icon").Stderr("Fatal error: Unable to set icon\n").Exit(1));
  RunResult r = run({"build"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_THAT(r.out, HasSubstr("rcedit failed: exit status 1, output: Fatal error: Unable to set icon\n"));
  EXPECT_THAT(r.out, Not(HasSubstr(kSigningSkipped)));
  // Seven good runs and the failing eighth, all for the executable: chrome.dll is not touched once
  // a run has failed.
  EXPECT_EQ(rcedit_->Calls().size(), 8u);
  EXPECT_FALSE(fs::exists(distBin() / "resources")) << "nothing is packed after a failed branding";
}

TEST_F(WindowsE2E, DevStartsTheExecutableDirectlyOrThroughCmd) {
  RunResult r = run({"dev", "--verbose", "--remote-debugging-port", "9333", "--", "--exit=3", "second"});
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  EXPECT_THAT(r.out, HasSubstr("[E2eApp.exe] switch --enable-logging=stderr\n"
                               "[E2eApp.exe] switch --remote-debugging-port=9333\n"));
  EXPECT_THAT(r.out, HasSubstr("args=[\"--exit=3\",\"second\"]"));
  EXPECT_THAT(r.out, HasSubstr("E2eApp exited with status 3"));
  EXPECT_TRUE(fs::exists(project_ / "build/bin/.cache/.vorkantel-brand-win-x64"));

  // Without any argument the command interpreter starts it, as on Windows.
  FakeProgramsOnPath onPath;
  onPath.Install("cmd").AddRule(FakeRule().Stdout("cmd started it\n"));
  r = run({"dev"});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_THAT(r.out, HasSubstr("cmd started it\n"));
  const std::vector<FakeCall> calls = onPath.Calls();
  ASSERT_EQ(calls.size(), 1u);
  // cmd /c strips the outermost pair of quotes from such a command. The doubled quotes leave one
  // pair around the path, so a path with spaces remains one word.
  EXPECT_THAT(calls[0].args, ElementsAre("/c", "\"\"" + (project_ / "build/bin/E2eApp.exe").string() + "\"\""));
}

// The macOS host. Both helpers only compose paths from distBin(), so what they name exists only
// once a build has succeeded. The bundle takes the application's name, while the framework inside
// it keeps the name Chromium.
class MacE2E : public EmulatedHostE2E {
 protected:
  void SetUp() override { install("darwin", kConfig); }
  fs::path contents() const { return distBin() / "E2eApp.app/Contents"; }
  fs::path framework() const { return contents() / "Frameworks/Chromium Framework.framework"; }
};

TEST_F(MacE2E, BuildMakesTheBundleAndTheApplicationRuns) {
  RunResult r = run({"build"});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_THAT(r.out, HasSubstr(kSigningSkipped));
  EXPECT_EQ(server_.Hits(runtimePath_), 1);
  EXPECT_THAT(ListFolder(distBin()), ElementsAre("E2eApp.app"));
  EXPECT_TRUE(fs::exists(contents() / "MacOS/E2eApp"));
  // The main executable is renamed, not copied beside the original.
  EXPECT_FALSE(fs::exists(contents() / "MacOS/Chromium"));
  EXPECT_TRUE(fs::exists(contents() / "Resources/app.bin"));
  EXPECT_TRUE(fs::exists(contents() / "Resources/vorkantel.app.id"));
  EXPECT_EQ(ReadFile(contents() / "Resources/app.icns"), "icns");

  // The six property lists, every placeholder filled and the URL schemes escaped.
  const std::string info = ReadFile(contents() / "Info.plist");
  EXPECT_THAT(info, HasSubstr("<key>CFBundleExecutable</key>\n  <string>E2eApp</string>"));
  EXPECT_THAT(info, HasSubstr("<string>dev.acme.e2e</string>"));
  EXPECT_THAT(info, HasSubstr("<string>2.1.</string>"));
  EXPECT_THAT(info, HasSubstr("<string>Acme &amp; Sons</string>"));
  // Three schemes are configured but two remain: " e2e " without its spaces equals the first one
  // and is dropped. The third shows the escaping of <, &, > and the quotes.
  EXPECT_THAT(info, HasSubstr("<array>\n          <string>e2e</string>\n"
                              "          <string>e2e&lt;&amp;&gt;&quot;x&quot;</string>\n        </array>"));
  // A "${" left over would mean a template placeholder that nothing filled.
  EXPECT_THAT(info, Not(HasSubstr("${")));
  const fs::path helpers = framework() / "Versions/Current/Helpers";
  EXPECT_EQ(ListFolder(helpers).size(), 6u) << "five helpers and the crash handler";
  for (const char* suffix : {" Helper", " Helper (Plugin)", " Helper (GPU)", " Helper (Renderer)", " Helper (Alerts)"}) {
    const fs::path helper = helpers / ("E2eApp" + std::string(suffix) + ".app/Contents");
    const std::string plist = ReadFile(helper / "Info.plist");
    EXPECT_THAT(plist, HasSubstr("<string>E2eApp" + std::string(suffix) + "</string>")) << suffix;
    // The pattern stops before the closing tag, so an identifier that continues after .helper
    // matches as well.
    EXPECT_THAT(plist, HasSubstr("<string>dev.acme.e2e.helper")) << suffix;
    EXPECT_THAT(plist, Not(HasSubstr("${"))) << suffix;
    EXPECT_TRUE(fs::exists(helper / ("MacOS/E2eApp" + std::string(suffix)))) << suffix;
    EXPECT_EQ(ReadFile(helper / "Resources/app.icns"), "icns") << suffix;
  }

  // The localized strings carry the application's name and copyright; the framework keeps the
  // configured locales with their variants, en for en-US.
  const std::time_t now = std::time(nullptr);
  const std::string copyright =
      "Copyright " + std::to_string(std::localtime(&now)->tm_year + 1900) + " Acme & Sons. All rights reserved.";
  const std::string strings = "CFBundleDisplayName = \"E2eApp\";\nCFBundleGetInfoString = \"" + copyright +
                              "\";\nNSHumanReadableCopyright = \"" + copyright + "\";\n";
  // Both languages get the same text: the strings are written per locale but not translated.
  EXPECT_EQ(ReadFile(contents() / "Resources/en.lproj/InfoPlist.strings"), strings);
  EXPECT_EQ(ReadFile(contents() / "Resources/de.lproj/InfoPlist.strings"), strings);
  std::vector<std::string> lproj;
  // The folder may hold other resources too, so only the .lproj names are collected before the
  // exact comparison.
  for (const std::string& name : ListFolder(framework() / "Versions/Current/Resources")) {
    if (name.ends_with(".lproj")) lproj.push_back(name);
  }
  EXPECT_THAT(lproj, ElementsAre("de.lproj", "de_FEMININE.lproj", "de_MASCULINE.lproj", "de_NEUTER.lproj", "en.lproj",
                                 "fr.lproj", "fr_FEMININE.lproj", "fr_MASCULINE.lproj", "fr_NEUTER.lproj"));
  const fs::path runtimeResources =
      sdk_ / "runtime/Chromium.app/Contents/Frameworks/Chromium Framework.framework/Versions/Current/Resources";
  for (const std::string& name : lproj) {
    // Equal contents show that the packs were kept as they are, not written anew under the same
    // names.
    EXPECT_EQ(ReadFile(framework() / "Versions/Current/Resources" / name / "locale.pak"),
              ReadFile(runtimeResources / name / "locale.pak"))
        << name;
  }

  RunResult app = RunProgram((contents() / "MacOS/E2eApp").string(), {"one"}, project_.path());
  EXPECT_EQ(app.exitCode, 0) << app.out << app.err;
  EXPECT_THAT(app.out, HasSubstr("e2e app runs: hello world\nargs=[\"one\"]\n"));
}

// The value of key in the property list at path, as Python's plistlib reads it; the parse error
// when it is not a valid property list.
std::string plistValue(const fs::path& path, const std::string& key) {
  // Path and key travel as arguments, not inside the script's text, so quotes or markup in them
  // cannot break the Python code. print ends the value with a newline, which callers include in
  // what they expect. A missing key also makes Python fail and is returned through the same error
  // text.
  RunResult r = RunProgram("python3",
                           {"-c", "import plistlib, sys\nwith open(sys.argv[1], 'rb') as f: print(plistlib.load(f)[sys.argv[2]])",
                            path.string(), key},
                           path.parent_path());
  return r.exitCode == 0 ? r.out : "not a property list: " + r.err;
}

TEST_F(MacE2E, NamesAndAuthorsWithMarkupCharactersGiveValidPropertyLists) {
  struct Case {
    std::string jsonName, name, jsonAuthor, author;
  };
  // Each row gives a value as JSON spells it and as it reads once parsed. The second author would
  // close its element and add a key if written unescaped. In the third row the values look like
  // placeholders themselves, so filling the template must not replace text that an earlier
  // replacement put in.
  const Case cases[] = {
      {R"("Tom & Jerry")", "Tom & Jerry", R"("Acme & Sons")", "Acme & Sons"},
      {R"("A <b> \"c\"")", "A <b> \"c\"", R"("x</string><key>Injected</key><string>y")",
       "x</string><key>Injected</key><string>y"},
      {R"("${APP_AUTHOR}")", "${APP_AUTHOR}", R"("${APP_NAME} \\ 'q'")", "${APP_NAME} \\ 'q'"},
  };
  for (const Case& c : cases) {
    WriteFile(project_ / "vorkantel.conf.json", R"({"app": {"name": )" + c.jsonName + R"(, "author": )" + c.jsonAuthor +
                                                    R"(, "bundle": {"macOS": {"bundleID": "dev.acme.e2e"}}}})");
    RunResult r = run({"build"});
    ASSERT_EQ(r.exitCode, 0) << c.name << "\n" << r.out << r.err;
    // The name also becomes the bundle's folder name, unescaped, which is why none of the names
    // contains a slash.
    const fs::path contents = distBin() / (c.name + ".app/Contents");
    EXPECT_EQ(plistValue(contents / "Info.plist", "CFBundleName"), c.name + "\n");
    // The property list holds the bare author, not the sentence with the year that the first macOS
    // test finds in InfoPlist.strings.
    EXPECT_EQ(plistValue(contents / "Info.plist", "NSHumanReadableCopyright"), c.author + "\n");
    EXPECT_EQ(plistValue(contents / "Info.plist", "CFBundleIdentifier"), "dev.acme.e2e\n");
    // The strings file keeps one quoted value per line, with the quotes of the values escaped.
    const std::string strings = ReadFile(contents / "Resources/en.lproj/InfoPlist.strings");
    std::string escapedName;
    // Quotes and backslashes get a backslash in front, so A <b> "c" becomes A <b> \"c\". Angle
    // brackets stay as they are, because this file is not XML.
    for (char ch : c.name) {
      if (ch == '"' || ch == '\\') escapedName += '\\';
      escapedName += ch;
    }
    EXPECT_THAT(strings, HasSubstr("CFBundleDisplayName = \"" + escapedName + "\";\n")) << c.name;
  }
}

TEST_F(MacE2E, DevStartsTheBundlesExecutableAndReusesItsBranding) {
  RunResult r = run({"dev", "--verbose", "--", "--exit=4"});
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  EXPECT_THAT(r.out, HasSubstr("Reuse branded Chromium: false"));
  // The tool's own switch comes before the words given after the separator, and the separator
  // itself is not passed on.
  EXPECT_THAT(r.out, HasSubstr((project_ / "build/bin/E2eApp.app/Contents/MacOS/E2eApp").string() +
                               " --enable-logging=stderr --exit=4\n"));
  EXPECT_THAT(r.out, HasSubstr("[E2eApp] switch --enable-logging=stderr\n"));
  EXPECT_THAT(r.out, HasSubstr("args=[\"--exit=4\"]"));
  EXPECT_THAT(r.out, HasSubstr("E2eApp exited with status 4"));

  // This run depends on the one before: it finds the bundle already branded in build/bin and must
  // reuse it, and the application must still start from it.
  r = run({"dev", "--verbose"});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_THAT(r.out, HasSubstr("Reuse branded Chromium: true"));
  EXPECT_THAT(r.out, HasSubstr("e2e app runs: hello world"));
  EXPECT_TRUE(fs::exists(project_ / "build/bin/.cache/.vorkantel-brand-mac-x64"));
}

TEST_F(MacE2E, BadInputFailsWithAClearMessage) {
  ASSERT_EQ(run({"build"}).exitCode, 0);  // downloads the runtime
  const fs::path tmpl = sdk_ / "assets/app-helper (GPU)-Info.plist";
  const fs::path versions = sdk_ / "runtime/Chromium.app/Contents/Frameworks/Chromium Framework.framework/Versions";
  struct Case {
    std::string name;
    // A pair that must cancel out, since the cases share one project and each expects to meet only
    // its own fault.
    std::function<void()> breakIt, repair;
    std::string message;
  };
  // The functions capture by reference, so the paths above must outlive the loop. The last case
  // adds its folder to the SDK's runtime, but the message names the copy in the application's
  // bundle. That message breaks off after the added folder's name, leaving the runtime's real
  // version number out of the expectation.
  const Case cases[] = {
      {"empty bundle ID",
       [&] { WriteFile(project_ / "vorkantel.conf.json", R"({"app": {"name": "E2eApp", "bundle": {"macOS": {}}}})"); },
       [&] { WriteFile(project_ / "vorkantel.conf.json", kConfig); },
       "the 'app.bundle.macOS.bundleID' in vorkantel.conf.json cannot be empty"},
      {"missing template", [&] { fs::remove(tmpl); },
       [&] { fs::copy_file(StandInSdkModules() / "@vorkantel/sdk-darwin-arm64/assets/app-helper (GPU)-Info.plist", tmpl); },
       "open " + tmpl.string() + ": no such file or directory"},
      // Files the size list does not name leave the runtime in place.
      {"second framework version", [&] { fs::create_directories(versions / "1.0.0.0"); },
       [&] { fs::remove(versions / "1.0.0.0"); },
       "expected only one directory with version number in " +
           (contents() / "Frameworks/Chromium Framework.framework/Versions").string() + ", found [1.0.0.0 "},
  };
  for (const Case& c : cases) {
    c.breakIt();
    RunResult r = run({"build"});
    EXPECT_EQ(r.exitCode, 1) << c.name;
    EXPECT_THAT(r.out, HasSubstr(c.message)) << c.name;
    // The signing notice stands for a build that got through all the earlier steps, so its absence
    // shows that the fault stopped the build before that point.
    EXPECT_THAT(r.out, Not(HasSubstr(kSigningSkipped))) << c.name;
    c.repair();
  }
  // Still the single download of the first build: neither the failed builds nor the repairs made
  // the tool fetch the runtime again.
  EXPECT_EQ(server_.Hits(runtimePath_), 1);
  EXPECT_THAT(run({"build"}).out, HasSubstr(kSigningSkipped)) << "repaired, the build reaches signing again";
}

}  // namespace
}  // namespace vk::testing
