/*
 * Follows settings from raw JSON text to the values used by callers. The decoder tests hand
 * strings to DecodeConfig, while the loader tests write real files into a temporary directory,
 * capture standard output and check both the returned error and what was printed. The value
 * helpers run on App records, many built by hand, with the environment and platform passed in, so
 * nothing depends on the machine. Messages are pinned as whole texts, prefixes or substrings, so
 * rewording one shows up here. The last part holds the decoder and the schema to the same keys by
 * walking the schema one way and a full document the other.
 */
#include "testing/host_testing.h"
#include "project/config.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include <nlohmann/json.hpp>

#include "os/host.h"
#include "util/text.h"
#include "testing/testing.h"

namespace vk {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using ::testing::Not;
namespace t = vk::testing;

// Returns a plain value, which rules out ASSERT macros inside it, since those need a void
// function. A failed decode is therefore recorded as a failure and the caller goes on with a
// default App. A document without an app record also gives a default App, but without a failure.
App decodeApp(const std::string& json) {
  auto cfg = DecodeConfig(json);
  // The streamed text is evaluated only when the expectation fails, so error() is not called on a
  // result that holds a value.
  EXPECT_TRUE(cfg.has_value()) << cfg.error().Message();
  if (!cfg || !cfg->App) return {};
  return *cfg->App;
}

// The case of the keys varies at several levels: the top-level record, the platform records and
// their fields. A record name that matched only exactly would leave its optional empty and stop at
// the ASSERT below.
TEST(DecodeConfigTest, MatchesKeysWithoutRegardToCase) {
  App app = decodeApp(R"({"App": {"NAME": "Demo", "Bundle": {"MACOS": {"bundleid": "com.x", "TeamId": "T"},
                            "windows": {"SIGNCOMMAND": "sign"}, "linux": {"ICON": "i.png"}}}})");
  EXPECT_EQ(app.Name, "Demo");
  ASSERT_TRUE(app.Bundle && app.Bundle->MacOS && app.Bundle->Windows && app.Bundle->Linux);
  EXPECT_EQ(app.Bundle->MacOS->BundleID, "com.x");
  EXPECT_EQ(app.Bundle->MacOS->TeamID, "T");
  EXPECT_EQ(app.Bundle->Windows->SignCommand, "sign");
  EXPECT_EQ(app.Bundle->Linux->Icon, "i.png");
}

// Both keys match the same field, and the later one in the text takes effect. This depends on
// members being visited in document order: a walk in sorted order would reach "Name" before "name"
// and end with "first".
TEST(DecodeConfigTest, LaterKeyInAnotherCaseWins) {
  App app = decodeApp(R"({"app": {"name": "first", "Name": "second"}})");
  EXPECT_EQ(app.Name, "second");
}

// Two keys here, "unknownTop" and "whatever", belong to no setting. They must not fail the decode
// or disturb the fields around them, whatever type of value they hold.
TEST(DecodeConfigTest, FillsTheWholeModel) {
  App app = decodeApp(R"({
    "unknownTop": 1,
    "app": {
      "name": "Demo", "author": "A", "copyright": "C", "description": "D", "whatever": [1, 2],
      "version": {"major": "1", "minor": "2", "patch": "3"},
      "encryptionEnabled": false,
      "locales": ["de", "fr"], "nodeModules": ["left-pad"], "schemes": ["demo"],
      "keepFiles": ["node_modules/foo/test/**"],
      "bundle": {
        "Windows": {"icon": "w.ico", "installer": {"exe": {"packageId": "P", "installationFolderName": "F",
          "name": "N", "displayName": "DN", "icon": "I", "installationGif": "G", "shortcuts": "S",
          "deltaStrategy": "BestSpeed"}}},
        "macOS": {"codesignIdentity": "${ID}", "codesignEntitlements": "e.plist", "appleID": "a", "password": "p",
          "installer": {"dmg": {"name": "n", "deltaStrategy": "d", "volumeName": "v", "volumeIcon": "vi",
            "eula": "eula.txt", "window": {"skipPrettifying": true, "position": {"x": -5, "y": 7},
            "backgroundImage": "bg.png", "size": {"width": 640, "height": 480},
            "icon": {"position": {"x": 1, "y": 2}, "size": 128}, "appDropLink": {"x": 9, "y": 10},
            "textSize": 12}}}}
      }
    }})");
  EXPECT_EQ(app.Author, "A");
  EXPECT_EQ(app.Copyright, "C");
  EXPECT_EQ(app.Description, "D");
  ASSERT_TRUE(app.Version);
  EXPECT_EQ(app.Version->Patch, "3");
  // The field is optional, and an empty optional does not equal false. The comparison therefore
  // passes only if the key was read, not if it was skipped.
  EXPECT_EQ(app.EncryptionEnabled, false);
  EXPECT_THAT(app.Locales, ElementsAre("de", "fr"));
  EXPECT_THAT(app.NodeModules, ElementsAre("left-pad"));
  EXPECT_THAT(app.KeepFiles, ElementsAre("node_modules/foo/test/**"));
  EXPECT_THAT(app.Schemes, ElementsAre("demo"));
  const Exe& exe = *app.Bundle->Windows->Installer->Exe;
  EXPECT_EQ(exe.PackageId, "P");
  EXPECT_EQ(exe.DeltaStrategy, "BestSpeed");
  EXPECT_EQ(exe.Shortcuts, "S");
  const MacOS& mac = *app.Bundle->MacOS;
  EXPECT_EQ(mac.CodesignIdentity, "${ID}");  // expanded only where it is used
  const Dmg& dmg = *mac.Installer->Dmg;
  EXPECT_EQ(dmg.Eula, "eula.txt");
  const Window& w = *dmg.Window;
  EXPECT_TRUE(w.SkipPrettifying);
  // The coordinates are signed, so a negative one must come through unchanged.
  EXPECT_EQ(w.Position->X, -5);
  EXPECT_EQ(w.Size->Height, 480);
  EXPECT_EQ(w.Icon->Position.Y, 2);
  EXPECT_EQ(w.Icon->Size, 128);
  EXPECT_EQ(w.AppDropLink->X, 9);
  EXPECT_EQ(w.TextSize, 12);
}

TEST(DecodeConfigTest, LinuxInstallerRecord) {
  App app = decodeApp(R"({"app": {"name": "D", "bundle": {"Linux": {"installer": {
      "PackageName": "d-app", "appImage": true,
      "deb": {"maintainer": "M <m@x.io>", "section": "net", "priority": "extra", "depends": [], "Recommends": ["r"]},
      "rpm": {"license": "MIT", "group": "G", "requires": ["glibc"]},
      "desktop": {"categories": "Network;", "comment": "C", "startupWMClass": "W"}}}}}})");
  const LinuxInstaller& in = *app.Bundle->Linux->Installer;
  EXPECT_EQ(in.PackageName, "d-app");
  EXPECT_TRUE(in.AppImage);
  EXPECT_EQ(in.Deb->Maintainer, "M <m@x.io>");
  EXPECT_EQ(in.Deb->Section, "net");
  EXPECT_EQ(in.Deb->Priority, "extra");
  // An absent list and an empty one both have no entries, so only the presence of the optional
  // tells them apart. It also has to be checked before the dereference below.
  ASSERT_TRUE(in.Deb->Depends.has_value()) << "an empty list replaces the default libraries";
  EXPECT_THAT(*in.Deb->Depends, IsEmpty());
  // Recommends is a plain list, unlike Depends and Requires, so leaving the key out and giving an
  // empty list look the same to readers of this field.
  EXPECT_THAT(in.Deb->Recommends, ElementsAre("r"));
  EXPECT_EQ(in.Rpm->License, "MIT");
  EXPECT_EQ(in.Rpm->Group, "G");
  EXPECT_THAT(*in.Rpm->Requires, ElementsAre("glibc"));
  EXPECT_EQ(in.Desktop->Categories, "Network;");
  EXPECT_EQ(in.Desktop->Comment, "C");
  EXPECT_EQ(in.Desktop->StartupWMClass, "W");

  // Absent lists keep the defaults; records not given are not made.
  App bare = decodeApp(R"({"app": {"name": "D", "bundle": {"Linux": {"installer": {"deb": {}}}}}})");
  // An empty "deb" object still creates its record, with the fields inside left unset. Its sibling
  // "rpm", which is not named at all, stays empty.
  EXPECT_FALSE(bare.Bundle->Linux->Installer->Deb->Depends.has_value());
  EXPECT_FALSE(bare.Bundle->Linux->Installer->Rpm.has_value());
  EXPECT_FALSE(bare.Bundle->Linux->Installer->AppImage);
  EXPECT_EQ(t::ErrorText(DecodeConfig(R"({"app": {"name": "D", "bundle": {"Linux": {"installer": {"appImage": "yes"}}}}})")),
            "app.bundle.Linux.installer.appImage: expected a boolean, got text in vorkantel.conf.json");
}

// Null is accepted for a text, a list, a boolean and a record alike, and leaves the field as if
// the key were not there. That differs from an empty object, which creates the record.
TEST(DecodeConfigTest, NullIsAbsent) {
  App app = decodeApp(R"({"app": {"name": "Demo", "version": null, "bundle": null, "encryptionEnabled": null,
                                  "locales": null, "author": null}})");
  EXPECT_FALSE(app.Version);
  EXPECT_FALSE(app.Bundle);
  // On an optional, EXPECT_FALSE tests presence, not the boolean inside: a stored false would fail
  // here.
  EXPECT_FALSE(app.EncryptionEnabled);
  EXPECT_TRUE(app.Locales.empty());
  // A document that is just null decodes without error and simply has no App. It is
  // GetProjectConfig that later refuses it for lacking an app.
  auto cfg = DecodeConfig("null");
  ASSERT_TRUE(cfg);
  EXPECT_FALSE(cfg->App);
}

// A wrong type stops the decode with the dotted path of the value, the type expected and the type
// found. Rows are compared as substrings, so some of them leave out the start of the path or the
// file name at the end.
TEST(DecodeConfigTest, RejectsWrongTypesNamingTheKey) {
  struct Case {
    const char* json;
    const char* message;
  };
  // List elements add their index to the path: in ["a", 2] the first element is a text, so the
  // fault is at nodeModules[1]. Integers are judged by how they are written: 1e2 is parsed as
  // floating point and refused, although it equals 100. The width 9223372036854775808 is 2^63, one
  // more than a signed 64-bit integer holds, and must be refused rather than wrapped to a negative
  // number.
  const Case cases[] = {
      {R"({"app": {"name": 3}})", "app.name: expected a text, got number 3 in vorkantel.conf.json"},
      {R"({"app": {"version": {"major": 1}}})", "app.version.major: expected a text, got number 1"},
      {R"({"app": {"encryptionEnabled": "no"}})", "app.encryptionEnabled: expected a boolean, got text"},
      {R"({"app": {"locales": "en"}})", "app.locales: expected an array, got text"},
      {R"({"app": {"nodeModules": ["a", 2]}})", "app.nodeModules[1]: expected a text, got number 2"},
      {R"({"app": {"keepFiles": "node_modules/a/test"}})", "app.keepFiles: expected an array, got text"},
      {R"({"app": {"bundle": []}})", "app.bundle: expected an object, got array"},
      {R"({"app": {"bundle": {"macOS": {"installer": {"dmg": {"window": {"position": {"x": 1.5}}}}}}}})",
       "app.bundle.macOS.installer.dmg.window.position.x: expected an integer, got number 1.5"},
      {R"({"app": {"bundle": {"macOS": {"installer": {"dmg": {"window": {"textSize": 1e2}}}}}}})",
       "app.bundle.macOS.installer.dmg.window.textSize: expected an integer, got number 100.0"},
      {R"({"app": {"bundle": {"macOS": {"installer": {"dmg": {"window": {"size": {"width": 9223372036854775808}}}}}}}})",
       "app.bundle.macOS.installer.dmg.window.size.width: expected a 64-bit integer"},
      {R"({"app": {"bundle": {"macOS": {"installer": {"dmg": {"window": {"skipPrettifying": 1}}}}}}})",
       "window.skipPrettifying: expected a boolean, got number 1"},
      {R"([1])", "expected an object at the top level, got array in vorkantel.conf.json"},
  };
  for (const Case& c : cases) {
    auto cfg = DecodeConfig(c.json);
    ASSERT_FALSE(cfg) << c.json;
    EXPECT_THAT(cfg.error().Message(), HasSubstr(c.message)) << c.json;
  }
}

// For other fields the message shows an offending number, as in "got number 3". For these it must
// stop at the type name, because a secret typed without quotes would otherwise end up in the
// output. A field that joins this group needs a row here.
TEST(DecodeConfigTest, TypeErrorsOfSecretFieldsNameTheKeyNotTheValue) {
  struct Case {
    const char* json;
    const char* message;
  };
  // The last row writes the key as SIGNCOMMAND, yet the message says signCommand: paths use the
  // setting's own spelling, not the one in the document.
  const Case cases[] = {
      {R"({"app": {"bundle": {"macOS": {"password": 31415926}}}})",
       "app.bundle.macOS.password: expected a text, got number in vorkantel.conf.json"},
      {R"({"app": {"bundle": {"macOS": {"appleID": 31415926.5}}}})",
       "app.bundle.macOS.appleID: expected a text, got number in vorkantel.conf.json"},
      {R"({"app": {"bundle": {"macOS": {"teamID": 31415926}}}})",
       "app.bundle.macOS.teamID: expected a text, got number in vorkantel.conf.json"},
      {R"({"app": {"bundle": {"macOS": {"codesignIdentity": true}}}})",
       "app.bundle.macOS.codesignIdentity: expected a text, got boolean in vorkantel.conf.json"},
      {R"({"app": {"bundle": {"Windows": {"SIGNCOMMAND": ["sign", "/p", "31415926"]}}}})",
       "app.bundle.Windows.signCommand: expected a text, got array in vorkantel.conf.json"},
  };
  for (const Case& c : cases) {
    auto cfg = DecodeConfig(c.json);
    ASSERT_FALSE(cfg) << c.json;
    // The whole message is compared, not a substring, so nothing can be appended after the type
    // name unnoticed.
    EXPECT_EQ(cfg.error().Message(), c.message) << c.json;
    // Checks the rule apart from the wording: if the messages above are changed on purpose, digits
    // of the value turning up in them still fail the test.
    EXPECT_THAT(cfg.error().Message(), Not(HasSubstr("3141"))) << c.json;
  }
}

// The two ends of the range, 2^63 - 1 and -2^63, must arrive exactly. Going through a double would
// not do, as it cannot hold 2^63 - 1 and rounds it up to 2^63. One above the upper end is refused
// in RejectsWrongTypesNamingTheKey.
TEST(DecodeConfigTest, AcceptsLargestIntegers) {
  App app = decodeApp(R"({"app": {"bundle": {"macOS": {"installer": {"dmg": {"window":
      {"position": {"x": 9223372036854775807, "y": -9223372036854775808}}}}}}}})");
  const Position& p = *app.Bundle->MacOS->Installer->Dmg->Window->Position;
  EXPECT_EQ(p.X, INT64_MAX);
  EXPECT_EQ(p.Y, INT64_MIN);
}

TEST(DecodeConfigTest, SyntaxErrorIsOneClearMessage) {
  // The comma after "Demo" promises another member, but the closing brace follows. JSON does not
  // allow trailing commas.
  auto cfg = DecodeConfig("{\"app\": {\"name\": \"Demo\",}}");
  ASSERT_FALSE(cfg);
  EXPECT_THAT(cfg.error().Message(), StartsWith("invalid JSON in vorkantel.conf.json: parse error at line 1, column"));
  // The JSON library begins its exception texts with a bracketed tag holding this name. The
  // decoder's message must not carry that tag over.
  EXPECT_THAT(cfg.error().Message(), ::testing::Not(HasSubstr("json.exception")));
  // The loader prints the message as one line of output, so it must not contain a line break of
  // its own.
  EXPECT_EQ(cfg.error().Message().find('\n'), std::string::npos);

  // The text around the fault is not echoed: it may be a password or raw bytes.
  cfg = DecodeConfig("{\"app\": {\"bundle\": {\"macOS\": {\"password\": \"hunter2\tx\"}}}}");
  ASSERT_FALSE(cfg);
  EXPECT_THAT(cfg.error().Message(), StartsWith("invalid JSON in vorkantel.conf.json: parse error at line 1"));
  EXPECT_THAT(cfg.error().Message(), ::testing::Not(HasSubstr("hunter2")));
}

// The extras argument is pasted in as raw JSON, so callers can pass an array, null or a value of
// the wrong type. For example, "Linux" and "[1]" give {"app": {"name": "Demo", "bundle": {"Linux":
// {"extras": [1]}}}}.
std::string extrasDoc(const std::string& platform, const std::string& extras) {
  return R"({"app": {"name": "Demo", "bundle": {")" + platform + R"(": {"extras": )" + extras + "}}}}";
}

// A list of texts fills Strings and a list of objects fills Entries, and the other list stays
// empty. Keys inside the objects are matched without regard to case as well, as "From" and "TO"
// show.
TEST(DecodeConfigTest, ExtrasForms) {
  App strings = decodeApp(extrasDoc("Linux", R"(["assets/*.png", "README.md"])"));
  EXPECT_THAT(strings.Bundle->Linux->Extras.Strings, ElementsAre("assets/*.png", "README.md"));
  EXPECT_THAT(strings.Bundle->Linux->Extras.Entries, IsEmpty());

  App entries = decodeApp(extrasDoc("Windows", R"([{"From": "bin/tool.exe", "TO": "tools", "sign": true},
                                                    {"from": "a", "to": "b"}])"));
  const auto& e = entries.Bundle->Windows->Extras.Entries;
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[0].From, "bin/tool.exe");
  EXPECT_EQ(e[0].To, "tools");
  EXPECT_EQ(e[0].Sign, true);
  // The second entry has no "sign" key, so the optional must be empty; a stored false would be a
  // different answer.
  EXPECT_FALSE(e[1].Sign);
  EXPECT_TRUE(entries.Bundle->Windows->Extras.Strings.empty());

  // An empty list has no first element to pick a form by. It counts as no extras, just like null.
  EXPECT_TRUE(decodeApp(extrasDoc("macOS", "[]")).Bundle->MacOS->Extras.IsEmpty());
  EXPECT_TRUE(decodeApp(extrasDoc("macOS", "null")).Bundle->MacOS->Extras.IsEmpty());
}

TEST(DecodeConfigTest, ExtrasErrors) {
  struct Case {
    const char* extras;
    const char* prefix;
  };
  // The first element decides the form, and later ones are held to it. In ["a", {"from": "x"}] the
  // list is read as texts and the object at index 1 is the fault; with the order swapped it is
  // read as objects and the text is the fault. A first element that is neither, null included,
  // gives the fixed message without a path.
  const Case cases[] = {
      {R"(["a", {"from": "x"}])", "extras: cannot parse string array: app.bundle.Linux.extras[1]: expected a text"},
      {R"([{"from": "x"}, "a"])", "extras: cannot parse object array: app.bundle.Linux.extras[1]: expected an object"},
      {R"([{"from": "x", "sign": "yes"}])",
       "extras: cannot parse object array: app.bundle.Linux.extras[0].sign: expected a boolean"},
      {"[1]", "extras: array elements must be all strings or all objects"},
      {"[null, \"a\"]", "extras: array elements must be all strings or all objects"},
      {"[[\"a\"]]", "extras: array elements must be all strings or all objects"},
      {"[true]", "extras: array elements must be all strings or all objects"},
      {R"({"from": "x"})", "extras must be an array: app.bundle.Linux.extras: expected an array, got object"},
      {R"("a")", "extras must be an array: "},
      {"7", "extras must be an array: "},
  };
  for (const Case& c : cases) {
    auto cfg = DecodeConfig(extrasDoc("Linux", c.extras));
    ASSERT_FALSE(cfg) << c.extras;
    EXPECT_THAT(cfg.error().Message(), StartsWith(c.prefix)) << c.extras;
  }
  // Compared in full because this message, unlike the decoder's type errors, ends without naming
  // the file. The prefix checks above would not notice a suffix.
  auto exact = DecodeConfig(extrasDoc("Linux", "[1]"));
  EXPECT_EQ(exact.error().Message(), "extras: array elements must be all strings or all objects");
}

// GoogleTest builds a new fixture object for each test, so each test starts with its own directory
// and no configuration file in it.
class ProjectConfigTest : public ::testing::Test {
 protected:
  // Writes the content over any earlier file, loads it and returns the result. What the loader
  // printed goes to out if given and is otherwise dropped, which keeps expected errors out of the
  // test log.
  Result<std::shared_ptr<App>> load(const std::string& content, std::string* out = nullptr) {
    t::WriteFile(dir_ / kConfigFileName, content);
    t::CaptureStdout capture;
    auto r = GetProjectConfig(dir_.path());
    std::string printed = capture.Finish();
    if (out) *out = printed;
    return r;
  }
  t::TempDir dir_;
};

TEST_F(ProjectConfigTest, LoadsCapitalisedKeys) {
  auto app = load(R"({"App": {"NAME": "Demo"}})");
  ASSERT_TRUE(app) << app.error().Message();
  EXPECT_EQ((*app)->Name, "Demo");
}

TEST_F(ProjectConfigTest, MissingFileIsPrintedAndReturned) {
  t::CaptureStdout capture;
  auto app = GetProjectConfig(dir_.path());
  std::string printed = capture.Finish();
  ASSERT_FALSE(app);
  const std::string want = "open " + (dir_ / kConfigFileName).string() + ": no such file or directory";
  EXPECT_EQ(app.error().Message(), want);
  // The error keeps its kind as well as its text, so callers can tell a missing file from a broken
  // one without comparing messages.
  EXPECT_TRUE(app.error().IsNotExist());
  // The line break right after the message means that nothing may be added to that line.
  // StartsWith leaves room for further output after it.
  EXPECT_THAT(printed, StartsWith(want + "\n"));
}

TEST_F(ProjectConfigTest, ConfigPathThatIsADirectoryFails) {
  // The path exists but cannot be read as a file, so the failure has to differ from the one for a
  // missing file.
  std::filesystem::create_directories(dir_ / kConfigFileName);
  t::CaptureStdout capture;
  auto app = GetProjectConfig(dir_.path());
  capture.Finish();
  ASSERT_FALSE(app);
  EXPECT_THAT(app.error().Message(), HasSubstr("is a directory"));
}

TEST_F(ProjectConfigTest, MalformedFileGivesOneClearError) {
  std::string printed;
  // Two objects are opened and neither is closed, so the parser meets the end of the input while
  // still expecting more.
  auto app = load("{\n  \"app\": {\n    \"name\": \"Demo\"\n  \n", &printed);
  ASSERT_FALSE(app);
  const std::string& msg = app.error().Message();
  EXPECT_THAT(msg, StartsWith("invalid JSON in vorkantel.conf.json: parse error at line"));
  EXPECT_THAT(printed, StartsWith(msg + "\n"));
  // A single line break in the whole output means the message was printed once and not reported
  // again by another layer.
  EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1);
}

// A double ends near 1.8e308, so 1e400 does not fit with either sign; the third text gets too
// large through its digits alone, without an exponent. The number sits under a key that is no
// setting, which shows that the whole document is parsed before unknown keys are passed over.
TEST_F(ProjectConfigTest, ANumberBeyondADoubleIsASyntaxErrorWithItsPlace) {
  for (const char* number : {"1e400", "-1e400", "1" "0000000000000000000000000000000000000000000000000000000000"
                                                   "0000000000000000000000000000000000000000000000000000000000"
                                                   "0000000000000000000000000000000000000000000000000000000000"
                                                   "0000000000000000000000000000000000000000000000000000000000"
                                                   "0000000000000000000000000000000000000000000000000000000000"
                                                   "0000000000000000000000000000000000000000000000000000000000.5"}) {
    std::string printed;
    auto app = load(std::string(R"({"ignored": {"deep": [)") + number + R"(]}, "app": {"name": "Demo"}})", &printed);
    ASSERT_FALSE(app) << number;
    EXPECT_THAT(app.error().Message(), StartsWith("invalid JSON in vorkantel.conf.json: number overflow at line 1, column "))
        << number;
    EXPECT_THAT(app.error().Message(), Not(HasSubstr("e400"))) << "the number is not echoed";
    EXPECT_THAT(printed, StartsWith(app.error().Message() + "\n"));
  }
}

TEST_F(ProjectConfigTest, DecodeErrorsArePrinted) {
  std::string printed;
  auto app = load(extrasDoc("macOS", "[1]"), &printed);
  ASSERT_FALSE(app);
  EXPECT_THAT(printed, StartsWith("extras: array elements must be all strings or all objects\n"));
}

TEST_F(ProjectConfigTest, MissingAppOrNameFails) {
  // These take different routes to one message: no app key, an app without a name, an empty name,
  // a null app and a null document. A missing name is thus reported in the same words as a missing
  // app.
  for (const char* doc : {"{}", R"({"app": {}})", R"({"app": {"name": ""}})", R"({"app": null})", "null"}) {
    std::string printed;
    auto app = load(doc, &printed);
    ASSERT_FALSE(app) << doc;
    EXPECT_EQ(app.error().Message(), "No 'app' property in vorkantel.conf.json") << doc;
    // Unlike read, syntax and decode errors, this one is only returned and not printed, so it is
    // up to the caller to show it.
    EXPECT_EQ(printed, "") << doc;
  }
}

// Rows combine faults from different checks, and the message shows which check ran first. Changing
// the order of the checks changes which fault a user sees, and fails here.
TEST_F(ProjectConfigTest, ValidatesInOrderAndOnEveryHost) {
  struct Case {
    const char* app;
    const char* message;
  };
  const Case cases[] = {
      // The name comes first, locales before npm names, npm names before extras.
      {R"("name": "a/b", "locales": ["en_US"])", "app.name \"a/b\" must not contain"},
      {R"("locales": ["en_US"], "nodeModules": ["Bad"])", "app.locales[0] invalid locale 'en_US'"},
      {R"("nodeModules": ["Bad"], "bundle": {"Linux": {"extras": [""]}})", "app.nodeModules[0] \"Bad\""},
      // macOS before Windows before Linux.
      {R"("bundle": {"Linux": {"extras": [""]}, "Windows": {"extras": [""]}, "macOS": {"extras": [""]}})",
       "app.bundle.macOS.extras[0]: source path must not be empty in vorkantel.conf.json"},
      {R"("bundle": {"Linux": {"extras": [""]}, "Windows": {"extras": [""]}})",
       "app.bundle.Windows.extras[0]: source path must not be empty"},
      {R"("bundle": {"Linux": {"extras": ["ok", ""]}})", "app.bundle.Linux.extras[1]: source path must not be empty"},
  };
  // The records of all three platforms are checked whatever the host, so a fault in the macOS
  // extras is found on Linux too.
  for (const char* host : {"linux", "windows", "darwin"}) {
    HostOverride over(host);
    for (const Case& c : cases) {
      // The first row adds a second "name" after "Demo". It relies on the later of two equal keys
      // winning, so that the name checked is "a/b".
      auto app = load(std::string(R"({"app": {"name": "Demo", )") + c.app + "}}");
      ASSERT_FALSE(app) << host << " " << c.app;
      EXPECT_THAT(app.error().Message(), StartsWith(c.message)) << host;
    }
  }
}

// Nothing is cached between calls, and a later load does not touch an App already handed out: the
// first result still says "One" after the file has changed.
TEST_F(ProjectConfigTest, RereadsTheFileOnEveryCall) {
  auto first = load(R"({"app": {"name": "One"}})");
  auto second = load(R"({"app": {"name": "Two"}})");
  ASSERT_TRUE(first && second);
  EXPECT_EQ((*first)->Name, "One");
  EXPECT_EQ((*second)->Name, "Two");
}

// Encryption is on unless it is explicitly switched off. An unset value, a null in the file and
// true all give the same answer.
TEST(ConfigValuesTest, EncryptionEnabled) {
  App app;
  EXPECT_TRUE(IsEncryptionEnabled(app));
  app.EncryptionEnabled = true;
  EXPECT_TRUE(IsEncryptionEnabled(app));
  app.EncryptionEnabled = false;
  EXPECT_FALSE(IsEncryptionEnabled(app));
  EXPECT_FALSE(IsEncryptionEnabled(decodeApp(R"({"app": {"encryptionEnabled": false}})")));
  EXPECT_TRUE(IsEncryptionEnabled(decodeApp(R"({"app": {"encryptionEnabled": null}})")));
}

TEST(ConfigValuesTest, Locales) {
  struct Case {
    std::vector<std::string> locales;
    std::vector<std::string> want;
  };
  // Entries are trimmed and compared without regard to case. "all" anywhere in the list gives an
  // empty result, which differs from an empty setting: that gives en-US. For {"de", "DE "} the
  // second is a duplicate, the first spelling stays and en-US is appended. " EN-us " already
  // counts as en-US, so none is added and its spelling is kept. In the last row the blanks go,
  // en_US has an underscore and zh-Hant-TW has two hyphens, so all of these are dropped without an
  // error.
  const Case cases[] = {
      {{}, {"en-US"}},
      {{"ALL"}, {}},
      {{"de", " All "}, {}},
      {{"de", "DE "}, {"de", "en-US"}},
      {{"en-US", "fr"}, {"en-US", "fr"}},
      {{"fr", " EN-us "}, {"fr", "EN-us"}},
      {{" sr-Latn ", "", "  ", "en_US", "zh-Hant-TW", "es-419"}, {"sr-Latn", "es-419", "en-US"}},
  };
  for (const Case& c : cases) {
    App app;
    app.Locales = c.locales;
    EXPECT_EQ(GetLocales(app), c.want) << ::testing::PrintToString(c.locales);
  }
}

// The platform is an argument, so no host override is needed. A missing bundle and a missing
// platform record both give empty extras instead of an error, and records of other platforms are
// not used as a substitute.
TEST(ConfigValuesTest, PlatformExtrasFollowsTheHost) {
  App app;
  EXPECT_TRUE(PlatformExtras(app, Platform::Of(Os::Linux)).IsEmpty());  // no bundle
  app.Bundle.emplace();
  app.Bundle->MacOS.emplace().Extras.Strings = {"mac"};
  app.Bundle->Windows.emplace().Extras.Strings = {"win"};
  EXPECT_THAT(PlatformExtras(app, Platform::Of(Os::Mac)).Strings, ElementsAre("mac"));
  EXPECT_THAT(PlatformExtras(app, Platform::Of(Os::Windows)).Strings, ElementsAre("win"));
  EXPECT_TRUE(PlatformExtras(app, Platform::Of(Os::Linux)).IsEmpty());  // no Linux record
  app.Bundle->Linux.emplace().Extras.Entries = {{"a", "b", std::nullopt}};
  EXPECT_EQ(PlatformExtras(app, Platform::Of(Os::Linux)).Entries.size(), 1u);
}

// A reference is replaced only if it makes up the whole text. "x${VK_TEST_VALUE}" and
// "$VK_TEST_VALUE" come back unchanged, as does the unclosed "${". An unset variable, an empty one
// and the nameless "${}" all give an empty text, so the caller cannot tell them apart.
TEST(ConfigValuesTest, GetValue) {
  const EnvLookup env = t::EnvOf({{"VK_TEST_VALUE", "secret"}, {"VK_TEST_EMPTY", ""}});
  struct Case {
    const char* in;
    const char* want;
  };
  const Case cases[] = {
      {"${VK_TEST_VALUE}", "secret"}, {"${VK_TEST_UNSET}", ""},      {"$VK_TEST_UNSET", "$VK_TEST_UNSET"},
      {"$VK_TEST_VALUE", "$VK_TEST_VALUE"}, {"${}", ""},            {"x${VK_TEST_VALUE}", "x${VK_TEST_VALUE}"},
      {"${VK_TEST_VALUE}x", "${VK_TEST_VALUE}x"}, {"plain", "plain"}, {"", ""},
      {"${", "${"},                   {"$}", "$}"},                  {"${VK_TEST_EMPTY}", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(GetValue(c.in, env), c.want) << c.in;
}

// In contrast to GetValue, this finds references anywhere in a text and returns their values, not
// the replaced text.
TEST(ConfigValuesTest, ValuesNamedInAText) {
  const EnvLookup env = t::EnvOf({{"KEY", "key-from-env"}, {"EMPTY", ""}, {"A B", "never"}});
  // In the first row only ${KEY} counts: UNSET has no value, ${} has no name and the last
  // reference is never closed. Repeats are kept, so naming KEY twice gives its value twice. In the
  // third row EMPTY adds nothing, and "A B" is left out although it is set, because a space does
  // not belong in a name.
  struct Case {
    std::string text;
    std::vector<std::string> want;
  } cases[] = {
      {"sign.ps1 -Key ${KEY} -Other ${UNSET} ${} ${KEY", {"key-from-env"}},
      {"${KEY}${KEY}", {"key-from-env", "key-from-env"}},
      {"${EMPTY} ${A B} ${$KEY} $KEY", {}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(ValuesNamedIn(c.text, env), c.want) << c.text;
}

TEST(ConfigValuesTest, SigningValuesAreResolvedFromTheGivenEnvironment) {
  const EnvLookup env = t::EnvOf({{"SIGN", "signtool /p ${PW} @@BINARY_PATH@@"}, {"PW", "pw 1"},
                                  {"IDENTITY", "Developer ID Application: Jane (T1)"}, {"PASSWORD", "app-pw"}});
  App app;
  EXPECT_EQ(ResolveSigningValues(app, env).SignCommand, "");  // no bundle record
  app.Bundle.emplace();
  // Expansion goes one level deep. "${SIGN}" becomes the text of SIGN, in which ${PW} and
  // @@BINARY_PATH@@ stay as written. The value of PW, named in that resulting text, is returned
  // separately in SignCommandEnv.
  app.Bundle->Windows.emplace().SignCommand = "${SIGN}";
  MacOS& mac = app.Bundle->MacOS.emplace();
  mac.CodesignIdentity = "${IDENTITY}";
  mac.TeamID = "T1";
  mac.AppleID = "${UNSET}";
  mac.Password = "${PASSWORD}";
  const SigningValues values = ResolveSigningValues(app, env);
  EXPECT_EQ(values.SignCommand, "signtool /p ${PW} @@BINARY_PATH@@");
  EXPECT_EQ(values.SignCommandEnv, std::vector<std::string>{"pw 1"});
  EXPECT_EQ(values.CodesignIdentity, "Developer ID Application: Jane (T1)");
  EXPECT_EQ(values.TeamID, "T1");
  // A reference to an unset variable gives an empty value, not the literal "${UNSET}", while a
  // plain text such as the team ID passes through as it is.
  EXPECT_EQ(values.AppleID, "");
  EXPECT_EQ(values.Password, "app-pw");
}

// Only the version is taken from package.json, with its key matched in any case. A file without
// one is no error and gives an empty text, so callers have to expect that.
TEST(PackageJsonTest, ReadsVersion) {
  t::TempDir dir;
  t::WriteFile(dir / "package.json", R"({"name": "x", "Version": "1.4.2", "scripts": {"a": 1}})");
  auto v = GetPackageJsonConfig(dir.path());
  ASSERT_TRUE(v) << v.error().Message();
  EXPECT_EQ(*v, "1.4.2");

  t::WriteFile(dir / "package.json", R"({"name": "x"})");
  v = GetPackageJsonConfig(dir.path());
  ASSERT_TRUE(v);
  EXPECT_EQ(*v, "");
}

TEST(PackageJsonTest, ErrorsArePrintedAndReturned) {
  t::TempDir dir;
  struct Case {
    const char* content;  // nullptr: no file
    std::string message;
  };
  // Messages about package.json carry the full path, whereas decode errors of the configuration
  // give only the file name.
  const std::string file = (dir / "package.json").string();
  const Case cases[] = {
      {nullptr, "open " + file + ": no such file or directory"},
      {"{\"version\": ", "invalid JSON in " + file + ": parse error at line 1"},
      {R"({"version": 1})", "version: expected a text, got number 1 in " + file},
  };
  for (const Case& c : cases) {
    // Clears what the previous row left, so that a row without content really finds no file.
    // Removing a file that does not exist is not an error for std::filesystem, which matters on
    // the first pass.
    std::filesystem::remove(dir / "package.json");
    if (c.content) t::WriteFile(dir / "package.json", c.content);
    t::CaptureStdout capture;
    auto v = GetPackageJsonConfig(dir.path());
    std::string printed = capture.Finish();
    ASSERT_FALSE(v);
    EXPECT_THAT(v.error().Message(), StartsWith(c.message));
    EXPECT_THAT(printed, StartsWith(v.error().Message() + "\n"));
  }
}

namespace unknown_keys {

// Unknown keys do not fail the decode; they are appended to the list passed as the second
// argument, which other callers leave out. Only a failed decode counts as a failure here.
std::vector<std::string> warningsOf(const std::string& json) {
  std::vector<std::string> warnings;
  auto cfg = DecodeConfig(json, &warnings);
  EXPECT_TRUE(cfg.has_value()) << cfg.error().Message();
  return warnings;
}

TEST(ConfigWarningsTest, UnknownKeysNameTheEntryAndTheClosestSettingOfTheirRecord) {
  struct Case {
    const char* json;
    std::vector<std::string> want;
  };
  // "encryptonEnabled" lacks one letter, so its setting is suggested, while "encryption" is seven
  // letters short of encryptionEnabled and gets no suggestion. The first path repeats the key as
  // the user wrote it, such as app.LOCALE, and the suggestion uses the setting's spelling.
  const Case cases[] = {
      {R"({"app": {"name": "D", "encryptonEnabled": false}})",
       {"app.encryptonEnabled is not a setting (did you mean app.encryptionEnabled?) in vorkantel.conf.json"}},
      // Letter case does not count, as in key matching; a swap of neighbours is one edit.
      {R"({"app": {"name": "D", "LOCALE": ["de"], "nmae": "x"}})",
       {"app.LOCALE is not a setting (did you mean app.locales?) in vorkantel.conf.json",
        "app.nmae is not a setting (did you mean app.name?) in vorkantel.conf.json"}},
      // Only the keys of the same record are offered: "name" is an app key, not a Linux one.
      {R"({"app": {"name": "D", "bundle": {"Linux": {"extra": ["x"], "nam": "y"}}}})",
       {"app.bundle.Linux.extra is not a setting (did you mean app.bundle.Linux.extras?) in vorkantel.conf.json",
        "app.bundle.Linux.nam is not a setting in vorkantel.conf.json"}},
      {R"({"app": {"name": "D", "bundle": {"Linux": {"extras": [{"from": "a", "too": "b"}]}}}})",
       {"app.bundle.Linux.extras[0].too is not a setting (did you mean app.bundle.Linux.extras[0].to?) in "
        "vorkantel.conf.json"}},
      // More than two edits away: no suggestion; null values are keys too.
      {R"({"app": {"name": "D", "encryption": null}})", {"app.encryption is not a setting in vorkantel.conf.json"}},
      {R"({"ap": {"name": "D"}, "app": {"name": "D"}, "$schema": "./s.json"})",
       {"ap is not a setting (did you mean app?) in vorkantel.conf.json"}},
      // "$schema" belongs to the top level only.
      {R"({"app": {"name": "D", "$schema": "x"}})", {"app.$schema is not a setting in vorkantel.conf.json"}},
      {R"({"app": {"name": "D", "locales": ["de"], "bundle": {"macOS": {"bundleID": "x"}}}})", {}},
  };
  // Whole lists are compared, so the order of the warnings counts and an unexpected extra one
  // fails the row.
  for (const Case& c : cases) EXPECT_EQ(warningsOf(c.json), c.want) << c.json;
}

// The reference fills no field of the model, yet its type is still checked, and a wrong one is an
// error rather than a warning.
TEST(ConfigWarningsTest, TheSchemaReferenceIsAText) {
  auto cfg = DecodeConfig(R"({"$schema": 5, "app": {"name": "D"}})");
  ASSERT_FALSE(cfg);
  EXPECT_EQ(cfg.error().Message(), "$schema: expected a text, got number 5 in vorkantel.conf.json");
}

// The JSON escape decodes to a real escape byte, and ESC [2J clears the screen of many terminals
// when printed. The warning must show the byte as the four visible characters \x1b.
TEST(ConfigWarningsTest, AKeyThatCarriesControlCharactersIsShownEscaped) {
  EXPECT_THAT(warningsOf("{\"app\": {\"name\": \"D\", \"x\\u001b[2J\": 1}}"),
              ElementsAre("app.x\\x1b[2J is not a setting in vorkantel.conf.json"));
}

TEST_F(ProjectConfigTest, UnknownKeysArePrintedAsWarningsAndTheLoadGoesOn) {
  std::string printed;
  auto app = load(R"({"app": {"name": "Demo", "encryptonEnabled": false}})", &printed);
  ASSERT_TRUE(app) << app.error().Message();
  // The misspelled key has no effect: the file asks for false, but encryption stays on by default.
  // The warning is the only sign of that, which is why it has to name the key.
  EXPECT_TRUE(IsEncryptionEnabled(**app));
  EXPECT_THAT(printed, HasSubstr("Warning: \x1b[0m" "app.encryptonEnabled is not a setting (did you mean "
                                 "app.encryptionEnabled?) in vorkantel.conf.json\n"));

  std::vector<std::string> collected;
  t::CaptureStdout capture;
  // Reads the file that load wrote above. Passing a callback takes the place of printing, so the
  // warning must arrive there once and nothing may reach standard output.
  ASSERT_TRUE(GetProjectConfig(dir_.path(), [&](const std::string& w) { collected.push_back(w); }));
  EXPECT_EQ(capture.Finish(), "") << "a caller that takes the warnings prints them itself";
  EXPECT_EQ(collected.size(), 1u);
}

}  // namespace unknown_keys

namespace schema {

using Json = nlohmann::ordered_json;

// Every property of the schema with its dotted path and its schema, objects inside arrays
// included (as "path[0]").
void collectProperties(const Json& s, const std::string& path, std::vector<std::pair<std::string, Json>>& out) {
  if (s.contains("properties")) {
    for (const auto& [key, value] : s["properties"].items()) {
      const std::string at = path.empty() ? key : path + "." + key;
      // A property is listed before its children. The path of an array's element is not listed
      // itself, only the properties below it.
      out.emplace_back(at, value);
      collectProperties(value, at, out);
    }
  }
  if (s.contains("items")) collectProperties(s["items"], path + "[0]", out);
  // Alternatives describe the same place in the document, so they share one path, and a key found
  // in more than one of them is listed more than once.
  if (s.contains("anyOf"))
    for (const Json& alternative : s["anyOf"]) collectProperties(alternative, path, out);
}

// A document that holds `path` (dotted, "[0]" naming an array's only element) with `leaf`, and
// the application's name, which every document needs.
Json documentWith(const std::string& path, Json leaf) {
  const std::vector<std::string> parts = Split(path, '.');
  Json value = std::move(leaf);
  // Builds from the leaf outwards. For "app.bundle.Linux.extras[0].to" it makes {"to": leaf}, then
  // at "extras[0]" strips the suffix, wraps the value in an array and stores it under "extras",
  // and so on up to "app". The condition tests i before lowering it, so index 0 is still handled
  // and the unsigned counter ends the loop without a negative check.
  for (size_t i = parts.size(); i-- > 0;) {
    std::string key = parts[i];
    if (EndsWith(key, "[0]")) {
      key.resize(key.size() - 3);
      value = Json::array({std::move(value)});
    }
    Json object = Json::object();
    object[key] = std::move(value);
    value = std::move(object);
  }
  // The top-level "$schema" path has no app record and is left alone. For the path "app.name" the
  // sample leaf is replaced by "Demo".
  if (value.contains("app")) value["app"]["name"] = "Demo";
  return value;
}

// A value of the schema's first type, as an editor would offer it.
Json sampleOf(const Json& s) {
  // The type may be one name or a list such as ["boolean", "null"], of which the first is taken. A
  // nullable setting is therefore tried with a real value: null would pass for any type and prove
  // nothing. The property's schema must carry a "type".
  const std::string type = s["type"].is_array() ? s["type"][0].get<std::string>() : s["type"].get<std::string>();
  if (type == "string") return "x";
  if (type == "integer") return 1;
  if (type == "boolean") return true;
  if (type == "array") return Json::array();
  return Json::object();
}

Json theSchema() { return Json::parse(ConfigSchemaText()); }

TEST(ConfigSchemaTest, IsADraft2020DocumentOfAnObjectThatNeedsApp) {
  // Not const on purpose of the lookups below: on a mutable Json a missing key yields null, so an
  // absent entry shows up as a failed comparison.
  Json s = theSchema();
  EXPECT_EQ(s["$schema"], "https://json-schema.org/draft/2020-12/schema");
  EXPECT_EQ(s["type"], "object");
  EXPECT_EQ(s["required"], Json::array({"app"}));
  EXPECT_EQ(s["properties"]["app"]["properties"]["encryptionEnabled"]["type"], Json::array({"boolean", "null"}));
  EXPECT_THAT(s["properties"]["app"]["properties"]["locales"]["description"].get<std::string>(), HasSubstr("all"));
}

// Every key the schema names is a key the decoder reads, with a value of the schema's type.
TEST(ConfigSchemaTest, EveryKeyOfTheSchemaIsReadByTheDecoder) {
  std::vector<std::pair<std::string, Json>> properties;
  collectProperties(theSchema(), "", properties);
  // Guards against an empty pass: if the walk found no properties, the loop below would run zero
  // times and succeed.
  ASSERT_GT(properties.size(), 50u);
  for (const auto& [path, s] : properties) {
    // One document per property, so a failure points at a single key. A decode error means the two
    // sides disagree about the type, and a warning means the decoder does not know the key.
    const std::string doc = documentWith(path, sampleOf(s)).dump();
    std::vector<std::string> warnings;
    auto cfg = DecodeConfig(doc, &warnings);
    EXPECT_TRUE(cfg.has_value()) << doc << ": " << cfg.error().Message();
    EXPECT_THAT(warnings, IsEmpty()) << doc;
  }
}

// And the other way round: every key of a document that sets every field of the model is in the
// schema, and a record's unknown key is one the schema refuses as well.
TEST(ConfigSchemaTest, EveryKeyOfTheDecoderIsInTheSchema) {
  // Written by hand, so a field added to the decoder has to be added here too, or this test cannot
  // notice that the schema lacks it. The Windows extras use the object form to bring in from, to
  // and sign.
  const Json full = Json::parse(R"({"$schema": "s", "app": {
      "name": "Demo", "author": "A", "copyright": "C", "description": "D",
      "version": {"major": "1", "minor": "2", "patch": "3"}, "encryptionEnabled": false,
      "locales": ["de"], "nodeModules": ["left-pad"], "schemes": ["demo"],
      "files": ["locales/**/*.json"], "keepFiles": ["node_modules/foo/test/**"],
      "bundle": {
        "Windows": {"icon": "w.ico", "signCommand": "s", "extras": [{"from": "a", "to": "b", "sign": true}],
          "installer": {"exe": {"packageId": "P", "installationFolderName": "F", "name": "N", "displayName": "DN",
            "icon": "I", "installationGif": "G", "shortcuts": "S", "deltaStrategy": "BestSpeed"}}},
        "macOS": {"icon": "m.icns", "bundleID": "b", "teamID": "t", "codesignIdentity": "i",
          "codesignEntitlements": "e.plist", "appleID": "a", "password": "p", "extras": ["x"],
          "installer": {"dmg": {"name": "n", "deltaStrategy": "d", "volumeName": "v", "volumeIcon": "vi",
            "eula": "eula.txt", "window": {"skipPrettifying": true, "position": {"x": -5, "y": 7},
            "backgroundImage": "bg.png", "size": {"width": 640, "height": 480},
            "icon": {"position": {"x": 1, "y": 2}, "size": 128}, "appDropLink": {"x": 9, "y": 10},
            "textSize": 12}}}},
        "Linux": {"icon": "l.png", "extras": ["x"],
          "installer": {"packageName": "demo", "appImage": true,
            "deb": {"maintainer": "M <m@example.com>", "section": "misc", "priority": "optional",
              "depends": ["libc6"], "recommends": ["xdg-utils"]},
            "rpm": {"license": "MIT", "group": "Applications", "requires": ["glibc"]},
            "desktop": {"categories": "Utility;", "comment": "c", "startupWMClass": "Demo"}}}}}})");
  std::vector<std::string> warnings;
  // Decoding without warnings shows first that the decoder knows all the keys in the document.
  // Only then does a key missing from the schema point to the schema and not to a typing mistake
  // here.
  ASSERT_TRUE(DecodeConfig(full.dump(), &warnings));
  ASSERT_THAT(warnings, IsEmpty());

  std::vector<std::pair<std::string, Json>> properties;
  collectProperties(theSchema(), "", properties);
  std::set<std::string> inSchema;
  for (const auto& [path, s] : properties) inSchema.insert(path);
  // A std::function, because the lambda has to call itself by name.
  std::function<void(const Json&, const std::string&)> walk = [&](const Json& v, const std::string& path) {
    // Only the first element is visited, under the same "[0]" spelling that collectProperties
    // uses; otherwise the paths would not match. A list of texts ends at the next check.
    if (v.is_array() && !v.empty()) walk(v[0], path + "[0]");
    if (!v.is_object()) return;
    for (const auto& [key, value] : v.items()) {
      const std::string at = path.empty() ? key : path + "." + key;
      EXPECT_TRUE(inSchema.contains(at)) << at << " is read by the decoder but missing from the schema";
      walk(value, at);
    }
  };
  walk(full, "");

  // Every object of the schema is closed, as the decoder warns about any other key.
  const Json s = theSchema();
  // Visits all nested objects and arrays of the schema, so records inside "items" and "anyOf" are
  // covered as well. On an array, contains() is false and items() goes through the elements.
  std::function<void(const Json&)> closed = [&](const Json& node) {
    if (node.contains("properties")) {
      EXPECT_EQ(node["additionalProperties"], false);
    }
    for (const auto& [key, value] : node.items())
      if (value.is_structured()) closed(value);
  };
  closed(s);
}

}  // namespace schema

}  // namespace
}  // namespace vk
