// The stand-in runtime against applications packed by the real packaging code: the archive, the
// integrity key file and the source set are proved together by running what they hold.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/host_testing.h"
#include "app_info.h"
#include "os/host.h"
#include "core/packaging/archive.h"
#include "core/packaging/integrity_key.h"
#include "util/le_bytes.h"
#include "runtime_layout.h"
#include "switches.h"
#include "testing/testing.h"

namespace vk::stand_in {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using vk::testing::ReadFile;
using vk::testing::RunProgram;
using vk::testing::TempDir;
using vk::testing::WriteFile;

// --- command line ---------------------------------------------------------------------------

TEST(ParseSwitches, SplitsRuntimeSwitchesFromApplicationArguments) {
  // The "--" ends switch parsing and is itself dropped: the "--inspect=1" after it goes to the
  // application, and InspectPort keeps the 9229 given earlier.
  auto s = ParseSwitches({"--enable-logging=stderr", "--app-icon=/p/assets/icon.png", "--inspect=9229",
                          "--remote-debugging-port=9333", "one", "--app-flag", "--", "--inspect=1", "two"});
  ASSERT_TRUE(s) << s.error().Message();
  EXPECT_EQ(s->EnableLogging, "stderr");
  EXPECT_EQ(s->AppIcon, "/p/assets/icon.png");
  EXPECT_EQ(s->InspectPort, 9229);
  EXPECT_EQ(s->RemoteDebuggingPort, 9333);
  // Given keeps the recognised switches as they were typed and in their order, because the runtime
  // logs them from this list.
  EXPECT_EQ(s->Given, (std::vector<std::string>{"--enable-logging=stderr", "--app-icon=/p/assets/icon.png",
                                                "--inspect=9229", "--remote-debugging-port=9333"}));
  EXPECT_EQ(s->AppArgs, (std::vector<std::string>{"one", "--app-flag", "--inspect=1", "two"}));
}

TEST(ParseSwitches, NoArgumentsNoSwitches) {
  auto s = ParseSwitches({});
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->Given.empty());
  EXPECT_TRUE(s->AppArgs.empty());
  EXPECT_EQ(s->InspectPort, 0);
}

TEST(ParseSwitches, BadPortsAreRefused) {
  // 0 and 65536 lie just outside the accepted range, and "12 " shows that a number followed by
  // anything else is refused rather than cut short.
  for (const char* arg : {"--inspect=", "--inspect=abc", "--inspect=0", "--inspect=65536", "--inspect=12 ",
                          "--remote-debugging-port=-1"}) {
    auto s = ParseSwitches({arg});
    ASSERT_FALSE(s) << arg;
    EXPECT_THAT(s.error().Message(), HasSubstr("want a number from 1 to 65535")) << arg;
  }
}

TEST(ParseSwitches, SimilarNamesStayApplicationArguments) {
  // A switch is recognised by its full name together with the "=", so a longer name and a bare
  // "--inspect" both pass through to the application.
  auto s = ParseSwitches({"--inspector=1", "--app-icons=x", "--inspect"});
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->Given.empty());
  EXPECT_EQ(s->AppArgs.size(), 3u);
}

// --- application information ----------------------------------------------------------------

TEST(ReadAppInfo, NameAndVersionText) {
  // The second case mixes letter cases and omits two parts, the third has an empty part; each such
  // part becomes "0". An absent version and a null one both give SNAPSHOT.
  struct Case {
    std::string json, name, version;
  } cases[] = {
      {R"({"app":{"name":"Demo","version":{"major":"1","minor":"2","patch":"3"}}})", "Demo", "1.2.3"},
      {R"({"APP":{"NAME":"Demo","Version":{"Major":"2"}}})", "Demo", "2.0.0"},
      {R"({"app":{"name":"Demo","version":{"major":"1","minor":"","patch":"3"}}})", "Demo", "1.0.3"},
      {R"({"app":{"name":"Demo"}})", "Demo", "SNAPSHOT"},
      {R"({"app":{"name":"Demo","version":null}})", "Demo", "SNAPSHOT"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    // Each case overwrites the same file, so the JSON text is added to the messages to tell which
    // case failed.
    WriteFile(dir / "vorkantel.conf.json", c.json);
    auto info = ReadAppInfo(dir / "vorkantel.conf.json");
    ASSERT_TRUE(info) << c.json << ": " << info.error().Message();
    EXPECT_EQ(info->Name, c.name) << c.json;
    EXPECT_EQ(info->Version, c.version) << c.json;
  }
}

TEST(ReadAppInfo, UnusableFilesAreErrors) {
  TempDir dir;
  EXPECT_FALSE(ReadAppInfo(dir / "missing.json"));
  // In order: text that does not parse, an app without a name, no app at all, and an empty name.
  // The last three end at the same check, since a failed lookup yields empty text just as an empty
  // name does.
  for (const char* json : {"{not json", R"({"app":{}})", R"({"other":{"name":"x"}})", R"({"app":{"name":""}})"}) {
    WriteFile(dir / "vorkantel.conf.json", json);
    EXPECT_FALSE(ReadAppInfo(dir / "vorkantel.conf.json")) << json;
  }
}

// --- layout around the executable ----------------------------------------------------------

TEST(RuntimeLayout, ByPlatformOfTheExecutable) {
  // The last case has a parent folder called MacOS but no Contents above it, so it must get the
  // Linux layout and not the bundle's.
  struct Case {
    std::string exe, resources, native, locales;
    bool lproj;
  } cases[] = {
      {"/b/Demo", "/b/resources", "/b/libvorkantel_client.so", "/b/locales", false},
      {"/b/Demo.exe", "/b/resources", "/b/vorkantel_client.dll", "/b/locales", false},
      {"/b/Demo.app/Contents/MacOS/Demo", "/b/Demo.app/Contents/Resources",
       "/b/Demo.app/Contents/Frameworks/Chromium Framework.framework/Libraries/libvorkantel_client.dylib",
       "/b/Demo.app/Contents/Frameworks/Chromium Framework.framework/Versions/Current/Resources", true},
      {"/b/MacOS/Demo", "/b/MacOS/resources", "/b/MacOS/libvorkantel_client.so", "/b/MacOS/locales", false},
  };
  for (const Case& c : cases) {
    // LayoutOf looks at the names in the path and never at the disk, so these files need not exist
    // and the layouts of three platforms can be checked on one host.
    RuntimeLayout layout = LayoutOf(c.exe);
    EXPECT_EQ(layout.Resources, c.resources) << c.exe;
    EXPECT_EQ(layout.NativeLibrary, c.native) << c.exe;
    EXPECT_EQ(layout.LocalesDir, c.locales) << c.exe;
    EXPECT_EQ(layout.LprojLocales, c.lproj) << c.exe;
  }
}

TEST(RuntimeLayout, LocalesOfPacksOrLprojFolders) {
  TempDir dir;
  // Three of these must be left out: "de.pak.info" and "README.txt" for their endings,
  // "de_FEMININE.pak" as a variant of de.
  for (const char* f : {"de.pak", "de.pak.info", "de_FEMININE.pak", "en-US.pak", "README.txt"})
    WriteFile(dir / "locales" / f, f);
  for (const char* f : {"en.lproj", "pt_BR.lproj", "pt_BR_NEUTER.lproj", "Other"})
    fs::create_directories(dir / "Resources" / f);
  // Filled by hand instead of by LayoutOf, so that both kinds of locale folder can be tried in one
  // temporary folder.
  RuntimeLayout layout;
  layout.LocalesDir = dir / "locales";
  EXPECT_EQ(LocaleList(layout), "de,en-US");
  layout.LocalesDir = dir / "Resources";
  layout.LprojLocales = true;
  EXPECT_EQ(LocaleList(layout), "en,pt_BR");
  // A folder that cannot be read gives an empty list, not an error.
  layout.LocalesDir = dir / "missing";
  EXPECT_EQ(LocaleList(layout), "");
}

// --- the runtime running packed applications ------------------------------------------------

bool haveNode() { return RunProgram("node", {"--version"}, fs::current_path()).exitCode == 0; }

// The main bundle reports what the runtime gave it and ends with the status asked for by an
// argument "exit=N".
constexpr const char* kMainBundle = R"JS(
import { statSync, existsSync } from 'node:fs';
const e = process.env;
const args = process.argv.slice(2);
console.log(`name=${e.VORKANTEL_APP_NAME} version=${e.VORKANTEL_APP_VERSION} archive=${e.VORKANTEL_ARCHIVE}`);
console.log(`args=${JSON.stringify(args)}`);
console.log(`mode=${(statSync(e.VORKANTEL_APP_PATH).mode & 0o777).toString(8)}`);
console.log(`app=${e.VORKANTEL_APP_PATH}`);
console.log(`icon=${e.VORKANTEL_APP_ICON ?? ''} port=${e.VORKANTEL_REMOTE_DEBUGGING_PORT ?? ''}`);
console.log(`locales=${e.VORKANTEL_LOCALES}`);
console.log(`data=${existsSync(e.VORKANTEL_APP_PATH + '/out/data/deep/file.txt')}`);
const exit = args.find((a) => a.startsWith('exit='));
process.exit(exit ? Number(exit.slice(5)) : 0);
)JS";

// Builds a small project with a copy of the runtime in build/bin. The test framework makes a new
// fixture for each test, so no archive or key file carries over; a test packs the application
// itself, with packEncrypted or packZip, before calling start.
class StandInRuntime : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping in SetUp also skips the test body, so the tests below can rely on node being there.
    if (!haveNode()) GTEST_SKIP() << "node is not on PATH";
    // The empty minor part is on purpose: the runtime has to report 2.0.5.
    WriteFile(project_ / "vorkantel.conf.json", R"({"app":{"name":"Demo","version":{"major":"2","minor":"","patch":"5"}}})");
    // "type":"module" makes node accept the import statement in index.js. The file is among the
    // packed sources, so node finds it above out/main in the unpacked folder too.
    WriteFile(project_ / "package.json", R"({"name":"demo","version":"2.0.5","type":"module"})");
    WriteFile(project_ / "out" / "main" / "index.js", kMainBundle);
    WriteFile(project_ / "out" / "data" / "deep" / "file.txt", "payload");
    WriteFile(bin() / "locales" / "de.pak", "de");
    WriteFile(bin() / "locales" / "en-US.pak", "en");
    WriteFile(bin() / "locales" / "en-US.pak.info", "info");
    WriteFile(bin() / "locales" / "de_FEMININE.pak", "de, feminine");
    // The copy's place decides where the runtime looks for resources and locales, and its name,
    // Demo, is what its messages start with.
    fs::copy_file(VK_STAND_IN_CHROMIUM, exe());
  }

  fs::path bin() const { return project_ / "build" / "bin"; }
  fs::path exe() const { return bin() / "Demo"; }
  fs::path resources() const { return bin() / "resources"; }

  // Returns void because the ASSERT macros leave a function with a plain return. The key is
  // generated from the sources first, as WriteBinary needs it to write the archive.
  void packEncrypted() {
    auto key = GenerateRuntimeKeyFromSources(project_.path(), sources_, resources());
    ASSERT_TRUE(key) << key.error().Message();
    auto st = WriteBinary(resources(), project_.path(), sources_, *key);
    ASSERT_TRUE(st) << st.error().Message();
  }

  void packZip() {
    // SetUp creates bin/locales but not the resources folder.
    fs::create_directories(resources());
    auto st = PackageFilesIntoZip(resources() / "app.zip", project_.path(), sources_);
    ASSERT_TRUE(st) << st.error().Message();
    // Here the key is generated from the resources folder, so app.zip has to be in it already.
    auto key = GenerateRuntimeKey(resources());
    ASSERT_TRUE(key) << key.error().Message();
  }

  vk::testing::RunResult start(const std::vector<std::string>& args) {
    return RunProgram(exe().string(), args, project_.path());
  }

  // The value printed as "name=value", up to the next space or line end. For "app=/t/x" and a line
  // end, pos is 0 and end is 8, so 8 - 0 - 3 - 1 = 4 characters are taken from index 4.
  static std::string field(const std::string& out, const std::string& name) {
    auto pos = out.find(name + "=");
    if (pos == std::string::npos) return "<none>";
    auto end = out.find_first_of(" \n", pos);
    return out.substr(pos + name.size() + 1, end - pos - name.size() - 1);
  }

  HostOverride linux_{"linux"};
  TempDir project_;
  // The build folder is not listed, which keeps the runtime and the archive being written out of
  // the package.
  SourceSet sources_{{"out", "out"}, {"vorkantel.conf.json", "vorkantel.conf.json"}, {"package.json", "package.json"}};
};

TEST_F(StandInRuntime, RunsTheEncryptedApplicationWithItsArguments) {
  packEncrypted();
  // "two words" has to arrive as one argument; the JSON form of the list below shows where each
  // argument begins and ends.
  auto r = start({"--enable-logging=stderr", "--app-icon=/p/assets/icon.png", "--remote-debugging-port=9333", "one",
                  "two words"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_THAT(r.out, HasSubstr("name=Demo version=2.0.5 archive=app.bin\n"));
  EXPECT_THAT(r.out, HasSubstr(R"(args=["one","two words"])"));
  // The application reads the mode of its own folder while it runs, since the folder is gone by
  // the time this test could look.
  EXPECT_THAT(r.out, HasSubstr("mode=700\n"));
  EXPECT_THAT(r.out, HasSubstr("icon=/p/assets/icon.png port=9333\n"));
  EXPECT_THAT(r.out, HasSubstr("locales=de,en-US\n"));
  EXPECT_THAT(r.out, HasSubstr("data=true\n"));
  // The runtime writes these lines before it opens the archive, one for each switch in the order
  // given, then the application's arguments.
  EXPECT_THAT(r.err, HasSubstr("[Demo] switch --enable-logging=stderr\n[Demo] switch --app-icon=/p/assets/icon.png\n"
                               "[Demo] switch --remote-debugging-port=9333\n[Demo] application arguments [one two words]\n"));
  // The unpacked application is gone once the runtime has ended.
  const fs::path app = field(r.out, "app");
  EXPECT_THAT(app.filename().string(), HasSubstr("vorkantel-app-"));
  EXPECT_FALSE(fs::exists(app));
}

TEST_F(StandInRuntime, SwitchesAreNotShownWithoutLogging) {
  packEncrypted();
  auto r = start({"--app-icon=/x.png"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Without --enable-logging=stderr the switch still takes effect but leaves no trace in the error
  // output.
  EXPECT_THAT(r.err, Not(HasSubstr("switch")));
}

TEST_F(StandInRuntime, ForwardsTheApplicationsExitStatusAndCleansUp) {
  packEncrypted();
  // "exit=7" is no switch, so it reaches the main bundle, which ends with that number. 7 also
  // differs from the 1 the runtime returns for its own failures.
  auto r = start({"exit=7"});
  EXPECT_EQ(r.exitCode, 7) << r.err;
  EXPECT_FALSE(fs::exists(field(r.out, "app")));
}

TEST_F(StandInRuntime, RunsTheZipApplication) {
  packZip();
  auto r = start({});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  // The archive name comes from the runtime asking the opened archive whether it is encrypted, so
  // this shows the zip was the one used.
  EXPECT_THAT(r.out, HasSubstr("name=Demo version=2.0.5 archive=app.zip\n"));
  EXPECT_THAT(r.out, HasSubstr("data=true\n"));
}

TEST_F(StandInRuntime, PassesTheInspectPortToNode) {
  packEncrypted();
  // A port that was free a moment ago.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // addr still holds port 0, which lets the system choose a free port; getsockname then reads the
  // choice back.
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  const int port = ntohs(addr.sin_port);
  ::close(fd);

  // The socket is closed by now, so node can bind the port itself.
  auto r = start({"--inspect=" + std::to_string(port)});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Node prints this line to its error output, which it inherits from the runtime; the port in it
  // shows that the switch came through.
  EXPECT_THAT(r.err, HasSubstr("Debugger listening on ws://127.0.0.1:" + std::to_string(port) + "/"));
}

TEST_F(StandInRuntime, RefusesAnArchiveThatNoLongerMatchesItsSignature) {
  packEncrypted();
  const std::string key = ReadFile(resources() / "vorkantel.app.id");
  // Same key, other content: the archive opens but its checksum is not the signed one.
  WriteFile(project_ / "out" / "data" / "deep" / "file.txt", "payload, changed");
  // The key file starts with a four-byte length, which substr(4) skips to get the key text. The
  // key file still holds the signature made for the first content.
  auto st = WriteBinary(resources(), project_.path(), sources_, key.substr(4));
  ASSERT_TRUE(st) << st.error().Message();
  auto r = start({});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_THAT(r.err, HasSubstr("Demo: refusing to start the application: "));
  // The main bundle prints "name=" first, so its absence shows that the application was never run.
  EXPECT_THAT(r.out, Not(HasSubstr("name=")));
}

TEST_F(StandInRuntime, RefusesAKeyFileItCannotVerify) {
  packEncrypted();
  // A well-formed key file whose signature the public key does not recover.
  std::string fake(344, 'A');
  fake.replace(342, 2, "==");
  std::string file;
  // The length field matches the 344 characters that follow, so the file's shape gives no reason
  // for the refusal.
  AppendField(file, uint32_t{344});
  WriteFile(resources() / "vorkantel.app.id", file + fake);
  auto r = start({});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_THAT(r.err, HasSubstr("refusing to start the application"));
}

TEST_F(StandInRuntime, RefusesToStartWithoutAnApplication) {
  // Nothing was packed, so the resources folder does not even exist; the runtime must report this
  // as a refusal and return 1.
  auto r = start({});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_THAT(r.err, HasSubstr("Demo: refusing to start the application: "));
}

TEST_F(StandInRuntime, RefusesABadSwitchBeforeOpeningAnything) {
  // Nothing is packed here either, yet the message names the switch and not the missing archive,
  // which proves that switches are parsed first.
  auto r = start({"--inspect=x"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_THAT(r.err, HasSubstr("Demo: invalid --inspect port \"x\""));
}

}  // namespace
}  // namespace vk::stand_in
