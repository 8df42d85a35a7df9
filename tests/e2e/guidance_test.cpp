// What the tool tells a developer in the first hour: settings that are misspelt, where the built
// application is, which npm script reproduces a failure, and projects found from a subfolder.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "e2e/support/e2e_project.h"
#include "ico/sample_images_testing.h"

namespace vk::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

using GuidanceE2E = E2EProject;

TEST_F(GuidanceE2E, MisspeltSettingsAreWarningsAndTheBuildStillRuns) {
  WriteFile(project_ / "vorkantel.conf.json", R"({
    "$schema": "./node_modules/@vorkantel/sdk-linux-x64/vorkantel.conf.schema.json",
    "app": {"name": "E2eApp", "encryptonEnabled": false, "locale": ["de"],
            "bundle": {"Linux": {"extra": ["extras/README.txt"]}}},
    "ap": {}
  })");
  RunResult r = run({"build"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  // The word is wrapped in yellow (33) and a reset (0), so the coloured prefix is part of each
  // expected line. The sentence after it is plain.
  const std::string warning = "\x1b[33mWarning: \x1b[0m";
  EXPECT_THAT(r.out, HasSubstr(warning + "app.encryptonEnabled is not a setting (did you mean app.encryptionEnabled?) "
                                         "in vorkantel.conf.json\n"));
  EXPECT_THAT(r.out, HasSubstr(warning + "app.locale is not a setting (did you mean app.locales?) in vorkantel.conf.json\n"));
  EXPECT_THAT(r.out, HasSubstr(warning + "app.bundle.Linux.extra is not a setting (did you mean "
                                         "app.bundle.Linux.extras?) in vorkantel.conf.json\n"));
  EXPECT_THAT(r.out, HasSubstr(warning + "ap is not a setting (did you mean app?) in vorkantel.conf.json\n"));
  EXPECT_THAT(r.out, Not(HasSubstr("$schema"))) << "the editor's reference is a setting";
  // The misspelt keys changed nothing: still encrypted, no extra.
  EXPECT_TRUE(fs::exists(distBin() / "resources/app.bin"));
  EXPECT_FALSE(fs::exists(distBin() / "resources/README.txt"));
}

TEST_F(GuidanceE2E, TheSdkPackageShipsTheSchemaThatTheDecoderAccepts) {
  const fs::path schema = sdk_ / "vorkantel.conf.schema.json";
  ASSERT_TRUE(fs::exists(schema));
  const auto doc = nlohmann::json::parse(ReadFile(schema));
  EXPECT_EQ(doc["$schema"], "https://json-schema.org/draft/2020-12/schema");
  // contains asks about the last key without reading it, because operator[] on a const nlohmann
  // document requires the key to be present.
  EXPECT_TRUE(doc["properties"]["app"]["properties"].contains("encryptionEnabled"));
  // The example project names it, by its place in node_modules.
  const auto example = nlohmann::json::parse(ReadFile(fs::path(VK_SOURCE_DIR) / "examples/hello-vorkantel/vorkantel.conf.json"));
  EXPECT_EQ(example["$schema"], "./node_modules/@vorkantel/sdk-linux-x64/vorkantel.conf.schema.json");
}

TEST_F(GuidanceE2E, BuildEndsWithTheBuiltApplicationAndItsSize) {
  RunResult r = run({"build"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  // The size is whole digits, a space and a unit, so "(734 kB)" matches and "(1.5 MB)" does not.
  // The final $ makes the erase-line sequence the very last output, which means nothing may be
  // printed after the result.
  EXPECT_THAT(r.out, ::testing::ContainsRegex("Built \x1b\\[32mbuild/dist/linux-x64/bin/E2eApp\x1b\\[0m \\([0-9]+ [kMG]?B\\)\n"
                                              "\x1b\\[0K$"));
  // A development run starts the application instead.
  RunResult dev = run({"dev"});
  EXPECT_THAT(dev.out, Not(HasSubstr("Built ")));
}

TEST_F(GuidanceE2E, ProjectCommandsStartedInASubfolderWorkInTheProject) {
  const fs::path sub = project_ / "src/main/deep";
  fs::create_directories(sub);
  // The working folder is src/main/deep, so the tool has to climb three levels to reach the
  // configuration.
  const auto inSub = [&](const std::vector<std::string>& args) { return RunProgram(tool_.string(), args, sub, env_); };

  RunResult build = inSub({"build"});
  ASSERT_EQ(build.exitCode, 0) << build.out << build.err;
  EXPECT_TRUE(fs::exists(distBin() / "E2eApp"));
  EXPECT_FALSE(fs::exists(sub / "build")) << "nothing is written in the subfolder";
  const std::vector<FakeCall> vite = vite_.Calls();
  ASSERT_FALSE(vite.empty());
  // Vite must be started in the project root, not where the user stood. The expected side is
  // canonical, with symbolic links in the project's path resolved.
  EXPECT_EQ(fs::path(vite.back().cwd), fs::canonical(project_.path()));

  RunResult pack = inSub({"pack"});
  EXPECT_EQ(pack.exitCode, 0) << pack.out;
  // Pack relies on the record left by the build above; finding it from the subfolder shows that
  // both commands settle on the same project root.
  EXPECT_THAT(pack.out, Not(HasSubstr("no build record found")));

  RunResult gen = inSub({"gen"});
  EXPECT_EQ(gen.exitCode, 0) << gen.out;

  // icon keeps the working folder: its default output lands there.
  for (uint32_t side : {16u, 24u, 32u, 48u, 256u}) {
    const std::string n = std::to_string(side);
    // Writes icon_16x16.png up to icon_256x256.png, each a square of one opaque colour, into the
    // subfolder, where the relative "--sources icons" has to find them.
    WriteFile(sub / "icons" / ("icon_" + n + "x" + n + ".png"),
              vk::ico::sample::Rgba8Png(side, side, [](uint32_t, uint32_t) { return vk::ico::sample::Pixel8{9, 9, 9, 255}; }));
  }
  RunResult icon = inSub({"icon", "--sources", "icons"});
  EXPECT_EQ(icon.exitCode, 0) << icon.out;
  EXPECT_TRUE(fs::exists(sub / "assets/app.ico"));
  EXPECT_FALSE(fs::exists(project_ / "assets/app.ico"));
}

TEST_F(GuidanceE2E, TheFailureHintNamesTheScriptTheUserRanAndOffersVerboseOnlyWhereItShowsMore) {
  WriteFile(project_ / "package.json", R"({"name": "e2e-app", "version": "2.1.0",
    "scripts": {"b": "vorkantel build", "vorkantel": "vorkantel"}})");
  vite_ = FakeProgram(project_ / "node_modules/.bin/vite");
  vite_.AddRule(FakeRule().Stderr("vite: cannot find src/main/index.ts\n").Exit(1));
  // npm sets this variable to the name of the script it is running, so the tool behaves as if
  // started by "npm run b". It stays in env_ for the second run below as well.
  env_.push_back("npm_lifecycle_event=b");
  RunResult r = run({"build"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_THAT(r.out, HasSubstr("vite: cannot find src/main/index.ts"));
  // The hint has to say b, since this package.json has no script called build. The bare -- makes
  // npm hand --verbose to the script instead of taking it for itself.
  EXPECT_THAT(r.out, HasSubstr("Failed to build and pack application for the production. Run \x1b[33mnpm run b -- "
                               "--verbose\x1b[0m to get more details about this error."));

  // A configuration error is all there is to say: no --verbose.
  WriteFile(project_ / "vorkantel.conf.json", R"({"app": {"name": "E2eApp", "locales": ["en_US"]}})");
  // The failing vite is still in place, yet the reported error must be the locale's: en_US has an
  // underscore where the accepted form is en-US.
  r = run({"build"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_THAT(r.out, HasSubstr("app.locales[0] invalid locale 'en_US'"));
  // The line break straight after the full stop proves that no hint was appended to the sentence.
  EXPECT_THAT(r.out, HasSubstr("Failed to build and pack application for the production.\n"));
  EXPECT_THAT(r.out, Not(HasSubstr("--verbose")));
}

TEST_F(GuidanceE2E, WithNoColorAPipedBuildRewritesNoLine) {
  env_.push_back("NO_COLOR=1");
  RunResult r = run({"build"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  // Banning the escape byte covers colours and the erase-line sequence together. The carriage
  // return needs its own check below, since it can rewrite a line without any escape.
  EXPECT_THAT(r.out, Not(HasSubstr("\x1b"))) << r.out;
  EXPECT_THAT(r.out, Not(HasSubstr("\r"))) << r.out;
  // The step appears twice, once when it starts and once when it ends with its time, for example
  // "[0.42s]". The optional group lets other output stand between the two.
  EXPECT_THAT(r.out, ::testing::ContainsRegex("\n› Building application\\.\\.\\.\n(.*\n)?✓ Building application \\[[0-9.]+s\\]\n"));
  EXPECT_THAT(r.out, ::testing::ContainsRegex("\nBuilt build/dist/linux-x64/bin/E2eApp \\([0-9]+ [kMG]?B\\)\n$"));

  // A failing step keeps its line; the report starts below it.
  vite_ = FakeProgram(project_ / "node_modules/.bin/vite");
  vite_.AddRule(FakeRule().Stderr("vite: broken\n").Exit(1));
  r = run({"build"});
  EXPECT_EQ(r.exitCode, 1);
  // One unbroken text fixes the order: the step's line, what vite said, one blank line, then the
  // report with its hint free of colour codes.
  EXPECT_THAT(r.out, HasSubstr("› Building application...\nvite: broken\n\nError: Failed to build and pack application "
                               "for the production. Run npm run build -- --verbose to get more details about this error.\n"));
  EXPECT_THAT(r.out, Not(HasSubstr("\r")));
}

TEST_F(GuidanceE2E, FailuresAreSaidInTheToolsOwnWords) {
  // The launcher is missing when the packages were never installed.
  fs::remove(project_ / "node_modules/.bin/vite");
  RunResult r = run({"build"});
  EXPECT_EQ(r.exitCode, 1);
  // The reset code follows the advice directly, so no system error text can have been added behind
  // it.
  EXPECT_THAT(r.out, HasSubstr("vite was not found at node_modules/.bin/vite: run npm install\x1b[0m"));
  EXPECT_THAT(r.out, Not(HasSubstr("fork/exec")));

  // A download host whose port is no port.
  fs::remove_all(sdk_ / "runtime");
  // This replaces the whole environment, so the test server's address is gone. 99999 lies above
  // 65535, the highest port. Vite is still missing too, but the download is expected to fail
  // first.
  env_ = {"VORKANTEL_DOWNLOAD_BASE_URL=http://127.0.0.1:99999", "VORKANTEL_NO_SPINNER=1", "VORKANTEL_TEST_ENV"};
  r = run({"build"});
  EXPECT_EQ(r.exitCode, 1);
  // The rest of the address is left open here; the next check picks up at its closing quote.
  EXPECT_THAT(r.out, HasSubstr("Failed to download the runtime: Get \"http://127.0.0.1:99999/vorkantel-runtime/"));
  EXPECT_THAT(r.out, HasSubstr("\": the address is not a valid URL (scheme, host and a port from 1 to 65535); downloads "
                               "go to VORKANTEL_DOWNLOAD_BASE_URL when it is set"));
}

TEST_F(GuidanceE2E, InfoShowsWhatABugReportNeedsAndEndsWellWhateverIsMissing) {
  WriteFile(project_ / "vorkantel.conf.json", R"({"app": {"name": "E2eApp", "version": {"major": "2", "minor": "1"},
    "locales": ["de", "FR"], "encryptonEnabled": false}})");
  // This report has to come before the build further down: the missing runtime, the zero downloads
  // and the absent build folder hold only while nothing has been built.
  RunResult before = run({"info"});
  ASSERT_EQ(before.exitCode, 0) << before.out << before.err;
  EXPECT_THAT(before.out, HasSubstr("vorkantel " + StandInVersion() + " (linux-x64)\n"));
  EXPECT_THAT(before.out, ::testing::ContainsRegex("\n  SDK package: +" + sdk_.string() + " \\(in the project's node_modules\\)\n"));
  EXPECT_THAT(before.out, ::testing::ContainsRegex("\n  runtime: +" + (sdk_ / "runtime").string() + ": missing"));
  EXPECT_THAT(before.out, ::testing::ContainsRegex("\n  vite: +" + (project_ / "node_modules/.bin/vite").string() + "\n"));
  EXPECT_THAT(before.out, ::testing::ContainsRegex("\n  7-Zip: +" + (sdk_ / "bin/7zr").string() + "\n"));
  // Derived values are checked here: major 2 and minor 1 give 2.1.0, en-US joins the two
  // configured locales, and the archive is still encrypted because the misspelt key has no effect.
  EXPECT_THAT(before.out, ::testing::ContainsRegex("\n  name: +E2eApp\n  version: +2\\.1\\.0\n  archive: +app\\.bin \\(encrypted\\)\n"
                                                   "  locales: +de FR en-US\n  targets: +linux-x64\n"));
  EXPECT_THAT(before.out, ::testing::ContainsRegex("\n  warning: +app\\.encryptonEnabled is not a setting \\(did you mean "
                                                   "app\\.encryptionEnabled\\?\\) in vorkantel\\.conf\\.json\n"));
  EXPECT_THAT(before.out, Not(HasSubstr("\x1b"))) << "a report to paste, with no colour";
  EXPECT_EQ(server_.Hits(runtimePath_), 0) << "info downloads nothing";
  EXPECT_FALSE(fs::exists(project_ / "build")) << "and writes nothing";

  ASSERT_EQ(run({"build"}).exitCode, 0);
  const fs::path sub = project_ / "src";
  fs::create_directories(sub);
  RunResult json = RunProgram(tool_.string(), {"info", "--json"}, sub, env_);
  ASSERT_EQ(json.exitCode, 0) << json.out << json.err;
  // Parsing all of the output also proves that nothing but JSON was printed, since the parser
  // rejects text before or after the document.
  const auto doc = nlohmann::json::parse(json.out);
  EXPECT_EQ(doc["runtime"]["present"], true);
  EXPECT_EQ(doc["runtime"]["verified"], true);
  EXPECT_EQ(doc["project"]["path"], project_.path().string()) << "found from the subfolder";
  EXPECT_EQ(doc["project"]["configuration"]["locales"], nlohmann::json::array({"de", "FR", "en-US"}));
  EXPECT_EQ(doc["project"]["warnings"].size(), 1u);
  bool sawSevenZip = false;
  // The comparison runs for each program and the results are joined, so the place of 7-Zip in the
  // list does not matter.
  for (const auto& p : doc["programs"]) sawSevenZip |= p["name"] == "7-Zip" && p["found"] == true;
  EXPECT_TRUE(sawSevenZip);

  // Outside any project, and with a broken configuration: still a report, still status 0.
  TempDir elsewhere;
  // This needs a temporary folder with no vorkantel.conf.json in any folder above it, because the
  // search climbs.
  RunResult outside = RunProgram(tool_.string(), {"info"}, elsewhere.path(), env_);
  EXPECT_EQ(outside.exitCode, 0);
  EXPECT_THAT(outside.out, HasSubstr("  problem:  no vorkantel.conf.json here or in a folder above\n"));
  WriteFile(project_ / "vorkantel.conf.json", "{ \"app\": ");
  RunResult broken = run({"info", "--json"});
  EXPECT_EQ(broken.exitCode, 0);
  // The configuration breaks off after "app":, but the report about it must itself parse as JSON,
  // with the error as a string inside.
  EXPECT_THAT(nlohmann::json::parse(broken.out)["project"]["problem"].get<std::string>(), HasSubstr("invalid JSON"));
}

}  // namespace
}  // namespace vk::testing
