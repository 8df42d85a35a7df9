/*
 * Checks which configuration values the validators accept and the wording of the errors for those
 * they refuse. The usual shape is a local table: each row gives an input and the expected message,
 * the loop puts the input into a freshly built record, calls one validator and compares the
 * resulting text, with the empty string standing for success. Where a rule depends on the
 * operating system, a HostOverride is held in scope around the call, so one run covers the rules
 * of several systems. The closing tests for Linux packages start from a valid application, change
 * it through a function per row and look for a fragment of the error.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "testing/host_testing.h"
#include "testing/testing.h"
#include "project/config.h"
#include "os/host.h"
#include "util/text.h"

namespace vk {
namespace {

// "" means the value is accepted.
std::string messageOf(const Status& st) { return st ? "" : st.error().Message(); }

// No host is forced here, so the rows run under the rules of whatever system runs the test. Names
// whose verdict differs between systems, such as "a:b", are left to AppNameTakesTheHostRule.
TEST(ValidateAppNameTest, Cases) {
  const std::string sep = "must not contain \"/\" or \"\\\" in vorkantel.conf.json";
  struct Case {
    std::string name;
    std::string want;
  };
  // The wanted texts hold the name in its escaped form: the single backslash of a\b comes out
  // doubled, and the zero byte as \x00. That name is built with an explicit length of 3 because a
  // plain literal would end at the zero byte and test just "a". The two dot names are refused as
  // whole names, while "..." and "a.b" pass. "Demo\n" must be reported for its control character,
  // not for a trailing blank.
  const Case cases[] = {
      {"Demo", ""},
      {"My App 2", ""},
      {"a.b", ""},
      {"...", ""},
      {"chromium", ""},  // the runtime's program is copied under the application's name
      {"Ünïcödé", ""},
      {"../../../../NOTES.txt", "app.name \"../../../../NOTES.txt\" " + sep},
      {"/tmp/x", "app.name \"/tmp/x\" " + sep},
      {"a/b", "app.name \"a/b\" " + sep},
      {"a\\b", "app.name \"a\\\\b\" " + sep},
      {std::string("a\0b", 3), "app.name \"a\\x00b\" must not contain control characters in vorkantel.conf.json"},
      {"Demo\n", "app.name \"Demo\\n\" must not contain control characters in vorkantel.conf.json"},
      {"Demo\x7f", "app.name \"Demo\\x7f\" must not contain control characters in vorkantel.conf.json"},
      {".", "app.name \".\" is not a file name in vorkantel.conf.json"},
      {"..", "app.name \"..\" is not a file name in vorkantel.conf.json"},
      {"   ", "app.name \"   \" must not start or end with blanks in vorkantel.conf.json"},
      {" Demo", "app.name \" Demo\" must not start or end with blanks in vorkantel.conf.json"},
      {"Demo ", "app.name \"Demo \" must not start or end with blanks in vorkantel.conf.json"},
      {"icudtl.dat", "app.name \"icudtl.dat\" is taken by the runtime's own files in the bin folder in vorkantel.conf.json"},
      {"locales", "app.name \"locales\" is taken by the runtime's own files in the bin folder in vorkantel.conf.json"},
      {"Resources", "app.name \"Resources\" is taken by the runtime's own files in the bin folder in vorkantel.conf.json"},
      {"libvulkan.so.1", "app.name \"libvulkan.so.1\" is taken by the runtime's own files in the bin folder in vorkantel.conf.json"},
  };
  for (const Case& c : cases) {
    App app;
    app.Name = c.name;
    // PrintToString shows the name with its control characters escaped, so a failing row can still
    // be told apart in the output.
    EXPECT_EQ(messageOf(ValidateAppName(app)), c.want) << ::testing::PrintToString(c.name);
  }
}

// NameRules::Host follows the host in force, while Windows and Posix fix the rule set whatever the
// host is. That is why "a|b" is refused under Windows rules on linux, and "a:b" passes under Posix
// rules on windows. The ban on separators, dot names, control characters and outer blanks shows up
// under more than one rule set.
TEST(ValidateFileNameValueTest, TheRuleOfEachSystem) {
  struct Case {
    std::string value;
    NameRules rules;
    std::string host;
    // Just the middle of the message; the loop adds the key and quoted value before it and the
    // file name after it.
    std::string why;  // "" when accepted
  };
  const std::string windowsChars = "must not contain any of <>:\"|?* on Windows";
  // Device names are matched without regard to case and also with an extension: "Lpt9" and
  // "con.txt" are refused. The match covers the whole stem and a limited range of digits, so
  // "CONSOLE" and "COM0" pass.
  const Case cases[] = {
      {"My App-1.2", NameRules::Host, "linux", ""},
      {"a:b", NameRules::Host, "linux", ""},
      {"CON", NameRules::Host, "darwin", ""},
      {"a:b", NameRules::Host, "windows", windowsChars},
      {"what?", NameRules::Host, "windows", windowsChars},
      {"a|b", NameRules::Windows, "linux", windowsChars},
      {"a:b", NameRules::Posix, "windows", ""},
      {"CON", NameRules::Host, "windows", "is a reserved Windows device name"},
      {"con.txt", NameRules::Windows, "linux", "is a reserved Windows device name"},
      {"Lpt9", NameRules::Windows, "darwin", "is a reserved Windows device name"},
      {"CONSOLE", NameRules::Windows, "linux", ""},
      {"COM0", NameRules::Windows, "linux", ""},
      {"../out", NameRules::Posix, "linux", "must not contain \"/\" or \"\\\""},
      {"a\\b", NameRules::Posix, "darwin", "must not contain \"/\" or \"\\\""},
      {"..", NameRules::Windows, "linux", "is not a file name"},
      {"tab\there", NameRules::Posix, "linux", "must not contain control characters"},
      {" x", NameRules::Host, "windows", "must not start or end with blanks"},
  };
  for (const Case& c : cases) {
    // Must exist before the validator runs, since NameRules::Host is resolved during the call.
    // Declared inside the loop body, it ends with the pass, before the next row sets its own host.
    HostOverride host(c.host);
    // An accepted row has to stay fully empty rather than become a sentence without a reason. For
    // "a:b" on windows the result is: some.key "a:b" must not contain any of <>:"|?* on Windows in
    // vorkantel.conf.json. Quote builds the expected value here, so the escaping itself is pinned
    // by the tables that spell it out literally.
    const std::string want =
        c.why.empty() ? "" : "some.key " + Quote(c.value) + " " + c.why + " in vorkantel.conf.json";
    EXPECT_EQ(messageOf(ValidateFileNameValue("some.key", c.value, c.rules)), want) << c.value << " on " << c.host;
  }
}

TEST(ValidateFileNamesTest, EveryNameValueIsCheckedUnderItsKey) {
  // Creates every optional record on the way to the installer settings. The rows below dereference
  // these optionals without a check, which would be undefined behaviour if one were empty. The
  // names inside the records stay unset.
  auto base = [] {
    App app;
    app.Name = "Demo";
    app.Version = Version{"1", "2", "3"};
    app.Bundle.emplace();
    app.Bundle->Windows.emplace().Installer.emplace().Exe.emplace();
    app.Bundle->MacOS.emplace().Installer.emplace().Dmg.emplace();
    return app;
  };
  {
    // One App is checked twice, with its names unset and then with ordinary ones. This shows that
    // the starting point of the rows below is accepted, so a refusal there comes from the row's
    // own change.
    App app = base();
    EXPECT_TRUE(ValidateFileNames(app)) << "unset names take their defaults";
    app.Bundle->Windows->Installer->Exe->Name = "Demo Setup.exe";
    app.Bundle->MacOS->BundleID = "com.example.demo";
    app.Bundle->MacOS->Installer->Dmg->Name = "Demo.dmg";
    EXPECT_TRUE(ValidateFileNames(app));
  }
  struct Case {
    std::function<void(App&)> set;
    std::string want;
  };
  // Starts with a blank, unlike the text of the same name in the application name test, because
  // here the quoted values in the rows end right at the closing quote.
  const std::string sep = " must not contain \"/\" or \"\\\" in vorkantel.conf.json";
  // The messages come in two styles. Most keys are written from "app." on with the value quoted
  // after them. For installationFolderName, several Windows folder rules have their own wording,
  // with the key in single quotes and no "app." in front: compare "NUL" as the installer's name
  // with "COM1" as its folder. A leading blank in the folder name, though, is reported in the
  // common style, so the key appears in both spellings.
  const Case cases[] = {
      {[](App& a) { a.Version->Major = "1/../../x"; }, "app.version.major \"1/../../x\"" + sep},
      {[](App& a) { a.Version->Patch = "3\n"; },
       "app.version.patch \"3\\n\" must not contain control characters in vorkantel.conf.json"},
      {[](App& a) { a.Bundle->Windows->Installer->Exe->Name = "../bin/Demo"; },
       "app.bundle.Windows.installer.exe.name \"../bin/Demo\"" + sep},
      {[](App& a) { a.Bundle->Windows->Installer->Exe->Name = "NUL"; },
       "app.bundle.Windows.installer.exe.name \"NUL\" is a reserved Windows device name in vorkantel.conf.json"},
      {[](App& a) { a.Bundle->Windows->Installer->Exe->PackageId = "..\\..\\x"; },
       "app.bundle.Windows.installer.exe.packageId \"..\\\\..\\\\x\"" + sep},
      {[](App& a) { a.Bundle->Windows->Installer->Exe->InstallationFolderName = "a:b"; },
       "'bundle.Windows.installer.exe.installationFolderName' contains the character ':' which is not allowed in a "
       "Windows folder name (forbidden characters: \\/:*?\"<>|) in vorkantel.conf.json"},
      {[](App& a) { a.Bundle->Windows->Installer->Exe->InstallationFolderName = "COM1"; },
       "'bundle.Windows.installer.exe.installationFolderName' value \"COM1\" is a reserved Windows device name and "
       "cannot be used as a folder name in vorkantel.conf.json"},
      {[](App& a) { a.Bundle->Windows->Installer->Exe->InstallationFolderName = "Demo\t"; },
       "'bundle.Windows.installer.exe.installationFolderName' contains a control character (0x09) which is not "
       "allowed in a Windows folder name in vorkantel.conf.json"},
      {[](App& a) { a.Bundle->Windows->Installer->Exe->InstallationFolderName = "Demo."; },
       "'bundle.Windows.installer.exe.installationFolderName' must not end with a dot or space in "
       "vorkantel.conf.json"},
      {[](App& a) { a.Bundle->Windows->Installer->Exe->InstallationFolderName = " Demo"; },
       "app.bundle.Windows.installer.exe.installationFolderName \" Demo\" must not start or end with blanks in "
       "vorkantel.conf.json"},
      {[](App& a) { a.Bundle->MacOS->BundleID = "../../victim"; }, "app.bundle.macOS.bundleID \"../../victim\"" + sep},
      {[](App& a) { a.Bundle->MacOS->Installer->Dmg->Name = "/tmp/any.dmg"; },
       "app.bundle.macOS.installer.dmg.name \"/tmp/any.dmg\"" + sep},
      {[](App& a) { a.Bundle->MacOS->Installer->Dmg->Name = ".."; },
       "app.bundle.macOS.installer.dmg.name \"..\" is not a file name in vorkantel.conf.json"},
      {[](App& a) { a.Bundle->MacOS->Installer->Dmg->VolumeName = "x/../../y"; },
       "app.bundle.macOS.installer.dmg.volumeName \"x/../../y\"" + sep},
  };
  for (const Case& c : cases) {
    // A new base for each row keeps the changes from piling up; otherwise the error of an earlier
    // row could hide the one being tested.
    App app = base();
    c.set(app);
    EXPECT_EQ(messageOf(ValidateFileNames(app)), c.want);
  }
}

// The same value gets opposite verdicts as the host changes, which shows that ValidateAppName
// applies the rules of NameRules::Host instead of a fixed set.
TEST(ValidateFileNamesTest, AppNameTakesTheHostRule) {
  App app;
  app.Name = "a:b";
  {
    // The inner braces end this override before the windows one is built, so the two never
    // overlap.
    HostOverride host("linux");
    EXPECT_TRUE(ValidateAppName(app));
  }
  // Stays in force to the end of the test and so covers the "CON" check as well.
  HostOverride host("windows");
  EXPECT_EQ(messageOf(ValidateAppName(app)),
            "app.name \"a:b\" must not contain any of <>:\"|?* on Windows in vorkantel.conf.json");
  app.Name = "CON";
  EXPECT_EQ(messageOf(ValidateAppName(app)), "app.name \"CON\" is a reserved Windows device name in vorkantel.conf.json");
}

TEST(ValidateDmgWindowTest, ValuesAreWithinAScreen) {
  // Each emplace returns a reference to the record it has just created, which lets one expression
  // build the whole path down to the disk image and assign the window there.
  auto withWindow = [](const Window& w) {
    App app;
    app.Bundle.emplace().MacOS.emplace().Installer.emplace().Dmg.emplace().Window = w;
    return app;
  };
  // Nothing on the path is required: an App without a bundle passes, and so does a window with no
  // value set.
  EXPECT_TRUE(ValidateDmgWindow(App{}));
  EXPECT_TRUE(ValidateDmgWindow(withWindow(Window{})));
  Window fine;
  // Positions may be negative, from -16384 to 16384, whereas sizes start at 0. The icon size of 0
  // below also shows that the lower bound itself is allowed.
  fine.Position = Position{-1920, 0};  // a display left of the main one
  fine.Size = Size{640, 480};
  fine.Icon = Icon{Position{10, 10}, 0};
  fine.AppDropLink = Position{400, 10};
  fine.TextSize = 16;
  EXPECT_TRUE(ValidateDmgWindow(withWindow(fine)));

  struct Case {
    std::function<void(Window&)> set;
    std::string want;
  };
  const std::string key = "app.bundle.macOS.installer.dmg.window.";
  const std::string in = " in vorkantel.conf.json";
  // Each kind of value has its own upper limit: 16384 for the window's sides, 512 for the icon and
  // 128 for the text. The error names the single coordinate at fault, so an icon moved to x 99999
  // is reported under icon.position.x although its size of 64 is fine. The value 1 << 20 is
  // printed as 1048576.
  const Case cases[] = {
      {[](Window& w) { w.Size = Size{-1, 100}; }, key + "size.width -1 must be between 0 and 16384" + in},
      {[](Window& w) { w.Size = Size{100, 100000}; }, key + "size.height 100000 must be between 0 and 16384" + in},
      {[](Window& w) { w.Position = Position{0, -100000}; },
       key + "position.y -100000 must be between -16384 and 16384" + in},
      {[](Window& w) { w.Icon = Icon{Position{0, 0}, -8}; }, key + "icon.size -8 must be between 0 and 512" + in},
      {[](Window& w) { w.Icon = Icon{Position{99999, 0}, 64}; },
       key + "icon.position.x 99999 must be between -16384 and 16384" + in},
      {[](Window& w) { w.AppDropLink = Position{0, 1 << 20}; },
       key + "appDropLink.y 1048576 must be between -16384 and 16384" + in},
      {[](Window& w) { w.TextSize = -3; }, key + "textSize -3 must be between 0 and 128" + in},
  };
  for (const Case& c : cases) {
    // Starts with nothing set, so the row's field is the one value that can be out of range.
    Window w;
    c.set(w);
    EXPECT_EQ(messageOf(ValidateDmgWindow(withWindow(w))), c.want);
  }
}

TEST(ValidateLocalesTest, Cases) {
  struct Case {
    std::vector<std::string> locales;
    std::string want;
  };
  // Outer blanks and the case of "all" are ignored when judging: " en-US " and "ALL" pass, while a
  // blank inside, as in " e n ", is refused. An entry of blanks counts as empty and gets the
  // shorter message. The index counts from zero, so {"de", "en_US"} fails at app.locales[1]. One
  // subtag after the language is accepted, as in "sr-Latn" or "es-419", but "zh-Hant-TW" with two
  // is not, nor is a hyphen with nothing after it.
  const Case cases[] = {
      {{}, ""},
      {{" en-US ", "en", "sr-Latn", "es-419", "ALL", " all "}, ""},
      {{"de", "en_US"},
       "app.locales[1] invalid locale 'en_US' (examples: en, en-US, sr-Latn, es-419, or 'all') in vorkantel.conf.json"},
      {{"zh-Hant-TW"}, "app.locales[0] invalid locale 'zh-Hant-TW' (examples: en, en-US, sr-Latn, es-419, or 'all') "
                       "in vorkantel.conf.json"},
      // The value is shown as written, blanks included.
      {{" e n "}, "app.locales[0] invalid locale ' e n ' (examples: en, en-US, sr-Latn, es-419, or 'all') "
                  "in vorkantel.conf.json"},
      {{"en", "   "}, "app.locales[1] cannot be empty in vorkantel.conf.json"},
      {{""}, "app.locales[0] cannot be empty in vorkantel.conf.json"},
      // The first error wins.
      {{"x_y", ""}, "app.locales[0] invalid locale 'x_y' (examples: en, en-US, sr-Latn, es-419, or 'all') "
                    "in vorkantel.conf.json"},
      {{"en-"}, "app.locales[0] invalid locale 'en-' (examples: en, en-US, sr-Latn, es-419, or 'all') "
                "in vorkantel.conf.json"},
      // Control characters are shown escaped, never raw.
      {{"en\nfr"}, "app.locales[0] invalid locale 'en\\nfr' (examples: en, en-US, sr-Latn, es-419, or 'all') "
                   "in vorkantel.conf.json"},
      {{"\x1b]0;owned\x07"}, "app.locales[0] invalid locale '\\x1b]0;owned\\a' (examples: en, en-US, sr-Latn, "
                            "es-419, or 'all') in vorkantel.conf.json"},
  };
  for (const Case& c : cases) {
    App app;
    app.Locales = c.locales;
    EXPECT_EQ(messageOf(ValidateLocales(app)), c.want) << ::testing::PrintToString(c.locales);
  }
}

// Checks the verdict alone; the wording is covered by MessageQuotesTheName.
TEST(ValidateNodeModulesTest, Cases) {
  struct Case {
    std::string name;
    bool ok;
  };
  // Names are in lower case and begin with a letter or digit, so "9lives" passes while "_a", ".a"
  // and "-dash" fail. A slash is accepted just after a scope marked with "@", and both sides must
  // be filled: "@a/b.c-d_e" passes, "a/b", "@scope" and "@scope/" do not. A trailing newline is
  // not trimmed away but makes the name invalid.
  const Case cases[] = {
      {"@scope/pkg", true}, {"lodash.merge", true}, {"a_b", true},     {"left-pad", true}, {"9lives", true},
      {"@a/b.c-d_e", true}, {"Lodash", false},      {" lodash", false}, {"@scope", false},  {"-dash", false},
      {"@scope/", false},   {"a/b", false},         {"", false},        {"lodash\n", false}, {"@Scope/x", false},
      {"_a", false},        {".a", false},
  };
  for (const Case& c : cases) {
    App app;
    // The first entry is valid, so the verdict on the list is the verdict on the row's name, and
    // it also shows that checking goes on past the first element.
    app.NodeModules = {"ok", c.name};
    EXPECT_EQ(ValidateNodeModules(app).has_value(), c.ok) << c.name;
  }
}

TEST(ValidateNodeModulesTest, MessageQuotesTheName) {
  App app;
  app.NodeModules = {"fine", "Bad \"x\"\\\t"};
  EXPECT_EQ(messageOf(ValidateNodeModules(app)),
            "app.nodeModules[1] \"Bad \\\"x\\\"\\\\\\t\" is not a valid npm package name in vorkantel.conf.json");
}

// The entries are judged as text: the test creates no project folder, so a file need not exist to
// be accepted.
TEST(ValidateAppFilesTest, PathsInsideTheProjectOfItsOwnData) {
  struct Case {
    std::string entry;
    std::string want;  // empty: accepted
  };
  const Case cases[] = {
      {"locales", ""},
      {"locales/**/*.json", ""},
      {"./data/*.csv", ""},
      {"assets/out/x.txt", ""},
      {"", "app.files[1]: the path must not be empty in vorkantel.conf.json"},
      {"/etc/passwd", "app.files[1]: must be a path inside the project, got \"/etc/passwd\" in vorkantel.conf.json"},
      {"../shared/locales", "app.files[1]: must not contain \"..\" segments, got \"../shared/locales\" in vorkantel.conf.json"},
      {"locales/../../x", "app.files[1]: must not contain \"..\" segments, got \"locales/../../x\" in vorkantel.conf.json"},
      {".", "app.files[1]: names the whole project, got \".\" in vorkantel.conf.json: name its data files or folders"},
      {"out/main/x.json", "app.files[1]: \"out/main/x.json\" is packed already or never: app.files names the "
                          "application's own data files, in vorkantel.conf.json"},
      {"node_modules/**", "app.files[1]: \"node_modules/**\" is packed already or never: app.files names the "
                          "application's own data files, in vorkantel.conf.json"},
      {"./build/dist", "app.files[1]: \"./build/dist\" is packed already or never: app.files names the "
                       "application's own data files, in vorkantel.conf.json"},
      {"package.json", "app.files[1]: \"package.json\" is packed already or never: app.files names the "
                       "application's own data files, in vorkantel.conf.json"},
      {"vorkantel.conf.json", "app.files[1]: \"vorkantel.conf.json\" is packed already or never: app.files names "
                              "the application's own data files, in vorkantel.conf.json"},
      {"locales/**.json", "app.files[1]: \"locales/**.json\" is not a valid pattern: a \"**\" must be a whole "
                          "segment in vorkantel.conf.json"},
      {"locales/[z-a]", "app.files[1]: \"locales/[z-a]\" is not a valid pattern: syntax error in pattern in "
                        "vorkantel.conf.json"},
  };
  for (const Case& c : cases) {
    App app;
    // The valid first entry must be passed over without an error, which is why the expected index
    // is 1.
    app.Files = {"fine.txt", c.entry};
    EXPECT_EQ(messageOf(ValidateAppFiles(app)), c.want) << c.entry;
  }
}

// These patterns name paths inside the archive, so "node_modules/..." is welcome here although
// app.files refuses it. Absolute paths and ".." are refused in both, and the texts for a broken
// pattern are the same, but here the quoted value follows directly after the key.
TEST(ValidateKeepFilesTest, Cases) {
  struct Case {
    std::string pattern;
    std::string want;
  };
  const Case cases[] = {
      {"node_modules/foo/test/**", ""},
      {"node_modules/*/README.md", ""},
      {"node_modules/**/*.d.ts", ""},
      {"", "app.keepFiles[1] \"\" cannot be empty in vorkantel.conf.json"},
      {"/node_modules/foo",
       "app.keepFiles[1] \"/node_modules/foo\" must be a path inside the archive, such as "
       "\"node_modules/foo/test/**\" in vorkantel.conf.json"},
      {"node_modules/../x", "app.keepFiles[1] \"node_modules/../x\" must not leave the archive with \"..\" in "
                            "vorkantel.conf.json"},
      {"node_modules/[a", "app.keepFiles[1] \"node_modules/[a\" is not a valid pattern: syntax error in pattern in "
                          "vorkantel.conf.json"},
      {"node_modules/a**", "app.keepFiles[1] \"node_modules/a**\" is not a valid pattern: a \"**\" must be a whole "
                           "segment in vorkantel.conf.json"},
  };
  for (const Case& c : cases) {
    App app;
    app.KeepFiles = {"node_modules/ok", c.pattern};
    EXPECT_EQ(messageOf(ValidateKeepFiles(app)), c.want) << c.pattern;
  }
}

// In this form an extra is a single source path. What is checked is that it is not empty and that
// wildcards stay in the last segment; "/abs/../x/file?.txt" shows that absolute paths and ".." are
// allowed, unlike in the "to" of the object form.
TEST(ValidateBundleExtrasTest, StringForm) {
  struct Case {
    const char* host;
    std::string path;
    std::string want;
  };
  const std::string L = "app.bundle.Linux.extras[1]";
  // In "a?/" the closing slash starts a new, empty final segment, so the wildcard no longer stands
  // in the last one. The text dir*\x.png is one segment on linux and therefore passes; on windows
  // it splits in two and the wildcard lands in the folder part.
  const Case cases[] = {
      {"linux", "assets/*.png", ""},
      {"linux", "/abs/../x/file?.txt", ""},
      {"linux", "[ab].txt", ""},
      {"linux", "", L + ": source path must not be empty in vorkantel.conf.json"},
      {"linux", "assets/*/x.png", L + ": wildcards are only allowed in the final path segment in vorkantel.conf.json"},
      {"linux", "a[b]/x", L + ": wildcards are only allowed in the final path segment in vorkantel.conf.json"},
      {"linux", "a?/", L + ": wildcards are only allowed in the final path segment in vorkantel.conf.json"},
      // A backslash separates only on Windows.
      {"linux", "dir*\\x.png", ""},
      {"windows", "dir*\\x.png", L + ": wildcards are only allowed in the final path segment in vorkantel.conf.json"},
      {"windows", "assets\\*.png", ""},
  };
  for (const Case& c : cases) {
    HostOverride over(c.host);
    BundleExtras extras;
    extras.Strings = {"ok", c.path};
    // The second argument is just the start of the key in the message, which the validator extends
    // with ".extras[1]". It does not choose the path rules: the windows rows are reported under
    // app.bundle.Linux too.
    EXPECT_EQ(messageOf(ValidateBundleExtras(extras, "app.bundle.Linux")), c.want) << c.host << " " << c.path;
  }
}

TEST(ValidateBundleExtrasTest, ObjectForm) {
  struct Case {
    const char* host;
    ExtraEntry entry;
    std::string want;
  };
  const std::string L = "app.bundle.macOS.extras[0]";
  const std::string F = " in vorkantel.conf.json";
  // The order of the checks decides which error is seen. With both fields empty, "from" is
  // reported first. The text ".." is searched for anywhere in "to", so "a..b" is refused although
  // it is no parent segment. A wildcard in the last segment of "from" and one in a folder get
  // different messages. What counts as absolute depends on the host: "C:/x" is relative on linux
  // but absolute on windows, where "/opt/x" passes and a drive or a "//server" start is refused.
  const Case cases[] = {
      {"darwin", {"bin/tool.exe", "tools", true}, ""},
      {"darwin", {"", "tools", {}}, L + ": \"from\" must not be empty" + F},
      {"darwin", {"", "", {}}, L + ": \"from\" must not be empty" + F},
      {"darwin", {"a", "", {}}, L + ": \"to\" must not be empty" + F},
      {"darwin", {"a", "../x", {}}, L + ": \"to\" must not contain \"..\" segments, got \"../x\"" + F},
      {"darwin", {"a", "a..b", {}}, L + ": \"to\" must not contain \"..\" segments, got \"a..b\"" + F},
      {"darwin", {"bin/*.dll", "x", {}}, L + ": wildcards are not allowed in object-form extras" + F},
      {"darwin", {"b*n/tool.exe", "x", {}}, L + ": wildcards are not allowed in the \"from\" path" + F},
      {"darwin", {"a", "/opt/x", {}}, L + ": \"to\" must be a relative path, got \"/opt/x\"" + F},
      {"linux", {"a", "/opt/x", {}}, L + ": \"to\" must be a relative path, got \"/opt/x\"" + F},
      // Absolute before "..": the first rule in order decides.
      {"linux", {"a", "/../x", {}}, L + ": \"to\" must be a relative path, got \"/../x\"" + F},
      {"windows", {"a", "/opt/x", {}}, ""},
      {"windows", {"a", "C:/x", {}}, L + ": \"to\" must be a relative path, got \"C:/x\"" + F},
      {"windows", {"a", "c:\\x", {}}, L + ": \"to\" must be a relative path, got \"c:\\\\x\"" + F},
      {"windows", {"a", "//server/share/x", {}}, L + ": \"to\" must be a relative path, got \"//server/share/x\"" + F},
      {"windows", {"a", "sub/..\\x", {}}, L + ": \"to\" must not contain \"..\" segments, got \"sub/..\\\\x\"" + F},
      {"linux", {"C:/x", "C:/x", {}}, ""},
  };
  for (const Case& c : cases) {
    HostOverride over(c.host);
    BundleExtras extras;
    // Strings stays empty, so the object entry is number 0 in the message.
    extras.Entries = {c.entry};
    EXPECT_EQ(messageOf(ValidateBundleExtras(extras, "app.bundle.macOS")), c.want)
        << c.host << " from=" << c.entry.From << " to=" << c.entry.To;
  }
}

// Looks for the presence of the records, from the outside in, and not for their contents.
TEST(ValidateBundleConfigTest, PlatformRecords) {
  std::optional<Bundle> none;
  EXPECT_EQ(messageOf(ValidateMacOsBundleConfig(none)), "No 'bundle' property in vorkantel.conf.json");
  EXPECT_EQ(messageOf(ValidateWinBundleConfig(none)), "No 'bundle' property in vorkantel.conf.json");

  // An optional that holds an empty Bundle, unlike the one above that holds nothing. The error
  // therefore moves one level down, to the platform's own record.
  std::optional<Bundle> empty = Bundle{};
  EXPECT_EQ(messageOf(ValidateMacOsBundleConfig(empty)), "No 'bundle.macOS' property in vorkantel.conf.json");
  EXPECT_EQ(messageOf(ValidateWinBundleConfig(empty)), "No 'bundle.Windows' property in vorkantel.conf.json");

  std::optional<Bundle> both = Bundle{};
  // Default-made records are enough for both validators, as no setting inside them is required at
  // this stage.
  both->MacOS.emplace();
  both->Windows.emplace();
  EXPECT_TRUE(ValidateMacOsBundleConfig(both));
  EXPECT_TRUE(ValidateWinBundleConfig(both));
}

// One App grows by a level per step, and each step moves the error to the next missing level. The
// steps build on each other, so their order cannot be changed. The disk image record may be empty:
// once it exists, the last check passes.
TEST(ValidateBundleConfigTest, DiskImageSettings) {
  App app;
  EXPECT_EQ(messageOf(validateConfig(app)), "No 'bundle' property in vorkantel.conf.json");
  app.Bundle.emplace();
  EXPECT_EQ(messageOf(validateConfig(app)), "No 'bundle.macOS' property in vorkantel.conf.json");
  app.Bundle->MacOS.emplace();
  EXPECT_EQ(messageOf(validateConfig(app)), "no 'macOS.installer' property in vorkantel.conf.json");
  app.Bundle->MacOS->Installer.emplace();
  EXPECT_EQ(messageOf(validateConfig(app)), "no 'macOS.installer.dmg' property in vorkantel.conf.json");
  app.Bundle->MacOS->Installer->Dmg.emplace();
  EXPECT_TRUE(validateConfig(app));
}

}  // namespace
}  // namespace vk

namespace vk {
namespace {

// A starting point that ValidateLinuxInstaller accepts as long as the name yields a valid package
// name. The installer record exists but asks for neither a .deb nor an .rpm; tests add those
// themselves. The version is set because a .deb is refused without a proper one.
App linuxApp(const std::string& name) {
  App app;
  app.Name = name;
  app.Version = Version{"1", "2", "3"};
  app.Bundle.emplace().Linux.emplace().Installer.emplace();
  return app;
}

TEST(LinuxPackageNameTest, DerivedFromTheApplicationName) {
  struct Case {
    std::string name, want;
  };
  // The name is put in lower case, a run of characters that do not fit becomes one hyphen, and
  // hyphens at the ends are dropped. In "  Café  Über!! " the part between "Caf" and "ber" shrinks
  // to a single hyphen and the outer blanks and marks vanish, giving "caf-ber". Plus signs and
  // dots are kept, as in "g++-studio-2.0". A name with no usable character gives an empty string,
  // not an error.
  for (const Case& c : {Case{"Hello Vorkantel", "hello-vorkantel"}, Case{"  Café  Über!! ", "caf-ber"},
                        Case{"G++ Studio 2.0", "g++-studio-2.0"}, Case{"--x__y--", "x-y"}, Case{"日本", ""}}) {
    EXPECT_EQ(LinuxPackageName(linuxApp(c.name)), c.want) << c.name;
  }
  App given = linuxApp("Hello");
  // A package name that is set takes the place of the one derived from "Hello".
  given.Bundle->Linux->Installer->PackageName = "hi";
  EXPECT_EQ(LinuxPackageName(given), "hi");
}

TEST(ValidateLinuxInstallerTest, NamesTheKeyOfEachFault) {
  struct Case {
    std::string what;
    std::function<void(App&)> change;
    std::string want;  // "" for no error
  };
  const std::string file = " in vorkantel.conf.json";
  // Fills in the maintainer, without which the .deb is refused, so that a row's own fault is the
  // one reported. The reference return type is needed: without it the lambda would return a copy,
  // and changes such as deb(a).Priority = "high" would be lost.
  auto deb = [](App& a) -> DebPackage& {
    DebPackage& d = a.Bundle->Linux->Installer->Deb.emplace();
    d.Maintainer = "M <m@x.io>";
    return d;
  };
  // Sets the licence for the same reason, so the requirements are what gets judged. The parameter
  // ends in an underscore because "requires" is a keyword from C++20 on.
  auto rpm = [](App& a, std::vector<std::string> requires_) {
    RpmPackage& r = a.Bundle->Linux->Installer->Rpm.emplace();
    r.License = "MIT";
    r.Requires = std::move(requires_);
  };
  // Rows about a missing maintainer or licence create the record directly, since the helpers would
  // fill that field in. "X!" shows that the package name is checked even when no package is asked
  // for: it derives to "x", one character short of the minimum. Resetting the version makes the
  // validator see "SNAPSHOT", which is refused for a .deb. Alternatives with "|" may share one
  // dependency entry, but a comma may not appear in it.
  const Case cases[] = {
      {"nothing asked for", [](App&) {}, ""},
      {"derived name too short", [](App& a) { a.Name = "X!"; },
       "app.bundle.Linux.installer.packageName \"x\" (derived from app.name \"X!\") is not a valid Debian and RPM "
       "package name: at least two characters of a-z, 0-9, \"+\", \".\" and \"-\", starting with a letter or digit" +
           file},
      {"given name with a capital", [](App& a) { a.Bundle->Linux->Installer->PackageName = "Hello"; },
       "app.bundle.Linux.installer.packageName \"Hello\" is not"},
      {"no maintainer", [](App& a) { a.Bundle->Linux->Installer->Deb.emplace(); },
       "app.bundle.Linux.installer.deb.maintainer must be set (\"Name <mail>\") to make a .deb" + file},
      {"maintainer on two lines", [&](App& a) { deb(a).Maintainer = "M <m@x.io>\nDepends: evil"; },
       "app.bundle.Linux.installer.deb.maintainer \"M <m@x.io>\\nDepends: evil\" must be one line without control "
       "characters" + file},
      {"maintainer without mail", [&](App& a) { deb(a).Maintainer = "Jane"; }, "is not \"Name <mail>\""},
      {"good relations", [&](App& a) { deb(a).Depends = std::vector<std::string>{"libc6 (>= 2.17)", "libasound2 | libasound2t64", "foo:any"}; }, ""},
      {"relation with a comma", [&](App& a) { deb(a).Recommends = {"a, b"}; },
       "app.bundle.Linux.installer.deb.recommends[0] \"a, b\" is not a Debian dependency"},
      {"bad priority", [&](App& a) { deb(a).Priority = "high"; }, "deb.priority \"high\" is not one of"},
      {"version SNAPSHOT", [&](App& a) { deb(a); a.Version.reset(); },
       "app.version \"SNAPSHOT\" is not a package version"},
      {"no licence", [](App& a) { a.Bundle->Linux->Installer->Rpm.emplace(); },
       "app.bundle.Linux.installer.rpm.license must be set"},
      {"requirement with a macro", [&](App& a) { rpm(a, {"%{x}"}); },
       "app.bundle.Linux.installer.rpm.requires[0] \"%{x}\" is not an RPM requirement"},
      {"good requirement", [&](App& a) { rpm(a, {"glibc >= 2.17", "libc.so.6()(64bit)"}); }, ""},
      {"categories with a blank", [](App& a) { a.Bundle->Linux->Installer->Desktop.emplace().Categories = "Utility; Dev"; },
       "desktop.categories \"Utility; Dev\" is not a list"},
      {"scheme with a semicolon", [](App& a) { a.Schemes = {"ok", "a;b"}; },
       "app.schemes[1] \"a;b\" is not a URL scheme"},
  };
  for (const Case& c : cases) {
    App app = linuxApp("Hello");
    c.change(app);
    // ErrorText gives "<ok>" for success, where messageOf gives an empty string.
    const std::string got = testing::ErrorText(ValidateLinuxInstaller(app));
    // Accepted rows need an exact comparison. The empty string is contained in every text, so a
    // substring match would let an unexpected error through.
    if (c.want.empty()) {
      EXPECT_EQ(got, "<ok>") << c.what;
    } else {
      EXPECT_THAT(got, ::testing::HasSubstr(c.want)) << c.what;
    }
  }
}

}  // namespace
}  // namespace vk
