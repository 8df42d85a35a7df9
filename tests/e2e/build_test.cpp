// build, dev, gen and pack of the real binary in temporary projects, against the stand-in SDK and
// runtime and a download mirror served on 127.0.0.1.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "e2e/support/e2e_project.h"

namespace vk::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

using BuildE2E = E2EProject;

TEST_F(BuildE2E, ProductionBuildDownloadsOnceAndThePackedApplicationRuns) {
  RunResult first = run({"build"});
  ASSERT_EQ(first.exitCode, 0) << first.out << first.err;
  // The count covers the server's whole life, so the same 1 after the second build below means
  // that nothing more was fetched.
  EXPECT_EQ(server_.Hits(runtimePath_), 1);
  EXPECT_EQ(server_.Hits(docsPath_), 0) << "no AGENTS.md, no documentation";
  EXPECT_FALSE(fs::exists(sdk_ / "tmp")) << "the download folder is removed";
  EXPECT_THAT(first.out, HasSubstr("Building application"));
  const std::vector<FakeCall> vite = vite_.Calls();
  ASSERT_EQ(vite.size(), 1u) << "no renderer sources, no renderer bundle";
  // The exact argument list fixes the mode as well: the one bundle made is the main one.
  EXPECT_EQ(vite[0].args, (std::vector<std::string>{"build", "--mode", "main"}));
  EXPECT_EQ(fs::path(vite[0].cwd), fs::canonical(project_.path()));

  // The build record holds the configuration's digest.
  const std::string record = ReadFile(project_ / "build/dist/linux-x64/.cache/.vorkantel-config-linux-x64");
  // 64 hex digits, the length of a SHA-256 digest, and the newline checked next.
  EXPECT_EQ(record.size(), 65u);
  EXPECT_EQ(record.back(), '\n');

  // Branded runtime, sealed application, the configured locales only, and the extras.
  EXPECT_TRUE(fs::exists(distBin() / "E2eApp"));
  EXPECT_TRUE(fs::exists(distBin() / "resources/app.bin"));
  EXPECT_TRUE(fs::exists(distBin() / "resources/vorkantel.app.id"));
  std::vector<std::string> locales = ListFolder(distBin() / "locales");
  for (const auto& name : locales) {
    // Prefixes are compared, so a locale may come with more than one file, while a file of any
    // other locale fails.
    EXPECT_TRUE(name.starts_with("de") || name.starts_with("fr") || name.starts_with("en-US")) << name;
  }
  EXPECT_THAT(locales, ::testing::Contains("fr.pak"));
  EXPECT_THAT(locales, ::testing::Contains("en-US.pak"));
  EXPECT_EQ(ReadFile(distBin() / "resources/README.txt"), "read me\n");
  EXPECT_EQ(ReadFile(distBin() / "resources/licenses/MIT.txt"), "mit\n");

  RunResult app = RunProgram((distBin() / "E2eApp").string(), {"one", "--two"}, project_.path());
  EXPECT_EQ(app.exitCode, 0) << app.out << app.err;
  // The arguments come back as a JSON array, which shows that they reached the application
  // unchanged and in order, even one that looks like a switch.
  EXPECT_THAT(app.out, HasSubstr("e2e app runs: hello world\nargs=[\"one\",\"--two\"]\n"));

  // A second build only verifies the runtime, and starts from an empty output folder.
  WriteFile(distBin() / "stale.txt", "old");
  // The file planted above must be gone afterwards, which is how the emptied output folder is
  // seen.
  RunResult second = run({"build"});
  ASSERT_EQ(second.exitCode, 0) << second.out << second.err;
  EXPECT_EQ(server_.Hits(runtimePath_), 1);
  EXPECT_FALSE(fs::exists(distBin() / "stale.txt"));
}

TEST_F(BuildE2E, OneListedFileOneByteShortDownloadsTheWholeRuntimeAgain) {
  ASSERT_EQ(run({"build"}).exitCode, 0);
  const fs::path file = sdk_ / "runtime/resources.pak";
  // The file is still there under its name, so only comparing sizes with the list can find the
  // damage.
  fs::resize_file(file, fs::file_size(file) - 1);
  // A file the list does not name tells a replaced runtime from one that was merely unpacked over
  // the old files.
  WriteFile(sdk_ / "runtime/unlisted.txt", "x");
  RunResult r = run({"build"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  // One download for the first build and one for the repair.
  EXPECT_EQ(server_.Hits(runtimePath_), 2);
  EXPECT_FALSE(fs::exists(sdk_ / "runtime/unlisted.txt")) << "the old runtime is deleted first";
}

TEST_F(BuildE2E, DownloadFailuresAreReportedAndLeaveNoUsableRuntime) {
  LocalHttpServer empty;  // answers 404 for everything
  // Called directly and not through run, because the download address has to point at the empty
  // server.
  RunResult r = RunProgram(tool_.string(), {"build"}, project_.path(),
                    {"VORKANTEL_DOWNLOAD_BASE_URL=" + empty.BaseUrl(), "VORKANTEL_NO_SPINNER=1", "VORKANTEL_TEST_ENV"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_THAT(r.out, HasSubstr("Failed to download the runtime from " + empty.BaseUrl() + runtimePath_ +
                               ". \nStatus: 404\nReason: 404 Not Found"));
  EXPECT_THAT(r.out, HasSubstr("Failed to build and pack application for the production."));
  // Neither an unpacked runtime nor the download folder may remain, or a later build could take
  // the leftovers for a finished runtime.
  EXPECT_FALSE(fs::exists(sdk_ / "runtime/chromium"));
  EXPECT_FALSE(fs::exists(sdk_ / "tmp"));

  // A malformed size list fails before anything is downloaded.
  ASSERT_EQ(run({"build"}).exitCode, 0);
  std::string list = ReadFile(sdk_ / "bin/vorkantel-linux-x64.info");
  // The valid entries stay and one line with two equals signs is added, so that line alone must
  // make the build fail.
  WriteFile(sdk_ / "bin/vorkantel-linux-x64.info", list + "chromium=12=3\n");
  r = run({"build"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_THAT(r.out, HasSubstr("invalid line: chromium=12=3"));
  // The one hit belongs to the successful build just above, since the failed attempt went to the
  // other server.
  EXPECT_EQ(server_.Hits(runtimePath_), 1);
}

TEST_F(BuildE2E, DevelopmentBuildReusesTheBrandedRuntimeAndPassesSwitchesInOrder) {
  // What follows "--" goes to the application. There "--exit=3" makes it end with status 3, which
  // the command reports in its text while its own exit code is 1.
  RunResult first = run({"dev", "--verbose", "--remote-debugging-port", "9333", "--", "--exit=3", "second"});
  EXPECT_EQ(first.exitCode, 1) << "the application's failure is the command's failure";
  EXPECT_THAT(first.out, HasSubstr("Reuse branded Chromium: false"));
  EXPECT_THAT(first.out, HasSubstr("Running application in development mode..."));
  // Matched as one string to fix the order: logging, icon, then the user's switch, whose name and
  // value were given separately and arrive joined by "=".
  EXPECT_THAT(first.out, HasSubstr("[E2eApp] switch --enable-logging=stderr\n[E2eApp] switch --app-icon=" +
                                   (project_ / "assets/icon.png").string() +
                                   "\n[E2eApp] switch --remote-debugging-port=9333\n"));
  EXPECT_THAT(first.out, HasSubstr("args=[\"--exit=3\",\"second\"]"));
  // The build was fine: the application's own end is the report, not a failed build.
  EXPECT_THAT(first.out, HasSubstr("E2eApp exited with status 3"));
  EXPECT_THAT(first.out, Not(HasSubstr("Failed to build and run application")));
  EXPECT_FALSE(fs::exists(project_ / "build/dist")) << "development builds write no build record";

  const fs::path cache = project_ / "build/bin/.cache/.vorkantel-brand-linux-x64";
  ASSERT_TRUE(fs::exists(cache));
  // The same length as the production build's record, but kept under build/bin, as development
  // builds have no dist folder.
  EXPECT_EQ(fs::file_size(cache), 65u);

  // The opposite of the stale.txt check for production: this file has to survive the next build.
  WriteFile(project_ / "build/bin/keep.txt", "kept");
  RunResult second = run({"dev", "--verbose"});
  EXPECT_EQ(second.exitCode, 0) << second.out;
  // Nothing about the application changed between the runs, so the runtime branded by the first
  // one is used again.
  EXPECT_THAT(second.out, HasSubstr("Reuse branded Chromium: true"));
  EXPECT_THAT(second.out, HasSubstr("e2e app runs: hello world"));
  EXPECT_TRUE(fs::exists(project_ / "build/bin/keep.txt")) << "development builds keep build/bin";
}

TEST_F(BuildE2E, ConfigurationProblemsFailTheBuild) {
  struct Case {
    std::string config;
    std::string message;
  };
  // In order: a locale the runtime lacks, two extras with the same file name and so the same
  // destination, an extra that collides with the application's own archive, and JSON that breaks
  // off. The third case relies on encryption being on when the configuration does not mention it,
  // because app.bin exists only then.
  const Case cases[] = {
      {R"({"app": {"name": "E2eApp", "locales": ["xx"]}})",
       "requested locale xx not found in runtime (missing " + (sdk_ / "runtime/locales/xx.pak").string() + ")"},
      {R"({"app": {"name": "E2eApp", "bundle": {"Linux": {"extras": ["extras/README.txt", "more/README.txt"]}}}})",
       "extras: destination \"" + (distBin() / "resources/README.txt").string() +
           "\" is claimed by both \"extras/README.txt\" and \"more/README.txt\""},
      {R"({"app": {"name": "E2eApp", "bundle": {"Linux": {"extras": ["overrides/app.bin"]}}}})",
       "extras \"overrides/app.bin\": \"" + (project_ / "overrides/app.bin").string() + "\" would overwrite existing \"" +
           (distBin() / "resources/app.bin").string() + "\""},
      {"{ \"app\": ", "vorkantel.conf.json"},
  };
  // Both files have to exist, so that the builds fail over the destination and not over a missing
  // source.
  WriteFile(project_ / "more/README.txt", "another\n");
  WriteFile(project_ / "overrides/app.bin", "mine\n");
  // The cases share one project, each replacing the configuration of the one before. The checks
  // are not fatal, so a failing case does not hide the rest.
  for (const auto& c : cases) {
    WriteFile(project_ / "vorkantel.conf.json", c.config);
    RunResult r = run({"build"});
    EXPECT_EQ(r.exitCode, 1) << c.config;
    EXPECT_THAT(r.out, HasSubstr(c.message)) << c.config;
    EXPECT_THAT(r.out, HasSubstr("Failed to build and pack application for the production.")) << c.config;
  }
}

TEST_F(BuildE2E, UnencryptedApplicationShipsAsZipAndRuns) {
  WriteFile(project_ / "vorkantel.conf.json", R"({"app": {"name": "E2eApp", "encryptionEnabled": false}})");
  RunResult r = run({"build"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_TRUE(fs::exists(distBin() / "resources/app.zip"));
  // Exactly one form of the archive may be there, so app.bin must be missing when app.zip is
  // written.
  EXPECT_FALSE(fs::exists(distBin() / "resources/app.bin"));
  RunResult app = RunProgram((distBin() / "E2eApp").string(), {}, project_.path());
  EXPECT_EQ(app.exitCode, 0) << app.out << app.err;
  EXPECT_THAT(app.out, HasSubstr("e2e app runs: hello world"));
}

TEST_F(BuildE2E, DocumentationForCodingAgentsAndGen) {
  // The presence of this file is what asks for the documentation; the first test has none and
  // counts no download.
  WriteFile(project_ / "AGENTS.md", "# agents\n");
  RunResult r = run({"gen"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(server_.Hits(docsPath_), 1);
  EXPECT_FALSE(fs::is_empty(project_ / "node_modules/@vorkantel/api/docs"));
  EXPECT_THAT(r.out, HasSubstr("Code generation completed successfully"));

  // The first gen ran without this folder. Once it exists, the command also reports where the
  // generated code is.
  fs::create_directories(project_ / "src/main/gen");
  r = run({"gen"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(server_.Hits(docsPath_), 1) << "documentation that is there is not downloaded again";
  EXPECT_THAT(r.out, HasSubstr("Generated code location:"));
  EXPECT_THAT(r.out, HasSubstr((project_ / "src/main/gen").string()));
}

TEST_F(BuildE2E, PackChecksTheBuildRecord) {
  // Nothing has been built yet, so there is no record to compare the configuration with.
  RunResult r = run({"pack"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_THAT(r.out, HasSubstr("no build record found — run 'npm run build' first"));
  EXPECT_THAT(r.out, HasSubstr("Failed to create installer."));

  ASSERT_EQ(run({"build"}).exitCode, 0);
  // Planted after the build, so that it can only be pack that removes it.
  WriteFile(project_ / "build/dist/linux-x64/pack/old.txt", "x");
  r = run({"pack"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_FALSE(fs::exists(project_ / "build/dist/linux-x64/pack")) << "the pack folder is emptied";
  // Linux ships the built folder: pack says where it is and that there is nothing more to make.
  EXPECT_EQ(r.out, "Application location: \x1b[32m" + distBin().string() + "\x1b[0m\n\x1b[0K"
                   "There is no installer to make on Linux: the application folder is what ships.\n\x1b[0K");

  // One more newline leaves the settings as they were, yet pack must refuse: the record stands for
  // the file's text, not for its meaning.
  WriteFile(project_ / "vorkantel.conf.json", std::string(kE2eConfig) + "\n");
  r = run({"pack"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_THAT(r.out, HasSubstr("vorkantel.conf.json changed since the last build — re-run 'npm run build' before "
                               "'npm run pack'"));
}

TEST_F(BuildE2E, OutsideAProjectNothingIsDownloaded) {
  fs::remove(project_ / "vorkantel.conf.json");
  RunResult r = run({"build"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_THAT(r.out, HasSubstr("no vorkantel.conf.json file found in the current working directory: " +
                               project_.path().string()));
  // The missing configuration has to be noticed before the download starts and before the build
  // folder is made.
  EXPECT_EQ(server_.Hits(runtimePath_), 0);
  EXPECT_FALSE(fs::exists(project_ / "build"));
}

}  // namespace
}  // namespace vk::testing
