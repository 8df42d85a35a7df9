// The recording fake runs as a child process, installed the way the tests install it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <functional>
#include <optional>

#include "testing/fake_program.h"
#include "testing/testing.h"

namespace vk::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Resolves symbolic links so that expected and recorded folders compare in one form, even when the
// temporary folder is reached through a link. The path must already exist: fs::canonical throws
// otherwise.
std::string RealPath(const fs::path& p) { return fs::canonical(p).string(); }

// Runs one call and compares the whole record. Of the four variables handed to the child, three
// are listed with RecordEnv, so the fourth must stay out of the result.
TEST(FakeProgram, RecordsNameArgumentsWorkingDirectoryAndListedVariables) {
  TempDir work;
  fs::create_directories(work / "project dir");
  FakeProgramsOnPath fakes;
  fakes.Install("codesign").RecordEnv("VK_FAKE_SET").RecordEnv("VK_FAKE_EMPTY").RecordEnv("VK_FAKE_UNSET");

  // Each argument would be changed by a layer that joins or re-parses the command line: blanks
  // would split, the empty text would vanish, and the quotes, dollar sign and backslash would be
  // interpreted. The last one adds bytes outside ASCII.
  std::vector<std::string> args{"--sign", "Developer ID Application: A \"B\" $C\\D", "", "ünï cödé/with space"};
  RunResult r = RunProgram("codesign", args, work / "project dir",
                           {"VK_FAKE_SET=a=b", "VK_FAKE_EMPTY=", "VK_FAKE_UNSET", "VK_FAKE_NOT_LISTED=x"});

  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  std::vector<FakeCall> calls = fakes.Calls();
  // Stops the test here when the count is wrong, since the lines below index calls[0].
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].program, "codesign");
  EXPECT_EQ(calls[0].args, args);
  EXPECT_EQ(calls[0].cwd, RealPath(work / "project dir"));
  // Set to nothing and not set at all are different results: "" against nullopt. The value a=b
  // shows that the entry is split at its first equals sign only. Comparing the whole map also
  // catches a variable that was recorded without being listed.
  std::map<std::string, std::optional<std::string>> env{
      {"VK_FAKE_SET", "a=b"}, {"VK_FAKE_EMPTY", ""}, {"VK_FAKE_UNSET", std::nullopt}};
  EXPECT_EQ(calls[0].env, env);
}

TEST(FakeProgram, FakesOnPathShareOneRecordInCallOrderAndLeavePathAsItWas) {
  TempDir work;
  // Copied into a string because the pointer from getenv may stop being valid once the environment
  // changes. The null test is needed as a string cannot be built from a null pointer.
  std::string pathBefore = std::getenv("PATH") ? std::getenv("PATH") : "";
  {
    // The inner block ends this object's life before PATH is read again below; its destruction is
    // what puts the old value back.
    FakeProgramsOnPath fakes;
    EXPECT_THAT(std::string(std::getenv("PATH")), StartsWith(fakes.dir().string() + ":"));
    fakes.Install("cmd");
    fakes.Install("powershell");
    RunProgram("cmd", {"/c", "\"sign.exe \"a.exe\"\""}, work.path());
    RunProgram("powershell", {"-NoProfile", "-Command", "status"}, work.path());
    // A second cmd call after the powershell one tells a shared record in call order (cmd,
    // powershell, cmd) from records grouped by program (cmd, cmd, powershell).
    RunProgram("cmd", {"/c", "\"sign.exe \"b.dll\"\""}, work.path());

    std::vector<FakeCall> calls = fakes.Calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].program, "cmd");
    EXPECT_THAT(calls[0].args, ElementsAre("/c", "\"sign.exe \"a.exe\"\""));
    EXPECT_EQ(calls[1].program, "powershell");
    EXPECT_EQ(calls[2].program, "cmd");
    EXPECT_THAT(calls[2].args, ElementsAre("/c", "\"sign.exe \"b.dll\"\""));
  }
  // An unset PATH and an empty one both read as "" here, the same way as when pathBefore was
  // taken.
  EXPECT_EQ(std::getenv("PATH") ? std::getenv("PATH") : "", pathBefore);
}

TEST(FakeProgram, InstalledAtAGivenPathRunsByRelativeNameWithItsOwnRecord) {
  TempDir work;
  // None of these folders exist yet; constructing the fake has to create them.
  fs::path rcedit = work / "sdk/node_modules/@vorkantel/sdk-win-x64/bin/rcedit.exe";
  FakeProgram fake(rcedit);

  struct stat st {};
  ASSERT_EQ(::stat(rcedit.c_str(), &st), 0);
  // The mask drops the file type bits from st_mode but keeps the set-id and sticky bits, so the
  // comparison fails if one of those is set too.
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  // The name is relative, so it is found only because the call runs in the folder that holds the
  // fake. The recorded program name is then expected without the leading "./".
  RunResult r = RunProgram("./rcedit.exe", {"app.exe", "--set-file-version", "1.2.3"}, rcedit.parent_path());
  EXPECT_EQ(r.exitCode, 0) << r.err;

  std::vector<FakeCall> calls = fake.Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].program, "rcedit.exe");
  EXPECT_THAT(calls[0].args, ElementsAre("app.exe", "--set-file-version", "1.2.3"));
  EXPECT_EQ(calls[0].cwd, RealPath(rcedit.parent_path()));
  // No RecordEnv was called on this fake, so the record lists no variables even though the child
  // has an environment.
  EXPECT_TRUE(calls[0].env.empty());
}

TEST(FakeProgram, FirstMatchingRuleAnswersAndNoMatchIsSilentSuccess) {
  TempDir work;
  FakeProgramsOnPath fakes;
  // The narrow rule stands before the broad one. A call with pack and --noInst meets both, and in
  // the reverse order it would get "win packages". Conditions chained on one rule must all hold,
  // in whatever order the arguments come.
  fakes.Install("vpk")
      .AddRule(FakeRule().WhenArg("pack").WhenArg("--noInst").Stdout("mac packages\n"))
      .AddRule(FakeRule().WhenArg("pack").Stdout("win packages\n"))
      .AddRule(FakeRule().WhenArgContains("Get-AuthenticodeSignature").Stdout("Valid\r\n"))
      .AddRule(FakeRule().WhenArg("fail").Stdout("partial\n").Stderr("boom\n").Exit(3));
  // A rule written as JSON, with a list of texts in one condition, and a catch-all after it.
  fakes.Install("codesign")
      .AddRule({{"match", {{"arg", {"-vvv", "--strict"}}}}, {"stderr", "a sealed resource is missing\n"}, {"exit", 1}})
      .AddRule(FakeRule().Stdout("signed\n"));

  struct Case {
    std::string program;
    std::vector<std::string> args;
    std::string out, err;
    int exitCode;
  };
  // Rows run in sequence against the same two fakes. None of the rules uses Times, so a row's
  // answer does not depend on the rows before it.
  const Case cases[] = {
      {"vpk", {"pack", "--noInst"}, "mac packages\n", "", 0},
      {"vpk", {"--noInst", "-o", "x", "pack"}, "mac packages\n", "", 0},
      {"vpk", {"pack"}, "win packages\n", "", 0},
      {"vpk", {"fail", "pack"}, "win packages\n", "", 0},  // an earlier rule wins over a later one
      {"vpk", {"fail"}, "partial\n", "boom\n", 3},
      {"vpk", {"packing", "PACK"}, "", "", 0},  // "arg" compares whole arguments, case included
      {"vpk", {"-Command", "(Get-AuthenticodeSignature -LiteralPath 'a''b').Status"}, "Valid\r\n", "", 0},
      {"vpk", {}, "", "", 0},
      {"codesign", {"-vvv", "--deep", "--strict", "A.app"}, "", "a sealed resource is missing\n", 1},
      {"codesign", {"-vvv", "A.app"}, "signed\n", "", 0},  // every listed argument must be there
      {"codesign", {}, "signed\n", "", 0},
  };
  for (const auto& c : cases) {
    // The checks in the loop share their line numbers, so the trace is what tells which call
    // failed.
    SCOPED_TRACE(c.program + " " + ::testing::PrintToString(c.args));
    RunResult r = RunProgram(c.program, c.args, work.path());
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.exitCode, c.exitCode);
  }
  // One record per row, counting both programs, the calls that matched no rule and those that
  // ended with a non-zero status.
  EXPECT_EQ(fakes.Calls().size(), std::size(cases));
}

// A signature check that fails before signing and passes after it: a first answer, then another.
TEST(FakeProgram, RuleWithTimesAnswersOnlyItsFirstMatchingCalls) {
  TempDir work;
  FakeProgramsOnPath fakes;
  // cmd shares the record: its calls never count for powershell's rules.
  fakes.Install("cmd");
  // An argument a.node meets both rules, as it also contains ".node"; b.node meets only the
  // second. So the second rule answers a.node once the first has used up its two calls.
  fakes.Install("powershell")
      .AddRule(FakeRule().WhenArgContains("a.node").Times(2).Stdout("NotSigned\n"))
      .AddRule(FakeRule().WhenArgContains(".node").Stdout("Valid\n"));
  const std::vector<std::pair<std::string, std::string>> calls = {
      {"powershell", "a.node"}, {"cmd", "a.node"}, {"powershell", "b.node"}, {"powershell", "a.node"},
      {"powershell", "a.node"}, {"powershell", "a.node"}};
  std::vector<std::string> answers;
  // Each call is a new process, so the count of earlier matches has to outlive the one that
  // answered.
  for (const auto& [program, arg] : calls) answers.push_back(RunProgram(program, {arg}, work.path()).out);
  // Traced: a.node takes the first use, cmd has no rules and stays silent, b.node goes to the
  // second rule without using up a count, the next a.node takes the second use, and the last two
  // fall through to "Valid".
  EXPECT_THAT(answers, ElementsAre("NotSigned\n", "", "Valid\n", "NotSigned\n", "Valid\n", "Valid\n"));
}

// vpk comes out of the Velopack download, installed by the tool: its script lies in a test folder.
TEST(FakeProgram, CopyWithoutItsOwnScriptReadsTheOneInTheNamedFolder) {
  TempDir work;
  // The name given here must equal the file name of the copy made below, because the script is
  // looked up as "<name>.fake.json".
  FakeProgram script = FakeProgram::ScriptOnly(work / "scripts", "vpk.exe");
  script.AddRule(FakeRule().WhenArg("pack").Stdout("packed\n"));
  // ScriptOnly writes the script but puts no program beside it.
  EXPECT_FALSE(fs::exists(work / "scripts/vpk.exe"));
  // copy_file does not create missing parent folders, so this has to come first.
  fs::create_directories(work / "installer");
  fs::copy_file(VK_FAKE_PROGRAM_PATH, work / "installer/vpk.exe");

  RunResult r = RunProgram("./vpk.exe", {"pack"}, work / "installer", {"FAKE_PROGRAM_SCRIPT_DIR=" + (work / "scripts").string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "packed\n");
  ASSERT_EQ(script.Calls().size(), 1u);
  EXPECT_EQ(script.Calls()[0].program, "vpk.exe");
  // The working directory is that of the call, not the folder the script was read from.
  EXPECT_EQ(script.Calls()[0].cwd, RealPath(work / "installer"));
  // Without the folder the copy has no script.
  r = RunProgram("./vpk.exe", {"pack"}, work / "installer", {"FAKE_PROGRAM_SCRIPT_DIR"});
  EXPECT_EQ(r.exitCode, 97);
}

TEST(FakeProgram, MakesFilesWherePlaceholdersPoint) {
  TempDir work;
  fs::path project = work / "project";
  fs::path releases = work / "releases";
  fs::path last = work / "last";
  fs::path zip = work / "input.zip";
  std::string bytes;
  // Holds each byte value once, so a copy that stops at a zero byte or converts line ends does not
  // compare equal.
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  WriteFile(zip, bytes);
  // Only the working directory is made beforehand. The releases and last folders do not exist yet,
  // so the fake has to create the parents of the files it writes there.
  fs::create_directories(project);

  FakeProgram vpk(work / "installer/vpk");
  vpk.AddRule(FakeRule()
                  .WhenArg("pack")
                  .MakeFile("{after:--outputDir}/MyApp-win-Setup.exe", "MZ setup")
                  .MakeFile("{after:-o}/RELEASES", "releases")
                  .MakeFile("{cwd}/in-cwd.txt", "cwd")
                  .MakeFile("relative/nested/rel.txt")
                  .MakeFile("{dir}/beside-the-fake.txt", "dir")
                  .MakeFile("{arg:-1}/last.txt", "last")
                  .MakeFile("{arg:0}.log", "first")
                  .MakeFileFrom("{after:-o}/com.example-osx-Portable.zip", "{after:--zip}")
                  .Stdout("done\n"));

  // The output folder "out dir" is relative and must land below project, while the releases, zip
  // and last paths are absolute and must be used as they are. With these arguments {arg:0} is pack
  // and {arg:-1} is the path of last.
  RunResult r = RunProgram(vpk.path().string(),
                           {"pack", "--outputDir", "out dir", "-o", releases.string(), "--zip", zip.string(),
                            last.string()},
                           project);

  // Stops on failure, with the fake's own message, before the files are read.
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "done\n");
  EXPECT_EQ(ReadFile(project / "out dir/MyApp-win-Setup.exe"), "MZ setup");
  EXPECT_EQ(ReadFile(releases / "RELEASES"), "releases");
  EXPECT_EQ(ReadFile(project / "in-cwd.txt"), "cwd");
  EXPECT_EQ(ReadFile(project / "relative/nested/rel.txt"), "");
  EXPECT_EQ(ReadFile(work / "installer/beside-the-fake.txt"), "dir");
  EXPECT_EQ(ReadFile(last / "last.txt"), "last");
  // The placeholder fills only part of a name: "{arg:0}.log" becomes pack.log, relative to the
  // working directory.
  EXPECT_EQ(ReadFile(project / "pack.log"), "first");
  EXPECT_EQ(ReadFile(releases / "com.example-osx-Portable.zip"), bytes);
}

TEST(FakeProgram, RequireExecutableFailsUnlessThePathIsAnExecutableFile) {
  TempDir work;
  FakeProgramsOnPath fakes;
  // Counted from the end so that it still names the source folder when --strict is put in front:
  // {arg:-1} is the source and {arg:-2} the dmg, with four arguments or five.
  const std::string mainExe = "{arg:-1}/MyApp.app/Contents/MacOS/MyApp";
  // The strict rule has its own message and status but no files and no output. The second rule
  // relies on the defaults and makes the dmg.
  fakes.Install("create-dmg")
      .AddRule(FakeRule().WhenArg("--strict").RequireExecutable(mainExe, "hdiutil: create failed\n", 64))
      .AddRule(FakeRule().RequireExecutable(mainExe).MakeFile("{arg:-2}", "dmg").Stdout("created\n"));

  using Prepare = std::function<void(const fs::path&)>;
  const Prepare executable = [](const fs::path& p) {
    WriteFile(p, "#!/bin/sh\n");
    fs::permissions(p, fs::perms(0755));
  };
  // Same content as the executable case, so the mode alone decides the result.
  const Prepare notExecutable = [](const fs::path& p) {
    WriteFile(p, "#!/bin/sh\n");
    fs::permissions(p, fs::perms(0644));
  };
  // Creates the parent folders only, so the file itself is what is missing.
  const Prepare missing = [](const fs::path& p) { fs::create_directories(p.parent_path()); };
  // Puts a folder at the checked path. Folders normally carry execute bits, so a look at the mode
  // alone would accept it.
  const Prepare folder = [](const fs::path& p) { fs::create_directories(p); };
  struct Case {
    std::string name;
    Prepare prepare;
    bool strict;
    int exitCode;
    std::string out, err;  // "@" in err stands for the checked path
  };
  const Case cases[] = {
      {"executable", executable, false, 0, "created\n", ""},
      {"not-executable", notExecutable, false, 1, "", "@: not an executable file\n"},
      {"missing", missing, false, 1, "", "@: not an executable file\n"},
      {"folder", folder, false, 1, "", "@: not an executable file\n"},
      {"strict-missing", missing, true, 64, "", "hdiutil: create failed\n"},
      {"strict-executable", executable, true, 0, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path source = work / c.name / "source";
    fs::path exe = source / "MyApp.app/Contents/MacOS/MyApp";
    fs::path dmg = work / c.name / "MyApp.dmg";
    c.prepare(exe);
    std::vector<std::string> args{"--volname", "MyApp", dmg.string(), source.string()};
    if (c.strict) args.insert(args.begin(), "--strict");

    RunResult r = RunProgram("create-dmg", args, work.path());

    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_EQ(r.out, c.out);
    std::string err = c.err;
    // The path differs per case, so it is filled in here. Rows without "@" are compared as
    // written.
    if (auto at = err.find('@'); at != std::string::npos) err.replace(at, 1, exe.string());
    EXPECT_EQ(r.err, err);
    // The dmg comes from the second rule alone. In strict-executable the first rule answers with
    // status 0 and the second is not reached, so no dmg may appear.
    EXPECT_EQ(fs::exists(dmg), c.exitCode == 0 && !c.strict);
    // back() on an empty vector is undefined, so the test must stop first.
    ASSERT_FALSE(fakes.Calls().empty());
    EXPECT_EQ(fakes.Calls().back().args, args);  // recorded even when the check fails
  }
}

TEST(FakeProgram, ItsOwnProblemsEndWithStatus97AndAPlainMessage) {
  TempDir work;
  struct Case {
    std::string name;
    std::optional<std::string> script;  // "@" stands for the case's folder; nullopt: no script at all
    std::vector<std::string> args;
    std::string message;
  };
  // The scripts are raw JSON because most of these mistakes cannot be written with FakeRule. In
  // the row with the misspelled key the call has no arguments and the rule would not match, so the
  // error shows that rules are checked before matching.
  const Case cases[] = {
      {"no script", std::nullopt, {}, "cannot read script"},
      {"not JSON", "{\"record\": ", {}, "is not valid JSON"},
      {"no record", R"({"rules": []})", {}, "script.record is missing"},
      {"record folder missing", R"({"record": "@/missing/calls.jsonl"})", {}, "open "},
      {"typo in a rule that does not match", R"({"record": "@/calls.jsonl", "rules": [{"match": {"arg": "x"}, "stdOut": "y"}]})",
       {},
       "rules[0] has unknown key \"stdOut\""},
      {"exit out of range", R"({"record": "@/calls.jsonl", "rules": [{"exit": 256}]})", {}, "rules[0].exit must be an integer"},
      {"times below one", R"({"record": "@/calls.jsonl", "rules": [{"times": 0}]})", {}, "rules[0].times must be a positive integer"},
      {"flag not given", R"({"record": "@/calls.jsonl", "rules": [{"files": [{"path": "{after:--outputDir}/a"}]}]})",
       {"pack"},
       "{after:--outputDir}: the call has no argument --outputDir"},
      {"flag last", R"({"record": "@/calls.jsonl", "rules": [{"files": [{"path": "{after:-o}/a"}]}]})",
       {"pack", "-o"},
       "{after:-o}: nothing follows the flag"},
      {"argument out of range", R"({"record": "@/calls.jsonl", "rules": [{"files": [{"path": "{arg:-3}"}]}]})",
       {"a", "b"},
       "{arg:-3}: the call has 2 arguments"},
      {"unknown placeholder", R"({"record": "@/calls.jsonl", "rules": [{"requireExecutable": "{home}/x"}]})",
       {},
       "unknown placeholder {home}"},
      {"a good file before a bad one", R"({"record": "@/calls.jsonl", "rules": [{"files": [{"path": "made.txt"},
       {"path": "{arg:0}"}], "stdout": "never"}]})",
       {},
       "{arg:0}: the call has 0 arguments"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    // Each case gets a folder of its own, so a record or a made.txt left by one cannot affect
    // another.
    fs::path dir = work / std::to_string(i);
    FakeProgram fake(dir / "vpk");
    // The constructor has already written a valid script. It is removed so that the case without
    // one really has none; adding a rule later would write it again.
    fs::remove(fake.scriptPath());
    if (c.script) {
      std::string script = *c.script;
      // Replaces the first "@" only, so a script may hold just one.
      if (auto at = script.find('@'); at != std::string::npos) script.replace(at, 1, dir.string());
      WriteFile(fake.scriptPath(), script);
    }

    RunResult r = RunProgram(fake.path().string(), c.args, dir);

    EXPECT_EQ(r.exitCode, 97);
    EXPECT_EQ(r.out, "");
    EXPECT_THAT(r.err, StartsWith("fake: vpk: "));
    EXPECT_THAT(r.err, HasSubstr(c.message));
    // In the last row made.txt comes first and has a good path, but {arg:0} cannot be filled. Its
    // absence shows that the placeholders are resolved before the first file is written.
    EXPECT_FALSE(fs::exists(dir / "made.txt"));
  }
}

}  // namespace
}  // namespace vk::testing
