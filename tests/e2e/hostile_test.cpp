// What a hostile user tries with the real binary: names, files and timing that must not make the
// tool destroy, hang, crash or pretend success.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <chrono>
#include <functional>
#include <thread>

#include "e2e/support/e2e_project.h"
#include "e2e/support/held_lock.h"
#include "e2e/support/running_program.h"

namespace vk::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

using HostileE2E = E2EProject;

// The main bundle, made to hold on while the file "hold" exists in the project.
const char* kHoldingBundle = R"(const fs = require('fs');
const greeter = require('greeter');
if (fs.existsSync('hold')) {
  console.log('holding the project');
  const nap = new Int32Array(new SharedArrayBuffer(4));
  while (fs.existsSync('hold')) Atomics.wait(nap, 0, 0, 20);
}
console.log('e2e app runs: ' + greeter.greet('world'));
)";

std::string configNamed(const std::string& jsonName) {
  return R"({"app": {"name": )" + jsonName + R"(, "bundle": {"Linux": {"extras": ["extras/README.txt"]}}}})";
}

// One good build comes first, then each bad name goes through both commands, and the files are
// checked once at the end. Damage done by any of the cases therefore still shows there.
TEST_F(HostileE2E, AnApplicationNameThatIsNotAPlainFileNameFailsBeforeAnythingIsTouched) {
  ASSERT_EQ(run({"build"}).exitCode, 0);
  WriteFile(project_ / "NOTES.txt", "my notes\n");
  // The second case names this file by its absolute path, while the first tries to reach NOTES.txt
  // by climbing out of the output folder.
  const fs::path victim = project_ / "victim.txt";
  WriteFile(victim, "keep\n");

  struct Case {
    std::string jsonName;
    std::string message;
  };
  // Both endings start with a blank because they are appended straight after the quoted name. In
  // the raw string the backslash between quotes is a literal character, not an escape.
  const std::string sep = R"( must not contain "/" or "\" in vorkantel.conf.json)";
  const std::string taken = " is taken by the runtime's own files in the bin folder in vorkantel.conf.json";
  // The left side is JSON, the right side what the tool prints. The JSON "a\\b" decodes to a name
  // with one backslash, which the message doubles again; a decoded NUL is shown as \x00 and a line
  // break as \n, so a name cannot split the message over two lines.
  const Case cases[] = {
      {R"("../../../../NOTES.txt")", R"(app.name "../../../../NOTES.txt")" + sep},
      {"\"" + victim.string() + "\"", "app.name \"" + victim.string() + "\"" + sep},
      {R"("a/b")", R"(app.name "a/b")" + sep},
      {R"("a\\b")", R"(app.name "a\\b")" + sep},
      {R"("icudtl.dat")", R"(app.name "icudtl.dat")" + taken},
      {R"("resources")", R"(app.name "resources")" + taken},
      {R"("App\u0000x")", R"(app.name "App\x00x" must not contain control characters in vorkantel.conf.json)"},
      {R"("App\nrm -rf")", R"(app.name "App\nrm -rf" must not contain control characters in vorkantel.conf.json)"},
      {R"("  ")", R"(app.name "  " must not start or end with blanks in vorkantel.conf.json)"},
      {R"("..")", R"(app.name ".." is not a file name in vorkantel.conf.json)"},
  };
  for (const Case& c : cases) {
    WriteFile(project_ / "vorkantel.conf.json", configNamed(c.jsonName));
    // The two commands write to different folders, distBin() and build/bin, so a check made in
    // only one of them would be noticed.
    for (const char* command : {"build", "dev"}) {
      RunResult r = run({command});
      EXPECT_EQ(r.exitCode, 1) << command << " " << c.jsonName;
      EXPECT_THAT(r.out, HasSubstr(c.message)) << command << " " << c.jsonName;
    }
  }
  EXPECT_EQ(ReadFile(project_ / "NOTES.txt"), "my notes\n");
  EXPECT_EQ(ReadFile(victim), "keep\n");
  // The name "a/b" would have needed a folder "a" in the output. Its absence from both folders
  // shows that the name was refused before any folder was made for it.
  EXPECT_FALSE(fs::exists(distBin() / "a"));
  EXPECT_FALSE(fs::exists(project_ / "build/bin/a"));
  // The last good build is still there, whole.
  EXPECT_TRUE(fs::exists(distBin() / "E2eApp"));
  // The names "resources" and "icudtl.dat" from the table would land on this folder and on the
  // file checked next.
  EXPECT_TRUE(fs::exists(distBin() / "resources/app.bin"));
  EXPECT_TRUE(fs::exists(distBin() / "icudtl.dat"));
}

// The first build is stopped inside its compile step while three other commands start. They must
// say whom they wait for, and all four must succeed once the first is let go.
TEST_F(HostileE2E, ARunningBuildHoldsTheProjectForEveryOtherRun) {
  // A compile step that holds the build until the test lets it go.
  WriteFile(project_ / "node_modules/.bin/vite",
            "#!/bin/sh\ncase \"$3\" in\n  main)\n"
            "    if [ -f hold ]; then echo 'holding the project'; while [ -f hold ]; do sleep 0.02; done; fi\n"
            "    mkdir -p out/main && cp main-bundle.js out/main/index.js ;;\nesac\n");
  // The file must exist before the build starts, otherwise the compile script runs straight
  // through and there is nothing to wait for. The script looks for it every 20 ms, and only when
  // its third argument is "main".
  WriteFile(project_ / "hold", "");
  RunningProgram build(tool_.string(), {"build", "--verbose"}, project_.path(), toolEnv());
  // This line is printed from within the compile step, so the build already has the project.
  // Starting the others earlier would leave it to chance which run comes first.
  ASSERT_TRUE(build.ReadUntil("holding the project")) << build.Output();

  // All three waiting runs must name the first build's PID, since it keeps the project for as long
  // as "hold" exists.
  const std::string waiting = "Waiting for another vorkantel run to finish with this project (PID " +
                              std::to_string(build.Pid()) + ": vorkantel build)...\n";
  RunningProgram second(tool_.string(), {"build"}, project_.path(), toolEnv());
  RunningProgram gen(tool_.string(), {"gen"}, project_.path(), toolEnv());
  RunningProgram dev(tool_.string(), {"dev"}, project_.path(), toolEnv());
  ASSERT_TRUE(second.ReadUntil(waiting)) << second.Output();
  ASSERT_TRUE(gen.ReadUntil(waiting)) << gen.Output();
  ASSERT_TRUE(dev.ReadUntil(waiting)) << dev.Output();

  // With the file gone the first build goes on, and the compile steps of the runs behind it no
  // longer stop either.
  fs::remove(project_ / "hold");
  for (RunningProgram* run : {&build, &second, &gen, &dev}) {
    RunResult done = run->Wait();
    EXPECT_EQ(done.exitCode, 0) << done.out;
  }
  // Each build waited for the one before, so the application is whole.
  RunResult app = RunProgram((distBin() / "E2eApp").string(), {}, project_.path());
  EXPECT_EQ(app.exitCode, 0) << app.out << app.err;
  EXPECT_THAT(app.out, HasSubstr("e2e app runs: hello world"));
}

// The application is kept running under dev while other commands start. A build and a gen must get
// through, and a second dev must wait, because it would write to the folder the application runs
// from.
TEST_F(HostileE2E, ARunningDevelopmentApplicationHoldsOnlyItsOwnFolder) {
  WriteFile(project_ / "main-bundle.js", kHoldingBundle);
  WriteFile(project_ / "hold", "");
  RunningProgram dev(tool_.string(), {"dev"}, project_.path(), toolEnv());
  // Here the line comes from the application itself, not from a compile step. The development
  // build is therefore finished, and the files measured next are the ones in use.
  ASSERT_TRUE(dev.ReadUntil("holding the project")) << dev.Output();
  struct stat exeBefore {}, archiveBefore {};
  ASSERT_EQ(::stat((project_ / "build/bin/E2eApp").c_str(), &exeBefore), 0);
  ASSERT_EQ(::stat((project_ / "build/bin/resources/app.bin").c_str(), &archiveBefore), 0);

  // The build is done: build and gen go ahead while the application runs.
  for (const char* command : {"build", "gen"}) {
    // "hold" still exists, so a command that waited for the application would not come back from
    // this call.
    RunResult r = run({command});
    EXPECT_EQ(r.exitCode, 0) << command << "\n" << r.out;
    EXPECT_THAT(r.out, Not(HasSubstr("Waiting for another vorkantel run"))) << command;
  }
  // The build put its result into its own folder, apart from the build/bin folder of the running
  // application.
  EXPECT_TRUE(fs::exists(distBin() / "resources/app.bin"));
  // ...and the running application's files are the ones it started with.
  struct stat exeAfter {}, archiveAfter {};
  ASSERT_EQ(::stat((project_ / "build/bin/E2eApp").c_str(), &exeAfter), 0);
  ASSERT_EQ(::stat((project_ / "build/bin/resources/app.bin").c_str(), &archiveAfter), 0);
  // A file replaced by a rename gets another inode, and one rewritten in place keeps its inode but
  // gets a new modification time. Comparing both catches either way of touching it.
  EXPECT_EQ(exeAfter.st_ino, exeBefore.st_ino);
  EXPECT_EQ(exeAfter.st_mtim.tv_nsec, exeBefore.st_mtim.tv_nsec);
  EXPECT_EQ(archiveAfter.st_ino, archiveBefore.st_ino);
  EXPECT_EQ(archiveAfter.st_mtim.tv_sec, archiveBefore.st_mtim.tv_sec);
  EXPECT_EQ(archiveAfter.st_mtim.tv_nsec, archiveBefore.st_mtim.tv_nsec);

  // A second development run would build into that folder: it waits for the first.
  RunningProgram second(tool_.string(), {"dev"}, project_.path(), toolEnv());
  ASSERT_TRUE(second.ReadUntil("Waiting for another vorkantel run to finish with this project (PID " +
                               std::to_string(dev.Pid()) + ": vorkantel dev)...\n"))
      << second.Output();
  // The first application now leaves its loop and its dev run ends, which frees the folder. The
  // second application finds no "hold" and goes straight to its greeting.
  fs::remove(project_ / "hold");
  RunResult devDone = dev.Wait();
  EXPECT_EQ(devDone.exitCode, 0) << devDone.out;
  RunResult secondDone = second.Wait();
  EXPECT_EQ(secondDone.exitCode, 0) << secondDone.out;
  EXPECT_THAT(secondDone.out, HasSubstr("e2e app runs: hello world"));
}

// SIGKILL cannot be caught, so no clean-up code of the tool runs. The project has to become free
// through the end of the process alone.
TEST_F(HostileE2E, AKilledRunLeavesNoLockBehind) {
  WriteFile(project_ / "main-bundle.js", kHoldingBundle);
  WriteFile(project_ / "hold", "");
  {
    RunningProgram dev(tool_.string(), {"dev"}, project_.path(), toolEnv());
    ASSERT_TRUE(dev.ReadUntil("holding the project")) << dev.Output();
    ::kill(dev.Pid(), SIGKILL);
    // A death by signal is reported the way a shell does it, as 128 plus the signal number: 128 +
    // 9 = 137 here.
    EXPECT_EQ(dev.Wait().exitCode, 128 + SIGKILL);
  }
  // The application it started may still run; it does not hold the project.
  RunResult r = run({"build"});
  // Removed only after the build, so that an application left over from the killed run was still
  // in its loop during that build. Now it can end.
  fs::remove(project_ / "hold");
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_THAT(r.out, Not(HasSubstr("Waiting for another vorkantel run")));
}

TEST_F(HostileE2E, ARuntimeDownloadWaitsForTheRunThatHoldsTheSdkPackage) {
  // The test holds the lock itself under an invented PID. Finding that same text in the waiting
  // message shows that the tool takes it from the lock file.
  HeldLock held(sdk_ / "runtime.lock", "PID 4242: vorkantel build\n");
  RunningProgram build(tool_.string(), {"build"}, project_.path(), toolEnv());
  ASSERT_TRUE(build.ReadUntil("Waiting for another vorkantel run to finish with the runtime in " + sdk_.string() +
                              " (PID 4242: vorkantel build)...\n"))
      << build.Output();
  // No request may have arrived yet: the tool has to own the lock before it starts the download,
  // not just before it unpacks.
  EXPECT_EQ(server_.Hits(runtimePath_), 0);
  held.Release();
  RunResult r = build.Wait();
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(server_.Hits(runtimePath_), 1);
}

// Each input must end in exit status 1 with a message that names the cause, rather than in a crash
// or in reading without end.
TEST_F(HostileE2E, InputsThatOnceCrashedTheToolAreClearErrors) {
  const fs::path config = project_ / "vorkantel.conf.json";
  struct Case {
    std::string name;
    // Called just before the case's own run. The cases share one configuration file, so arranging
    // them all while the table is built would leave only the last.
    std::function<void()> arrange;
    std::string message;
  };
  const Case cases[] = {
      {"a number beyond a double in an ignored key",
       [&] { WriteFile(config, "{\"x\": [1,\n  1e400], \"app\": {\"name\": \"E2eApp\"}}"); },
       "invalid JSON in vorkantel.conf.json: number overflow at line 2, column 7"},
      {"a configuration that is /dev/zero",
       [&] { fs::remove(config), fs::create_symlink("/dev/zero", config); },
       "open " + config.string() + ": not a regular file"},
      {"a configuration that is /dev/urandom",
       [&] { fs::remove(config), fs::create_symlink("/dev/urandom", config); },
       "open " + config.string() + ": not a regular file"},
      {"a configuration of 300 MiB",
       [&] { fs::remove(config), WriteFile(config, "{}"), fs::resize_file(config, 300u << 20); },
       "read " + config.string() + ": file too large"},
  };
  for (const Case& c : cases) {
    c.arrange();
    RunResult r = run({"build"});
    EXPECT_EQ(r.exitCode, 1) << c.name;
    EXPECT_THAT(r.out, HasSubstr(c.message)) << c.name;
    // The message is expected on standard output. Anything on standard error, such as the last
    // words of an aborting process, fails the case.
    EXPECT_EQ(r.err, "") << c.name;
  }

  // A working folder deleted under the shell.
  RunResult gone = RunProgram("/bin/sh", {"-c", "mkdir gone && cd gone && rmdir ../gone && exec " + tool_.string() + " build"},
                              project_.path(), toolEnv());
  // The shell replaces itself with the tool through exec, so this is the tool's own exit status.
  EXPECT_EQ(gone.exitCode, 1);
  EXPECT_THAT(gone.out, HasSubstr("getcwd: no such file or directory"));
  EXPECT_EQ(gone.err, "");

  // An icon image that is a device.
  fs::create_directories(project_ / "icons");
  // Reading /dev/zero has no end, so the file type must be checked before the content is read.
  fs::create_symlink("/dev/zero", project_ / "icons/icon_16x16.png");
  // The configuration is still the oversized one from the last case, yet the error expected here
  // is about the image.
  RunResult icon = run({"icon", "--sources", "icons", "--output", "app.ico"});
  EXPECT_EQ(icon.exitCode, 1);
  EXPECT_THAT(icon.out, HasSubstr("open " + (project_ / "icons/icon_16x16.png").string() + ": not a regular file"));
  EXPECT_EQ(icon.err, "");
}

// Opening a pipe for reading blocks until someone opens it for writing, and here nobody does. A
// tool that opened it like a plain file would hang instead of failing.
TEST_F(HostileE2E, PipesInCopiedTreesAndImagesAreRefusedWithTheirPath) {
  // Makes the pipe, with any folders it needs, and returns the message the tool must print for it,
  // so path and expectation cannot drift apart.
  const auto fifo = [&](const fs::path& rel) {
    fs::create_directories((project_ / rel).parent_path());
    // An EXPECT rather than an ASSERT, because the lambda returns a value and a fatal assertion
    // needs a function returning void.
    EXPECT_EQ(::mkfifo((project_ / rel).c_str(), 0644), 0) << rel;
    return "open " + (project_ / rel).string() + ": not a regular file";
  };
  struct Case {
    std::string name;
    std::string config;
    fs::path pipe;
  };
  const Case cases[] = {
      {"in an extras folder", kE2eConfig, "extras/licenses/pipe"},
      {"as a string extra", R"({"app": {"name": "E2eApp", "bundle": {"Linux": {"extras": ["extras/pipe"]}}}})",
       "extras/pipe"},
      {"as an object extra",
       R"({"app": {"name": "E2eApp", "bundle": {"Linux": {"extras": [{"from": "tools/pipe", "to": "tools/pipe"}]}}}})",
       "tools/pipe"},
      {"in the project's resources", kE2eConfig, "resources/pipe"},
  };
  for (const Case& c : cases) {
    WriteFile(project_ / "vorkantel.conf.json", c.config);
    const std::string message = fifo(c.pipe);
    RunResult r = run({"build"});
    EXPECT_EQ(r.exitCode, 1) << c.name;
    EXPECT_THAT(r.out, HasSubstr(message)) << c.name;
    // The last case uses the same configuration as the first. A pipe left in the extras folder
    // could then fail the run before the one in resources is reached.
    fs::remove(project_ / c.pipe);
  }

  const std::string message = fifo("icons/icon_16x16.png");
  RunResult icon = run({"icon", "--sources", "icons", "--output", "app.ico"});
  EXPECT_EQ(icon.exitCode, 1);
  EXPECT_THAT(icon.out, HasSubstr(message));
}

// Copying a folder into a place inside itself would feed the copy its own output, so the tool must
// refuse before it copies.
TEST_F(HostileE2E, AnExtraThatHoldsTheOutputFolderIsRefused) {
  struct Case {
    std::string extras;
    std::string command;
    std::string message;
  };
  // The same extras "." is tried with both commands because the folder named in the message
  // differs: distBin() for build, build/bin for dev. In the third case the message shows the entry
  // as written, "build/", but the resolved source without the trailing slash.
  const Case cases[] = {
      {R"(["."])", "build", R"(extras ".": source ")" + project_.path().string() + "\" contains the output folder \"" +
                                distBin().string() + "\""},
      {R"(["."])", "dev", R"(extras ".": source ")" + project_.path().string() + "\" contains the output folder \"" +
                              (project_ / "build/bin").string() + "\""},
      {R"([{"from": "build/", "to": "copy"}])", "build",
       R"(extras {from: "build/", to: "copy"}: source ")" + (project_ / "build").string() +
           "\" contains the output folder \"" + distBin().string() + "\""},
  };
  for (const Case& c : cases) {
    WriteFile(project_ / "vorkantel.conf.json",
              R"({"app": {"name": "E2eApp", "bundle": {"Linux": {"extras": )" + c.extras + "}}}}");
    RunResult r = run({c.command});
    EXPECT_EQ(r.exitCode, 1) << c.extras << " " << c.command;
    EXPECT_THAT(r.out, HasSubstr(c.message)) << c.extras << " " << c.command;
  }
  // Where copies of "." and of "build/" would have ended up: under the project folder's own name,
  // and under "copy".
  EXPECT_FALSE(fs::exists(distBin() / "resources" / project_.path().filename()));
  EXPECT_FALSE(fs::exists(distBin() / "copy"));
}

TEST_F(HostileE2E, AnApplicationThatPrintsALotHasEveryLinePassedOn) {
  // 256 MiB of output in lines of 1 KiB, written as they come (node would queue them up itself).
  // The tool's memory meanwhile is measured by bench/run_packaging_bench.sh.
  WriteFile(project_ / "main-bundle.js",
            "const fs = require('fs');\n"
            "const line = 'x'.repeat(1023) + '\\n';\n"
            "for (let i = 0; i < 256 * 1024; i++) fs.writeSync(1, line);\n");
  // Counted on the way rather than kept: whole lines of the application, and the tool's exit status.
  const std::string count =
      "{ " + tool_.string() + " dev 2>&1; echo \"dev exit $?\"; } | "
      "awk 'length($0) == 1023 && !/[^x]/ {n++} /^dev exit / {e = $3} END {print n + 0, e}'";
  // The awk filter counts a line only if it has 1023 characters and all of them are x, so lines
  // cut short or mixed with other text are missing from the total. Adding 0 makes it print 0
  // rather than nothing when no line matches.
  RunningProgram dev("/bin/sh", {"-c", count}, project_.path(), toolEnv());
  RunResult r = dev.Wait();
  // This is the status of awk, the last command of the pipeline. The tool's own status travels
  // through the stream as the "dev exit" line.
  ASSERT_EQ(r.exitCode, 0) << r.out;
  // 256 * 1024 lines of 1024 bytes make the 256 MiB, so the expected text is "262144 0": the lines
  // counted, then the tool's exit status.
  EXPECT_EQ(r.out, std::to_string(256 * 1024) + " 0\n");
}

// Files below dir, counted; 0 when it is missing.
size_t countFiles(const fs::path& dir) {
  size_t n = 0;
  std::error_code ec;
  // The tree may change while it is walked, since the tool is extracting into it. Opening and
  // stepping report into ec instead of throwing, and an error ends the loop with the count so far.
  // Each entry adds 1 if it is a regular file, else 0.
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) n += it->is_regular_file();
  return n;
}

// The build is interrupted during the extraction. Afterwards the final folder must hold nothing or
// everything, and the next build must complete it and clear the temporary folder.
TEST_F(HostileE2E, InterruptedDocumentationIsNeverTakenAsComplete) {
  // A documentation archive of many files, so that the extraction takes a while.
  const fs::path docsZip = project_ / "many-docs.zip";
  {
    int error = 0;
    zip_t* z = zip_open(docsZip.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(z, nullptr);
    // All 3000 entries share this buffer. libzip keeps the pointer and reads the bytes when the
    // archive is closed, so the string must live until zip_close.
    static const std::string body(2000, 'd');
    for (int i = 0; i < 3000; ++i) {
      zip_source_t* src = zip_source_buffer(z, body.data(), body.size(), 0);
      ASSERT_GE(zip_file_add(z, fmt::format("page{}/index.md", i).c_str(), src, ZIP_FL_ENC_UTF_8), 0);
    }
    ASSERT_EQ(zip_close(z), 0);
  }
  server_.ServeFile(docsPath_, docsZip);
  WriteFile(project_ / "AGENTS.md", "# agents\n");
  const fs::path docs = project_ / "node_modules/@vorkantel/api/docs";

  RunningProgram build(tool_.string(), {"build", "--verbose"}, project_.path(), toolEnv());
  ASSERT_TRUE(build.ReadUntil("Extracting docs archive to")) << build.Output();
  // Interrupted once the first pages are out, wherever they are extracted to.
  ASSERT_TRUE(eventually([&] { return countFiles(docs) + countFiles(project_ / "node_modules/.vorkantel-docs-tmp") >= 2; }));
  // SIGTERM rather than the SIGINT of Ctrl-C: a test may run where SIGINT is ignored.
  ::kill(build.Pid(), SIGTERM);
  build.Wait();
  const size_t left = countFiles(docs);
  // Zero means the pages had not reached the final folder when the signal came. 3000 is accepted
  // too, because the signal may arrive after the work is done.
  EXPECT_TRUE(left == 0 || left == 3000) << left << " files: part of the documentation looks like all of it";

  RunResult again = run({"build"});
  ASSERT_EQ(again.exitCode, 0) << again.out;
  EXPECT_EQ(countFiles(docs), 3000u);
  EXPECT_FALSE(fs::exists(project_ / "node_modules/.vorkantel-docs-tmp"));
}

TEST_F(HostileE2E, InterruptedPackingNeverLeavesAKeyForAnotherArchive) {
  // Leaves a matching archive and app.id behind, so the interrupted run below has an older pair it
  // could mix with its new files.
  ASSERT_EQ(run({"dev"}).exitCode, 0);
  // A large application, so that packing takes a while.
  WriteFile(project_ / "node_modules/.bin/vite",
            "#!/bin/sh\ncase \"$3\" in\n"
            "  main) mkdir -p out/main && cp main-bundle.js out/main/index.js &&"
            " head -c 300000000 /dev/zero > out/main/blob.bin ;;\n"
            "esac\n");
  // The added comment changes the bundle's content but not its behaviour, so the application
  // should run whichever of the two versions is left.
  WriteFile(project_ / "main-bundle.js", std::string(kE2eMainBundle) + "// changed\n");
  RunningProgram dev(tool_.string(), {"dev", "--verbose"}, project_.path(), toolEnv());
  ASSERT_TRUE(dev.ReadUntil("Packaging and encrypting application...")) << dev.Output();
  const fs::path resources = project_ / "build/bin/resources";
  // Interrupted while the new archive is being written.
  const auto writing = [&] {
    // A name beginning with ".app.bin." is the new archive under its temporary name, so finding
    // one means that the writing has begun.
    for (const std::string& name : ListFolder(resources))
      if (name.starts_with(".app.bin.")) return true;
    return false;
  };
  ASSERT_TRUE(eventually(writing));
  ::kill(dev.Pid(), SIGTERM);
  dev.Wait();

  // If either file is missing there is no pair that could be mismatched. If both are there, a
  // successful start of the application is the proof that they belong together.
  if (fs::exists(resources / "app.bin") && fs::exists(resources / "vorkantel.app.id")) {
    RunResult app = RunProgram((project_ / "build/bin/E2eApp").string(), {}, project_.path());
    EXPECT_EQ(app.exitCode, 0) << "a key and an archive that do not belong together\n" << app.out << app.err;
  }

  // Leftovers of interrupted runs, here and in the SDK package, go at the next start.
  WriteFile(project_ / "node_modules/.vorkantel-docs-tmp/1.0.0.zip", "left over");
  // Planted by hand, so that the clean-up is tested even if the interrupted run left nothing in
  // these places.
  WriteFile(sdk_ / "tmp/runtime.7z", "left over");
  RunResult again = run({"dev"});
  ASSERT_EQ(again.exitCode, 0) << again.out;
  EXPECT_THAT(again.out, HasSubstr("e2e app runs: hello world"));
  for (const std::string& name : ListFolder(resources)) EXPECT_THAT(name, Not(HasSubstr(".tmp"))) << name;
  EXPECT_FALSE(fs::exists(project_ / "node_modules/.vorkantel-docs-tmp"));
  EXPECT_FALSE(fs::exists(sdk_ / "tmp"));
}

TEST_F(HostileE2E, SecretsStayOutOfMessagesAndLogs) {
  // Credentials in the download address: not in errors, not in verbose logs.
  const std::string base = server_.BaseUrl();  // http://127.0.0.1:<port>
  const std::string host = base.substr(7);
  struct Case {
    std::string baseUrl;
    std::string shown;
  };
  // The server lives only inside the block and its address outlasts it. The third case thus tries
  // a port with no server behind it, while the first two ask a running server for a missing path.
  std::string refused;
  {
    LocalHttpServer gone;
    refused = gone.BaseUrl().substr(7);
  }
  // A user with a password and a lone token are both replaced by ***, while host and path stay
  // readable for the user.
  const Case cases[] = {
      {"http://mirror-user:s3cr3t-pw@" + host + "/missing", "http://***@" + host + "/missing"},
      {"http://s3cr3t-token@" + host + "/missing", "http://***@" + host + "/missing"},
      {"http://mirror-user:s3cr3t-pw@" + refused, "http://***@" + refused},
  };
  for (const Case& c : cases) {
    for (bool verbose : {false, true}) {
      std::vector<std::string> args{"build"};
      if (verbose) args.push_back("--verbose");
      // The environment is spelled out here instead of taken from toolEnv(), because the download
      // address must be the one carrying the credentials.
      RunResult r = RunProgram(tool_.string(), args, project_.path(),
                               {"VORKANTEL_DOWNLOAD_BASE_URL=" + c.baseUrl, "VORKANTEL_NO_SPINNER=1", "VORKANTEL_TEST_ENV"});
      EXPECT_EQ(r.exitCode, 1) << c.baseUrl;
      EXPECT_THAT(r.out, HasSubstr(c.shown + runtimePath_)) << c.baseUrl;
      // The passwords and the token share this beginning, so one search over both streams covers
      // every case.
      EXPECT_THAT(r.out + r.err, Not(HasSubstr("s3cr3t"))) << c.baseUrl;
    }
  }

  // A number where a secret belongs: the type error names the key, not the value.
  const std::pair<std::string, std::string> fields[] = {
      {R"("macOS": {"password": 31415926})", "app.bundle.macOS.password: expected a text, got number"},
      {R"("macOS": {"teamID": 31415926})", "app.bundle.macOS.teamID: expected a text, got number"},
      {R"("macOS": {"appleID": 31415926})", "app.bundle.macOS.appleID: expected a text, got number"},
      {R"("macOS": {"codesignIdentity": 31415926})", "app.bundle.macOS.codesignIdentity: expected a text, got number"},
      {R"("Windows": {"signCommand": 31415926})", "app.bundle.Windows.signCommand: expected a text, got number"},
  };
  for (const auto& [bundle, message] : fields) {
    WriteFile(project_ / "vorkantel.conf.json", R"({"app": {"name": "E2eApp", "bundle": {)" + bundle + "}}}");
    RunResult r = run({"build"});
    EXPECT_EQ(r.exitCode, 1) << bundle;
    EXPECT_THAT(r.out, HasSubstr(message)) << bundle;
    // Looks for the first digits only, so that a shortened form of the number is caught as well.
    EXPECT_THAT(r.out, Not(HasSubstr("3141"))) << bundle;
  }
}

TEST_F(HostileE2E, StoppingTheDevelopmentRunEndsTheApplicationToo) {
  // The PID is written before the holding loop prints its line. Once the test has read that line,
  // app.pid is there and complete.
  WriteFile(project_ / "main-bundle.js",
            "require('fs').writeFileSync('app.pid', String(process.pid));\n" + std::string(kHoldingBundle));
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
    // Only reads the current action. An ignored signal stays ignored across exec, so sending it
    // could not stop the tool and the round is skipped.
    struct sigaction current {};
    ::sigaction(sig, nullptr, &current);
    if (current.sa_handler == SIG_IGN) continue;  // the tool would inherit the ignoring
    WriteFile(project_ / "hold", "");
    // Removes the PID of the previous round, which must not be taken for the new application's. In
    // the first round there is nothing to remove, and that is no error.
    fs::remove(project_ / "app.pid");
    RunningProgram dev(tool_.string(), {"dev"}, project_.path(), toolEnv());
    ASSERT_TRUE(dev.ReadUntil("holding the project")) << dev.Output();
    const pid_t app = std::stoi(ReadFile(project_ / "app.pid"));
    ::kill(dev.Pid(), sig);  // as an editor's stop button through npm, or a closed terminal
    RunResult r = dev.Wait();
    // A requested stop counts as a normal end: status 0, not 128 plus the signal number.
    EXPECT_EQ(r.exitCode, 0) << sig << "\n" << r.out;
    // The application is not left behind under PID 1: gone, or a zombie waiting to be reaped.
    const bool ended = processEnded(app);
    EXPECT_TRUE(ended) << sig << ": the application " << app << " still runs";
    // A surviving application would stay in its loop for as long as "hold" exists, so the test
    // ends it before going on.
    if (!ended) ::kill(app, SIGKILL);
  }
}

TEST_F(HostileE2E, AReaderThatStopsEarlyDoesNotStopTheBuild) {
  // As `vorkantel build --verbose | head -1`: the reader goes after the first line. The tool
  // starts with the default broken-pipe action, as from a shell, whatever this process uses.
  int fds[2];
  // Close-on-exec keeps the read end out of the tool. If the tool inherited it, the pipe would
  // still have a reader after the test closes its own, and the break would not happen.
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  struct sigaction defaultAction {}, saved {};
  defaultAction.sa_handler = SIG_DFL;
  ::sigaction(SIGPIPE, &defaultAction, &saved);
  // The default action has to be in place at this moment, because the child takes over the signal
  // actions of its parent. Right afterwards the test process gets its own back. Both output
  // streams go into the pipe.
  const pid_t pid = StartProgram(tool_.string(), {"build", "--verbose"}, project_.path(), toolEnv(), fds[1], fds[1]);
  ::sigaction(SIGPIPE, &saved, nullptr);
  ::close(fds[1]);
  // Read byte by byte up to the line break, or to the end of the output if there is none. The read
  // end is then closed while the build may still be writing.
  std::string first;
  char c = 0;
  while (::read(fds[0], &c, 1) == 1 && c != '\n') first += c;
  ::close(fds[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // With the default action a write to the broken pipe would kill the tool by SIGPIPE, and that
  // would show up here. The line read so far is printed to tell how far it got.
  EXPECT_FALSE(WIFSIGNALED(status)) << "ended by signal " << WTERMSIG(status) << " after the line: " << first;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(fs::exists(distBin() / "E2eApp"));
  EXPECT_TRUE(fs::exists(distBin() / "resources/app.bin"));
}

}  // namespace
}  // namespace vk::testing
