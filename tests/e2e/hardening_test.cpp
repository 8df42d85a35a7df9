// What a hostile user tried a third time with the real binary: download addresses, trees that hold
// their own output, oversized archives, mounted outputs and what earlier runs left.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "e2e/support/e2e_project.h"
#include "e2e/support/running_program.h"
#include "testing/zip_testing.h"

namespace vk::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

using HardeningE2E = E2EProject;

TEST_F(HardeningE2E, ADownloadBaseWithoutASchemeOrOverPlainHttpElsewhereFetchesNothing) {
  const std::string port = server_.BaseUrl().substr(server_.BaseUrl().rfind(':') + 1);
  struct Case {
    std::string base;
    std::string message;
  };
  const std::string form = "set VORKANTEL_DOWNLOAD_BASE_URL to an address of the form https://host[:port]";
  const Case cases[] = {
      {"127.0.0.1:" + port, "the download base address \"127.0.0.1:" + port +
                                "\" does not start with https:// or http://: " + form},
      {"mirror.example.com", "the download base address \"mirror.example.com\" does not start with https:// or http://: " + form},
      {"http://mirror.example.com", "the download base address \"http://mirror.example.com\" uses plain HTTP, which only "
                                    "a loopback address may: " + form},
  };
  for (const Case& c : cases) {
    env_ = toolEnv();
    env_.push_back("VORKANTEL_DOWNLOAD_BASE_URL=" + c.base);
    RunResult r = run({"build"});
    EXPECT_EQ(r.exitCode, 1) << c.base << "\n" << r.out;
    EXPECT_THAT(r.out, HasSubstr(c.message)) << c.base;
    EXPECT_FALSE(fs::exists(sdk_ / "runtime")) << c.base;
    EXPECT_FALSE(fs::exists(distBin())) << c.base;
  }
  EXPECT_EQ(server_.Hits(runtimePath_), 0);

  // The test server on the loopback address is a mirror the tool may use over HTTP.
  env_ = toolEnv();
  RunResult r = run({"build"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(server_.Hits(runtimePath_), 1);
  EXPECT_EQ(server_.Hits(runtimePath_ + ".sha256"), 1);
  EXPECT_TRUE(fs::exists(distBin()));
}

// The file names below a folder, for what a refused copy must not have made.
bool holdsProjectFiles(const fs::path& dir) {
  return fs::exists(dir / "package.json") || fs::exists(dir / "vorkantel.conf.json") || fs::exists(dir / "build");
}

TEST_F(HardeningE2E, AResourcesFolderThatHoldsTheOutputIsRefusedBeforeAnythingIsCopied) {
  struct Case {
    std::string link;     // what project/resources points to
    std::string command;
    fs::path output;      // the bin folder of the command
  };
  const Case cases[] = {
      {".", "build", distBin()},
      {".", "dev", project_ / "build/bin"},
      {"build", "build", distBin()},
      {project_.path().string(), "dev", project_ / "build/bin"},
  };
  for (const Case& c : cases) {
    fs::remove(project_ / "resources");
    fs::create_directory_symlink(c.link, project_ / "resources");
    fs::create_directories(project_ / "build");
    RunResult r = run({c.command});
    EXPECT_EQ(r.exitCode, 1) << c.link << " " << c.command << "\n" << r.out;
    EXPECT_THAT(r.out, HasSubstr("resources: source \"" + (project_ / "resources").string() +
                                 "\" contains the output folder \"" + c.output.string() + "\""))
        << c.link << " " << c.command;
    EXPECT_FALSE(holdsProjectFiles(c.output / "resources")) << c.link << " " << c.command;
    EXPECT_FALSE(fs::exists(c.output / "resources/app.bin")) << c.link << " " << c.command;
  }
}

bool isEmptyFolder(const fs::path& dir) { return fs::is_directory(dir) && fs::is_empty(dir); }

TEST_F(HardeningE2E, DocumentationFailuresAreWarningsThatLeaveTheFolderEmptyForTheNextRun) {
  WriteFile(project_ / "AGENTS.md", "# agents\n");
  const fs::path docs = project_ / "node_modules/@vorkantel/api/docs";
  const std::string hostPort = server_.BaseUrl().substr(std::string("http://").size());
  const std::string shownUrl = "http://***@" + hostPort + docsPath_;
  const std::string warning = "the documentation for AI coding agents was not downloaded from " + shownUrl + ": ";
  // A small download that unpacks far beyond the documentation's limits, in each way.
  const fs::path manyEntries = project_ / "many.zip", oneLarge = project_ / "large.zip", dense = project_ / "dense.zip";
  {
    std::vector<ZipEntry> entries;
    for (int i = 0; i <= 10000; ++i) entries.push_back({fmt::format("p{}.md", i), "x"});
    MakeZip(manyEntries, entries);
    MakeZip(oneLarge, {{"index.md", "ok"}, {"huge.md", std::string((16 << 20) + 1, '\0')}});
    MakeZip(dense, {{"index.md", "ok"}, {"dense.md", std::string(2 << 20, 'a')}});
  }
  struct Case {
    std::string command;
    std::function<void()> serve;
    std::string said;  // after the address
  };
  const Case cases[] = {
      {"build", [&] { server_.Redirect(docsPath_, "/nowhere"); },
       "failed to download docs from " + shownUrl + "; Status: 404; Reason: 404 Not Found"},
      {"gen", [&] { server_.Redirect(docsPath_, "/nowhere"); },
       "failed to download docs from " + shownUrl + "; Status: 404; Reason: 404 Not Found"},
      {"build", [&] { server_.ServeText(docsPath_, "not a zip"); }, "0.zip: not a valid zip file; the next run tries again"},
      {"build", [&] { server_.ServeFile(docsPath_, manyEntries); }, "has 10001 entries, more than the limit of 10000"},
      {"gen", [&] { server_.ServeFile(docsPath_, oneLarge); },
       "zip entry \"huge.md\" is larger than the limit for one entry of 16777216 bytes"},
      {"build", [&] { server_.ServeFile(docsPath_, dense); },
       "more than the limit of 200 times for an entry over 1048576 bytes"},
  };
  for (const Case& c : cases) {
    c.serve();
    env_ = toolEnv();
    env_.push_back("VORKANTEL_DOWNLOAD_BASE_URL=http://docs-user:s3cret-pw@" + hostPort);
    RunResult r = run({c.command});
    ASSERT_EQ(r.exitCode, 0) << c.command << " " << c.said << "\n" << r.out << r.err;
    EXPECT_THAT(r.out, HasSubstr("Warning: ")) << c.said;
    EXPECT_THAT(r.out, HasSubstr(warning)) << c.said;
    EXPECT_THAT(r.out, HasSubstr(c.said)) << r.out;
    EXPECT_THAT(r.out + r.err, Not(HasSubstr("s3cret-pw")));
    EXPECT_TRUE(isEmptyFolder(docs)) << c.said;
    EXPECT_FALSE(fs::exists(project_ / "node_modules/.vorkantel-docs-tmp")) << c.said;
    if (c.command == "build") {
      EXPECT_TRUE(fs::exists(distBin() / "resources/app.bin")) << c.said;
    }
  }

  // No connection at all, once the runtime is in place.
  {
    LocalHttpServer gone;
    env_ = toolEnv();
    env_.push_back("VORKANTEL_DOWNLOAD_BASE_URL=" + gone.BaseUrl());
  }
  RunResult r = run({"build"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_THAT(r.out, HasSubstr("Couldn't connect to server"));
  EXPECT_TRUE(isEmptyFolder(docs));

  // The next run with a good archive brings the documentation.
  server_.ServeFile(docsPath_, StandInMirrorDir() / docsPath_.substr(1));
  env_ = toolEnv();
  r = run({"build"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_THAT(r.out, Not(HasSubstr("was not downloaded")));
  EXPECT_FALSE(fs::is_empty(docs));
}

// Runs the tool `times` times with a small file system (tmpfs) mounted on `mount`, in a mount
// namespace of its own so that nothing outside the test sees it, then lists the files below the
// mount point (the mount ends with the namespace). Empty when this machine cannot make one.
struct MountedRuns {
  std::vector<int> exitCodes;
  std::string out;     // what the runs printed
  std::string listed;  // "./rel/path" lines, sorted
};
std::optional<MountedRuns> runOnAMount(const fs::path& project, const fs::path& tool, const fs::path& mount,
                                       const std::vector<std::string>& args, int times,
                                       const std::vector<std::string>& env) {
  fs::create_directories(mount);
  const std::string script = R"(mount -t tmpfs -o size=64m vk-test "$1" || exit 97
dir=$1; tool=$2; times=$3; shift 3
i=0
while [ $i -lt $times ]; do "$tool" "$@"; echo "@@exit=$?"; i=$((i+1)); done
echo "@@files"
cd "$dir" && find . -type f | LC_ALL=C sort)";
  std::vector<std::string> argv{"-rm", "sh", "-c", script, "sh", mount.string(), tool.string(), std::to_string(times)};
  argv.insert(argv.end(), args.begin(), args.end());
  RunResult r = RunProgram("unshare", argv, project, env);
  if (r.exitCode == 97 || r.out.find("@@files") == std::string::npos) return std::nullopt;
  MountedRuns runs;
  const size_t files = r.out.find("@@files\n");
  runs.listed = r.out.substr(files + 8);
  std::string printed = r.out.substr(0, files);
  for (size_t at = printed.find("@@exit="); at != std::string::npos; at = printed.find("@@exit=", at + 1))
    runs.exitCodes.push_back(std::stoi(printed.substr(at + 7)));
  runs.out = printed;
  return runs;
}

TEST_F(HardeningE2E, AnOutputFolderThatIsAMountPointIsEmptiedInPlace) {
  struct Case {
    std::string command;
    fs::path mount;
    std::string app;  // the built application below the mount point
  };
  const Case cases[] = {
      {"build", project_ / "build", "./dist/linux-x64/bin/E2eApp"},
      {"build", project_ / "build/dist/linux-x64/bin", "./E2eApp"},
      {"dev", project_ / "build/bin", "./E2eApp"},
      {"dev", project_ / "build", "./bin/E2eApp"},
  };
  for (const Case& c : cases) {
    fs::remove_all(project_ / "build");
    auto runs = runOnAMount(project_.path(), tool_, c.mount, {c.command}, 2, env_);
    if (!runs) GTEST_SKIP() << "no mount namespace with a tmpfs on this machine";
    // A stale file of an earlier run is gone, the mount point stays, and the next run works too.
    EXPECT_THAT(runs->exitCodes, ::testing::ElementsAre(0, 0)) << c.command << " " << c.mount << "\n" << runs->out;
    EXPECT_THAT(runs->listed, HasSubstr(c.app + "\n")) << c.mount << "\n" << runs->listed;
    EXPECT_THAT(runs->out, Not(HasSubstr("busy"))) << c.mount;
  }
}

TEST_F(HardeningE2E, AToolKilledOutrightTakesItsChildrenAndTheirGroupWithIt) {
  // vite that starts a program of its own and holds on; each file appears whole.
  WriteFile(project_ / "node_modules/.bin/vite", R"(#!/bin/sh
sleep 300 &
echo $! > grandchild.tmp && mv grandchild.tmp grandchild.pid
echo $$ > vite.tmp && mv vite.tmp vite.pid
wait
)");
  fs::permissions(project_ / "node_modules/.bin/vite", fs::perms::owner_all);
  for (const char* command : {"build", "dev"}) {
    fs::remove(project_ / "vite.pid");
    fs::remove(project_ / "grandchild.pid");
    RunningProgram tool(tool_.string(), {command}, project_.path(), toolEnv());
    ASSERT_TRUE(eventually([&] { return fs::exists(project_ / "vite.pid") && fs::exists(project_ / "grandchild.pid"); }));
    const pid_t vite = std::stoi(ReadFile(project_ / "vite.pid"));
    const pid_t grandchild = std::stoi(ReadFile(project_ / "grandchild.pid"));
    ::kill(tool.Pid(), SIGKILL);
    tool.Wait();
    EXPECT_TRUE(eventually([&] { return processEnded(vite) && processEnded(grandchild); })) << command;
    for (pid_t pid : {vite, grandchild}) {
      if (!processEnded(pid)) ::kill(pid, SIGKILL);
    }
  }
}

TEST_F(HardeningE2E, DevRemovesWhatAnEarlierRunPlacedAndTheConfigurationNoLongerNames) {
  const fs::path bin = project_ / "build/bin";
  WriteFile(project_ / "resources/old-image.png", "png");
  WriteFile(project_ / "resources/kept.txt", "kept");
  WriteFile(project_ / "node_modules/greeter/build/Release/greeter.node", "addon");
  RunResult r = run({"dev"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  const fs::path resources = bin / "resources";
  ASSERT_TRUE(fs::exists(resources / "licenses/MIT.txt"));
  ASSERT_TRUE(fs::exists(resources / "README.txt"));
  ASSERT_TRUE(fs::exists(resources / "old-image.png"));
  std::vector<fs::path> addons;
  for (const auto& e : fs::recursive_directory_iterator(bin))
    if (e.path().filename() == "greeter.node") addons.push_back(e.path());
  ASSERT_FALSE(addons.empty()) << "the add-on is copied out of the archive";
  WriteFile(bin / "notes-of-the-user.txt", "mine");

  // The licenses are no longer an extra, an image and the add-on are gone from the project.
  WriteFile(project_ / "vorkantel.conf.json", R"({"app": {"name": "E2eApp", "version": {"major": "2", "minor": "1"},
    "bundle": {"Linux": {"icon": "assets/icon.png", "extras": ["extras/README.txt"]}}}})");
  fs::remove(project_ / "resources/old-image.png");
  fs::remove(project_ / "node_modules/greeter/build/Release/greeter.node");
  r = run({"dev"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_FALSE(fs::exists(resources / "licenses"));
  EXPECT_FALSE(fs::exists(resources / "old-image.png"));
  for (const fs::path& addon : addons) EXPECT_FALSE(fs::exists(addon)) << addon;
  // What this run placed, what the build writes itself and what the user put there stay.
  EXPECT_EQ(ReadFile(resources / "README.txt"), "read me\n");
  EXPECT_EQ(ReadFile(resources / "kept.txt"), "kept");
  EXPECT_EQ(ReadFile(bin / "notes-of-the-user.txt"), "mine");
  EXPECT_TRUE(fs::exists(bin / "E2eApp"));
  EXPECT_TRUE(fs::exists(resources / "app.bin") || fs::exists(resources / "app.zip"));
}

}  // namespace
}  // namespace vk::testing
