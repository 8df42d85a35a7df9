/*
 * Runs the gen command with small Node.js scripts in place of the SDK's generators and checks what
 * ran, in which order, and what was printed. The recording scripts append their name to ran.txt in
 * the project, so that file is the evidence the tests read back through ran(). It adds up over
 * several runs within one test. Node.js must be on the machine, and the server has no archive to
 * give, so a download that is attempted fails.
 */
#include "core/pipeline/gen.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "util/console.h"
#include "util/text.h"
#include "core/pipeline/docs.h"
#include "testing/http_server.h"
#include "testing/testing.h"

namespace vk {
namespace {

namespace t = vk::testing;
using ::testing::EndsWith;
using ::testing::HasSubstr;

// Each script notes its run in ran.txt of its working directory.
constexpr const char* kRecordingScript = R"(require('fs').appendFileSync('ran.txt', '%s\n'); console.log('%s done');)";

// A project with the SDK's cli scripts beside the SDK package, run with the real node.
class GenTest : public ::testing::Test {
 protected:
  GenTest() {
    // Canonical because the tests compare printed paths with this one letter for letter, and a
    // temporary folder reached through a symbolic link has a second spelling.
    project_ = fs::canonical(tmp_.path()) / "app";
    t::WriteFile(project_ / "vorkantel.conf.json", "{}\n");
    const fs::path scope = project_ / "node_modules/@vorkantel";
    t::WriteFile(scope / "sdk-linux-x64/package.json", R"({"version": "1.2.3"})");
    ctx_ = NewRunContext(project_, scope / "sdk-linux-x64/bin/vorkantel",
                         ToolSettings{.DownloadBaseUrl = server_.BaseUrl()});
    // Gen takes its scripts from ctx_.CliDir and the tests write them here, so both must be the
    // same folder beside the SDK package.
    cli_ = scope / "cli";
    writeScript("proto.js", ReplaceAll(kRecordingScript, "%s", "proto"));
    writeScript("native.js", ReplaceAll(kRecordingScript, "%s", "native"));
  }

  void writeScript(const std::string& name, const std::string& body) { t::WriteFile(cli_ / name, body); }
  // Empty when no recording script has run, as the file is created by the first append.
  std::string ran() { return fs::exists(project_ / "ran.txt") ? t::ReadFile(project_ / "ran.txt") : ""; }

  // Gen in the project; returns what it printed without the clear-to-end sequences.
  std::string runGen(Status& result) {
    t::CaptureStdout out;
    result = Gen(ctx_);
    return ReplaceAll(out.Finish(), console::kClearToEnd, "");
  }

  t::TempDir tmp_;
  t::LocalHttpServer server_;
  fs::path project_, cli_;
  RunContext ctx_;
};

const std::string kDone = Green("✓") + " Code generation completed successfully";

TEST_F(GenTest, OutsideAProjectFailsBeforeAnything) {
  // The constructor wrote this file; without it the folder is no project, and the empty ran()
  // below shows that no script was started.
  fs::remove(project_ / "vorkantel.conf.json");
  Status st;
  runGen(st);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(),
            "no vorkantel.conf.json file found in the current working directory: " + project_.string());
  EXPECT_EQ(ran(), "");
}

TEST_F(GenTest, WithoutGeneratedFoldersOnlyTheCompletionLine) {
  fs::create_directories(project_ / "src/native");  // empty: no native module
  Status st;
  std::string printed = runGen(st);
  ASSERT_TRUE(st) << st.error().Message();
  EXPECT_EQ(ran(), "proto\n");
  EXPECT_THAT(printed, HasSubstr("Generating code"));
  EXPECT_THAT(printed, EndsWith(kDone));
}

TEST_F(GenTest, ListsTheGeneratedFoldersThatExist) {
  // Only one of the three folders exists, so the list must leave out the other two instead of
  // naming paths that are not there.
  fs::create_directories(project_ / "src/renderer/gen");
  Status st;
  std::string printed = runGen(st);
  ASSERT_TRUE(st) << st.error().Message();
  EXPECT_THAT(printed, EndsWith(kDone + "\n" + Grey("    Generated code location:") + "\n" + "      " +
                                Green((project_ / "src/renderer/gen").string()) + "\n"));

  fs::create_directories(project_ / "src/main/gen");
  fs::create_directories(project_ / "src/native/gen");
  printed = runGen(st);
  ASSERT_TRUE(st) << st.error().Message();
  // The order is fixed by the table in gen.cpp, main, native, renderer, and not by when the
  // folders were created.
  EXPECT_THAT(printed, EndsWith(kDone + "\n" + Grey("    Generated code location:") + "\n" + "      " +
                                Green((project_ / "src/main/gen").string()) + "\n" + "      " +
                                Green((project_ / "src/native/gen").string()) + "\n" + "      " +
                                Green((project_ / "src/renderer/gen").string()) + "\n"));
  // src/native has an entry now, so native.js ran after proto.js.
  EXPECT_EQ(ran(), "proto\nproto\nnative\n");
}

TEST_F(GenTest, FailingProtoStopsBeforeNativeWithItsTrimmedOutput) {
  // Gives the project a native module, so that native.js would run if the failure of proto.js did
  // not stop the loop.
  t::WriteFile(project_ / "src/native/addon.cc", "");
  // This proto.js does not record itself, so an empty ran() proves that native.js was not reached.
  // The spaces at both ends of the output are expected to go, while the line break between stdout
  // and stderr stays.
  writeScript("proto.js", "console.log('  first line');\nconsole.error('bad.proto:3: syntax error  \\n');\nprocess.exit(3);\n");
  auto st = generateCode(project_, cli_, false);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "first line\nbad.proto:3: syntax error");
  EXPECT_EQ(ran(), "");

  // With proto.js working again the failure moves to the second script: proto is recorded, and the
  // message is that of native.js.
  writeScript("proto.js", ReplaceAll(kRecordingScript, "%s", "proto"));
  writeScript("native.js", "console.error('cmake failed'); process.exit(1);");
  st = generateCode(project_, cli_, false);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "cmake failed");
  EXPECT_EQ(ran(), "proto\n");
}

TEST_F(GenTest, DocumentationOnlyForProjectsWithAgentsFile) {
  Status st;
  runGen(st);
  ASSERT_TRUE(st) << st.error().Message();
  // Without AGENTS.md the server must not even be asked, which the hit count shows and the printed
  // output could not.
  EXPECT_EQ(server_.Hits("/vorkantel-docs/1.2.3.zip"), 0);

  t::WriteFile(project_ / "AGENTS.md", "# agents\n");
  std::string printed = runGen(st);
  // The documentation is best effort: its failure is a warning, and the code is generated.
  ASSERT_TRUE(st) << st.error().Message();
  EXPECT_THAT(printed, HasSubstr("Downloading documentation for AI coding agents"));
  EXPECT_THAT(printed, HasSubstr("Warning: "));
  EXPECT_THAT(printed, HasSubstr("failed to download docs from"));
  // One hit means that a failed download is not repeated within the same run; the next run would
  // try again.
  EXPECT_EQ(server_.Hits("/vorkantel-docs/1.2.3.zip"), 1);
  EXPECT_EQ(ran(), "proto\nproto\n") << "the failed download does not end gen before the scripts";
}

}  // namespace
}  // namespace vk
