/*
 * Exercises the runtime's size-list check, its download address and the whole way from download to
 * verified folder, with a real 7zr and a local HTTP server. The fixture gives a test an SDK folder
 * that holds only a package.json and an empty bin folder. A test then adds what its case needs
 * (7zr or a fake, a served archive, a size list) before it calls download() or a single function;
 * a piece left out is often the very failure under test. Many error texts are compared in full, so
 * new wording in runtime.cpp has to be repeated here.
 */
#include "testing/host_testing.h"
#include "core/pipeline/runtime.h"

#include "util/sha256.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "util/console.h"
#include "os/host.h"
#include "project/layout.h"
#include "util/text.h"
#include "testing/fake_program.h"
#include "testing/http_server.h"
#include "testing/testing.h"

namespace vk {
namespace {

namespace t = vk::testing;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Written into the package's package.json, from which the download address takes its version. The
// expected addresses spell out 1.2.3 again, so they have to change together with it.
constexpr const char* kVersion = "1.2.3";
// The size lists below repeat this number as text: 20000 where the runtime should verify, 20001
// where it should not.
constexpr size_t kChromiumSize = 20000;

// Incompressible, so the packed data is large enough to damage without touching the headers.
std::string randomBytes(size_t n) {
  // The fixed seed gives the same bytes on each run, so a test that damages the archive at a fixed
  // offset hits the same data.
  std::mt19937 gen(7);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen() & 0xff);
  return s;
}
// What runtimeDownloadUrl makes for Linux, "amd64" and kVersion outside the test environment;
// "amd64" appears as "x64" in both the folder and the file name.
constexpr const char* kLinuxPath =
    "/vorkantel-runtime/downloads/linux/x64/vorkantel-sdk-runtime-linux-x64-1.2.3.7z";

// An SDK package in a temporary folder: the real 7zr lies in its bin folder beside the tool, and
// downloads go to a server on 127.0.0.1.
class RuntimeTest : public ::testing::Test {
 protected:
  RuntimeTest() {
    sdk_ = tmp_ / "sdk";
    t::WriteFile(sdk_ / "package.json", std::string(R"({"version": ")") + kVersion + R"("})");
    fs::create_directories(sdk_ / "bin");
    // Only the path is set here. Tests write the list themselves, and ShouldDownloadRuntime's
    // first step relies on the file not being there yet.
    sizeList_ = sdk_ / "bin/vorkantel-linux-x64.info";
    settings_.DownloadBaseUrl = server_.BaseUrl();
  }

  // A verbose download also shows the console's log lines.
  Status download(bool verbose = false) {
    t::ScopedConsole console(t::ConsoleVerbose(verbose));
    return DownloadRuntime(linux_, sdk_, sdk_ / "bin", "amd64", sizeList_, settings_, verbose);
  }

  // /usr/bin/7zr on Debian is a small script that starts the real program by its full path, so a
  // link to it works from any folder.
  void installSevenZip() { fs::create_symlink("/usr/bin/7zr", sdk_ / "bin/7zr"); }

  // A runtime with a nested file whose name has a blank, packed the way the download host has it.
  fs::path makeRuntimeArchive(const std::string& name = "runtime.7z") {
    // The three files have 20000, 250 and 2 bytes, the sizes writeMatchingSizeList names. A change
    // to one needs the same change in the other.
    const fs::path src = tmp_ / "src";
    t::WriteFile(src / "runtime/chromium", randomBytes(kChromiumSize));
    t::WriteFile(src / "runtime/resources/app one.pak", std::string(250, 'p'));
    t::WriteFile(src / "runtime/locales/en-US.pak", "en");
    const fs::path archive = tmp_ / name;
    // Packed from inside src, so the entries begin with "runtime/". Extracting into the SDK folder
    // therefore creates sdk/runtime, which is where the size check looks.
    auto r = t::RunProgram("/usr/bin/7zr", {"a", "-bd", archive.string(), "runtime"}, src);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    return archive;
  }
  void writeMatchingSizeList() {
    t::WriteFile(sizeList_, "chromium=20000\nresources\\\\app\\ one.pak=250\nlocales\\\\en-US.pak=2\n");
  }

  t::TempDir tmp_;
  t::LocalHttpServer server_;
  const Platform linux_ = Platform::Of(Os::Linux);
  ToolSettings settings_;
  fs::path sdk_;
  fs::path sizeList_;
};

// The strings are C++ literals, so each backslash is written twice. In the sixth case the list
// holds "a", three backslashes, a blank and "b": the first pass takes the third backslash with the
// blank, the second turns the remaining two into "/", giving "a/ b". A single backslash before
// anything but a blank stays as it is.
TEST(NormalizePathTest, UndoesBlankEscapesBeforeSeparators) {
  struct Case {
    std::string listed, want;
  } cases[] = {
      {"chromium", "chromium"},
      {"locales\\\\en-US.pak", "locales/en-US.pak"},
      {"resources\\\\app\\ one.pak", "resources/app one.pak"},
      {"a\\\\b\\\\c", "a/b/c"},
      // "\ " goes first: the second backslash takes the blank, the first one stays.
      {"a\\\\ b", "a\\ b"},
      {"a\\\\\\ b", "a/ b"},
      {"plain\\x", "plain\\x"},
  };
  for (const Case& c : cases) EXPECT_EQ(normalizePath(c.listed), c.want) << c.listed;
}

// Of the systems listed, only darwin picks its list by architecture. Linux and Windows name the
// x64 list for arm64 too, although the download address for Windows keeps arm64.
TEST_F(RuntimeTest, InfoFileNames) {
  struct Case {
    const char* os;
    const char* arch;
    const char* want;
  } cases[] = {
      {"darwin", "amd64", "vorkantel-mac-x64.info"},  {"darwin", "x86_64", "vorkantel-mac-x64.info"},
      {"darwin", "arm64", "vorkantel-mac-arm.info"},  {"linux", "arm64", "vorkantel-linux-x64.info"},
      {"linux", "amd64", "vorkantel-linux-x64.info"}, {"windows", "arm64", "vorkantel-win-x64.info"},
  };
  for (const Case& c : cases) EXPECT_EQ(getInfoFileName(PlatformNamed(c.os), c.arch), c.want) << c.os << " " << c.arch;
}

// "amd64" and "x86_64" both become "x64", while "arm64" passes through. The test environment
// changes only the first folder to "vorkantel-runtime-test"; the archive's name stays the same.
TEST_F(RuntimeTest, DownloadUrls) {
  struct Case {
    const char* os;
    const char* arch;
    bool testEnv;
    std::string wantPath;
  } cases[] = {
      {"linux", "amd64", false, kLinuxPath},
      {"linux", "amd64", true, "/vorkantel-runtime-test/downloads/linux/x64/vorkantel-sdk-runtime-linux-x64-1.2.3.7z"},
      {"windows", "amd64", false, "/vorkantel-runtime/downloads/win/x64/vorkantel-sdk-runtime-win-x64-1.2.3.7z"},
      {"windows", "arm64", false, "/vorkantel-runtime/downloads/win/arm64/vorkantel-sdk-runtime-win-arm64-1.2.3.7z"},
      {"darwin", "x86_64", false, "/vorkantel-runtime/downloads/mac/x64/vorkantel-sdk-runtime-mac-x64-1.2.3.7z"},
      {"darwin", "arm64", false, "/vorkantel-runtime/downloads/mac/arm64/vorkantel-sdk-runtime-mac-arm64-1.2.3.7z"},
  };
  for (const Case& c : cases) {
    ToolSettings settings = settings_;
    settings.TestEnv = c.testEnv;
    auto url = runtimeDownloadUrl(PlatformNamed(c.os), sdk_, c.arch, settings);
    ASSERT_TRUE(url) << url.error().Message();
    EXPECT_EQ(*url, server_.BaseUrl() + c.wantPath) << c.os << " " << c.arch << " " << c.testEnv;
  }

  // A base with its own scheme and port is put before the path unchanged.
  auto url =
      runtimeDownloadUrl(linux_, sdk_, "amd64", ToolSettings{.DownloadBaseUrl = "https://mirror.example.com:8443"});
  ASSERT_TRUE(url) << url.error().Message();
  EXPECT_EQ(*url, std::string("https://mirror.example.com:8443") + kLinuxPath);
}

// A wrong or absent file is an answer (false), while a line that cannot be understood is an error.
// Hence "a=-1" yields false: it parses as a number and merely differs from the real size 1,
// whereas "a=+-1" fails to parse and 99999999999999999999 does not fit into 64 bits. An empty line
// in the middle has no "=" and so ends the check with an error that quotes nothing after its
// colon.
TEST_F(RuntimeTest, VerifyBinariesParsesTheSizeList) {
  const fs::path base = tmp_ / "base";
  // The list's entries are measured against these: "a" has 1 byte and "sub name.bin" 5. The file
  // "unlisted" is in no list and must not affect a result.
  t::WriteFile(base / "a", "1");
  t::WriteFile(base / "dir/sub name.bin", "12345");
  t::WriteFile(base / "unlisted", "whatever");

  struct Case {
    std::string list;
    std::string wantError;  // empty: no error
    // Only looked at when wantError is empty.
    bool want = false;
  } cases[] = {
      {"", "the size list " + sizeList_.string() + " lists no files", false},
      {"a=1\n", "", true},
      {"a=1", "", true},
      {"a=1\r\ndir\\\\sub\\ name.bin=5\r\n", "", true},
      {"a=+1\n", "", true},
      {"a=-1\n", "", false},
      {"a=2\n", "", false},
      {"missing=1\n", "", false},
      {"a\\\\below=1\n", "", false},  // a file where the listed path needs a folder
      // The check stops at the first wrong file: a later bad line is never read.
      {"missing=1\nnot a line\n", "", false},
      {"a=1\n\ndir\\\\sub\\ name.bin=5\n", "invalid line: ", false},
      {"a=1=2\n", "invalid line: a=1=2", false},
      {"a\n", "invalid line: a", false},
      {"a=1 \n", "invalid size for a: 1 ", false},
      {"a= 1\n", "invalid size for a:  1", false},
      {"a=\n", "invalid size for a: ", false},
      {"a=0x1\n", "invalid size for a: 0x1", false},
      {"a=1_0\n", "invalid size for a: 1_0", false},
      {"a=+-1\n", "invalid size for a: +-1", false},
      {"a=99999999999999999999\n", "invalid size for a: 99999999999999999999", false},
      {"dir\\\\x\\ y=z\n", "invalid size for dir/x y: z", false},
      // Nothing outside the base folder is checked.
      {"..\\\\outside=1\n", "invalid line: ..\\\\outside=1", false},
      {"dir\\\\..\\\\..\\\\a=1\n", "invalid line: dir\\\\..\\\\..\\\\a=1", false},
      {"../a=1\n", "invalid line: ../a=1", false},
      {"..=1\n", "invalid line: ..=1", false},
      {"dir\\\\..\\\\a=1\n", "invalid line: dir\\\\..\\\\a=1", false},  // even where it stays inside
      {"..\\a=1\n", "invalid line: ..\\a=1", false},  // a lone backslash separates on Windows
      {"..a=1\n", "", false},             // a name that merely starts with two dots is a name
  };
  for (const Case& c : cases) {
    t::WriteFile(sizeList_, c.list);
    auto ok = verifyBinaries(sizeList_, base);
    if (c.wantError.empty()) {
      ASSERT_TRUE(ok) << Quote(c.list) << ": " << ok.error().Message();
      EXPECT_EQ(*ok, c.want) << Quote(c.list);
    } else {
      ASSERT_FALSE(ok) << Quote(c.list);
      EXPECT_EQ(ok.error().Message(), c.wantError) << Quote(c.list);
    }
  }

  // A list that cannot be read is an error and not false; false would make ShouldDownloadRuntime
  // ask for a download.
  auto missingList = verifyBinaries(tmp_ / "nope.info", base);
  ASSERT_FALSE(missingList);
  EXPECT_EQ(missingList.error().Message(), "open " + (tmp_ / "nope.info").string() + ": no such file or directory");
}

// Both lists name the same two wrong files in opposite order. Only the first one is reported each
// time, which shows that the check stops there.
TEST_F(RuntimeTest, VerifyBinariesLogsTheFirstWrongFileInVerboseMode) {
  const fs::path base = tmp_ / "base";
  t::WriteFile(base / "short", "12345");
  t::ScopedConsole verbose(t::ConsoleVerbose(true));

  t::WriteFile(sizeList_, "short=6\nmissing=1\n");
  t::CaptureStdout out1;
  auto ok = verifyBinaries(sizeList_, base);
  std::string printed = out1.Finish();
  ASSERT_TRUE(ok);
  EXPECT_FALSE(*ok);
  // The message ends with a line end of its own and the log adds another, hence the two at the
  // end.
  EXPECT_EQ(printed, "Size mismatch: " + (base / "short").string() + " (expected 6, got 5)\n\n");

  t::WriteFile(sizeList_, "missing=1\nshort=6\n");
  t::CaptureStdout out2;
  ok = verifyBinaries(sizeList_, base);
  printed = out2.Finish();
  ASSERT_TRUE(ok);
  EXPECT_FALSE(*ok);
  EXPECT_EQ(printed, "Missing file: " + (base / "missing").string() + "\n\n");
}

TEST_F(RuntimeTest, ShouldDownloadRuntime) {
  // No runtime folder: download, without even reading the (missing) list.
  auto should = ShouldDownloadRuntime(sdk_, sizeList_);
  ASSERT_TRUE(should);
  EXPECT_TRUE(*should);

  t::WriteFile(sdk_ / "runtime/chromium", std::string(1000, 'c'));
  // A file the list does not name leaves the runtime valid.
  t::WriteFile(sdk_ / "runtime/extra.txt", "not listed");
  t::WriteFile(sizeList_, "chromium=1000\n");
  should = ShouldDownloadRuntime(sdk_, sizeList_);
  ASSERT_TRUE(should);
  EXPECT_FALSE(*should);

  // One byte less than the listed 1000 is enough to ask for a new download.
  t::WriteFile(sdk_ / "runtime/chromium", std::string(999, 'c'));
  should = ShouldDownloadRuntime(sdk_, sizeList_);
  ASSERT_TRUE(should);
  EXPECT_TRUE(*should);

  // A malformed list is passed on as an error, even though the runtime's size is wrong as well:
  // the line is parsed before the file is looked at.
  t::WriteFile(sizeList_, "chromium=1000=1\n");
  should = ShouldDownloadRuntime(sdk_, sizeList_);
  ASSERT_FALSE(should);
  EXPECT_EQ(should.error().Message(), "invalid line: chromium=1000=1");
}

TEST_F(RuntimeTest, DownloadsExtractsAndVerifies) {
  installSevenZip();
  // Nothing is served at the ".sha256" address, so its 404 leaves the size list as the only check.
  server_.ServeFile(kLinuxPath, makeRuntimeArchive());
  writeMatchingSizeList();
  // The old runtime is deleted, not merged into.
  t::WriteFile(sdk_ / "runtime/stale.txt", "old");

  t::CaptureStdout out;
  auto st = download(true);
  std::string printed = out.Finish();
  ASSERT_TRUE(st) << st.error().Message() << "\n" << printed;

  EXPECT_EQ(t::ReadFile(sdk_ / "runtime/resources/app one.pak"), std::string(250, 'p'));
  EXPECT_FALSE(fs::exists(sdk_ / "runtime/stale.txt"));
  EXPECT_FALSE(fs::exists(sdk_ / "tmp"));
  // The freshly extracted runtime has to satisfy the next build's check, or it would be downloaded
  // again each time.
  auto should = ShouldDownloadRuntime(sdk_, sizeList_);
  ASSERT_TRUE(should);
  EXPECT_FALSE(*should);

  const std::string url = server_.BaseUrl() + kLinuxPath;
  // The archive is stored in tmp under the last part of its address. The folder is gone by now, so
  // only the log still shows the name.
  const std::string archive = (sdk_ / "tmp/vorkantel-sdk-runtime-linux-x64-1.2.3.7z").string();
  const std::vector<std::string> logs = {
      "Downloading " + url + "...\n",
      "The archive has been downloaded to " + archive + "\n",
      "Extracting archive to " + sdk_.string() + "...\n",
      "The archive with the runtime file has been extracted to " + sdk_.string() + "\n",
  };
  // Each search starts behind the previous match: the lines must come in this order, but others,
  // such as the one about the absent checksum, may stand between them.
  size_t at = 0;
  for (const std::string& line : logs) {
    size_t found = printed.find(line, at);
    ASSERT_NE(found, std::string::npos) << "missing in order: " << line << "\n" << printed;
    at = found + line.size();
  }
}

// The accepted forms are the bare digest, the digest with blanks and a file name, and upper-case
// digits with a "\r\n" end; the name itself is not compared, as "*runtime.7z" shows. 64 zeros are
// well formed and fail only in the comparison. 63 digits, an "x" as the 65th character, a second
// line and an empty file are refused as malformed before the archive is hashed.
TEST_F(RuntimeTest, APublishedSha256IsCheckedBeforeExtracting) {
  installSevenZip();
  const fs::path archive = makeRuntimeArchive();
  server_.ServeFile(kLinuxPath, archive);
  writeMatchingSizeList();
  const std::string digest = Sha256Hex(t::ReadFile(archive));
  const std::string sumPath = std::string(kLinuxPath) + ".sha256";
  const std::string sumUrl = server_.BaseUrl() + sumPath;
  std::string upper = digest;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    std::string published;  // the .sha256 file
    std::string wantError;  // empty: the runtime is in place
  };
  const std::string malformed =
      sumUrl + " is not a SHA-256 checksum: it should hold 64 hexadecimal digits, optionally followed by blanks "
               "and a file name";
  const Case cases[] = {
      {digest, ""},
      {digest + "  vorkantel-sdk-runtime-linux-x64-1.2.3.7z\n", ""},
      {upper + " *runtime.7z\r\n", ""},
      {std::string(64, '0') + "\n", "the runtime archive " + server_.BaseUrl() + kLinuxPath +
                                         " does not match its published SHA-256 checksum (expected " +
                                         std::string(64, '0') + ", got " + digest + ")"},
      {digest.substr(1), malformed},
      {digest + "x", malformed},
      {digest + "\n" + digest + "\n", malformed},
      {"", malformed},
  };
  // The cases share one SDK folder. The first refused one therefore starts with the runtime its
  // predecessor installed, and that must be gone afterwards, because DownloadRuntime deletes it
  // before fetching.
  for (const Case& c : cases) {
    server_.ServeText(sumPath, c.published);
    auto st = download();
    if (c.wantError.empty()) {
      ASSERT_TRUE(st) << c.published << ": " << st.error().Message();
      EXPECT_EQ(t::ReadFile(sdk_ / "runtime/resources/app one.pak"), std::string(250, 'p'));
    } else {
      ASSERT_FALSE(st) << c.published;
      EXPECT_EQ(st.error().Message(), c.wantError);
      // Nothing of the archive was extracted.
      EXPECT_FALSE(fs::exists(sdk_ / "runtime")) << c.published;
    }
    EXPECT_FALSE(fs::exists(sdk_ / "tmp"));
  }

  // Any other answer than 200 or 404 is the download's error.
  server_.Redirect(sumPath, "/elsewhere", 500);
  auto st = download();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "Failed to download the runtime's checksum from " + sumUrl +
                                      ". \nStatus: 500\nReason: 500 Internal Server Error");
  EXPECT_FALSE(fs::exists(sdk_ / "runtime"));
}

TEST_F(RuntimeTest, WithoutAPublishedSha256TheSizesAreTheCheckAndVerboseModeSaysSo) {
  installSevenZip();
  server_.ServeFile(kLinuxPath, makeRuntimeArchive());
  writeMatchingSizeList();
  t::CaptureStdout out;
  auto st = download(true);
  const std::string printed = out.Finish();
  ASSERT_TRUE(st) << st.error().Message();
  EXPECT_THAT(printed, HasSubstr("No SHA-256 checksum is published at " + server_.BaseUrl() + kLinuxPath +
                                 ".sha256; the runtime is checked by its file sizes only\n"));
  // One request settles that no checksum is published; the 404 is not tried again.
  EXPECT_EQ(server_.Hits(std::string(kLinuxPath) + ".sha256"), 1);
}

TEST_F(RuntimeTest, ABaseAddressTheToolMayNotUseFetchesNothing) {
  writeMatchingSizeList();
  t::WriteFile(sdk_ / "runtime/chromium", "old");
  // The port of the running server makes the first base a place where something does listen. Zero
  // hits at the end then mean that the address was refused, not that it could not be reached.
  const std::string port = server_.BaseUrl().substr(server_.BaseUrl().rfind(':') + 1);
  // The first two bases have no scheme, the third is plain http to another host.
  // AllowInsecureDownload keeps its default here.
  for (const std::string& base : std::vector<std::string>{"127.0.0.1:" + port, "mirror.example.com", "http://mirror.example.com"}) {
    settings_.DownloadBaseUrl = base;
    auto st = download();
    ASSERT_FALSE(st) << base;
    EXPECT_THAT(st.error().Message(), HasSubstr("VORKANTEL_DOWNLOAD_BASE_URL")) << base;
    // Refused before the old runtime is touched.
    EXPECT_EQ(t::ReadFile(sdk_ / "runtime/chromium"), "old");
  }
  EXPECT_EQ(server_.Hits(kLinuxPath), 0);
}

TEST_F(RuntimeTest, SevenZipGetsFourArgumentsInTheToolsFolder) {
  // Takes the place of 7zr in the bin folder and records its calls, so no archive has to exist.
  t::FakeProgram sevenZip(sdk_ / "bin/7zr");
  ASSERT_TRUE(Extract7z(linux_, tmp_ / "some archive.7z", sdk_, sdk_ / "bin", false));
  const std::vector<t::FakeCall> calls = sevenZip.Calls();
  ASSERT_EQ(calls.size(), 1u);
  // The recorded folder has its links resolved, so the expected one is resolved too; the temporary
  // folder may lie behind a link.
  EXPECT_EQ(fs::path(calls[0].cwd), fs::canonical(sdk_ / "bin"));
  // The blank in the archive's name must not split it: the path arrives as one argument.
  EXPECT_EQ(calls[0].args,
            (std::vector<std::string>{"-aoa", "-o" + sdk_.string(), "x", (tmp_ / "some archive.7z").string()}));

  // The output has no ERROR line and no heading, so sevenZipMessage falls back to its last line.
  sevenZip.AddRule(t::FakeRule().Stdout("broken archive\n").Exit(2));
  auto st = Extract7z(linux_, tmp_ / "x.7z", sdk_, sdk_ / "bin", false);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "7-Zip reports: broken archive");

  // A program that fails without a word leaves only the runner's exit status to report.
  t::WriteFile(sdk_ / "bin/7zr", "#!/bin/sh\nexit 2\n");
  st = Extract7z(linux_, tmp_ / "x.7z", sdk_, sdk_ / "bin", false);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "7-Zip failed (exit status 2)");

  // With the program itself gone, the message tells the user how to get it back instead of blaming
  // the archive.
  fs::remove(sdk_ / "bin/7zr");
  st = Extract7z(linux_, tmp_ / "x.7z", sdk_, sdk_ / "bin", false);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(),
            "7zr was not found at " + (sdk_ / "bin/7zr").string() + ": install the SDK package again (npm install)");
}

// In the first case two lines contain "ERROR" and "Is not archive" follows the "ERRORS:" heading.
// The blank line after it closes the heading, so "Can't open as archive: 1" and the counts are
// dropped. The match is case-sensitive, which keeps "Sub items Errors: 1" out of the second case.
// Without such lines the last non-blank one is used, trimmed: "two".
TEST(SevenZipMessageTest, KeepsWhat7ZipSaysAboutTheFailure) {
  const std::pair<const char*, const char*> cases[] = {
      // An archive that is not one (7-Zip's report, banner shortened).
      {"\n7-Zip (a) [64] 16.02\n\nScanning the drive for archives:\n1 file, 5000 bytes (5 KiB)\n\n"
       "Extracting archive: /s/tmp/x.7z\nERROR: /s/tmp/x.7z\n/s/tmp/x.7z\nOpen ERROR: Cannot open the file as [7z] "
       "archive\n\n\nERRORS:\nIs not archive\n\nCan't open as archive: 1\nFiles: 0\nSize:       0\n",
       "ERROR: /s/tmp/x.7z\nOpen ERROR: Cannot open the file as [7z] archive\nIs not archive"},
      // Damaged packed data.
      {"Extracting archive: x.7z\n--\nPath = x.7z\nType = 7z\n\nERROR: Data Error : runtime/chromium\r\n\n"
       "Sub items Errors: 1\n\nArchives with Errors: 1\n",
       "ERROR: Data Error : runtime/chromium"},
      {"one\ntwo  \n\n", "two"},
      {"", ""},
      {"\n  \n", ""},
  };
  for (const auto& [output, want] : cases) EXPECT_EQ(sevenZipMessage(output), want) << output;
}

// The server has no archive to offer. The old runtime is deleted before the request and so is
// missing after the failure, and the cleanup on return takes the whole tmp folder, including the
// leftover of an earlier run.
TEST_F(RuntimeTest, NotFoundFailsWithTheStatusAndLeavesNothing) {
  installSevenZip();
  writeMatchingSizeList();
  t::WriteFile(sdk_ / "runtime/chromium", "old");
  t::WriteFile(sdk_ / "tmp/leftover", "from an interrupted download");

  auto st = download();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "Failed to download the runtime from " + server_.BaseUrl() + kLinuxPath +
                                      ". \nStatus: 404\nReason: 404 Not Found");
  EXPECT_FALSE(fs::exists(sdk_ / "runtime"));
  EXPECT_FALSE(fs::exists(sdk_ / "tmp"));
}

TEST_F(RuntimeTest, RefusedConnectionIsTheClientsError) {
  // A server that is started and stopped again yields a well-formed local address on which nothing
  // listens any more.
  std::string base;
  {
    t::LocalHttpServer gone;
    base = gone.BaseUrl();
  }
  settings_.DownloadBaseUrl = base;
  writeMatchingSizeList();
  auto st = download();
  ASSERT_FALSE(st);
  EXPECT_THAT(st.error().Message(), HasSubstr("Couldn't connect to server"));
  EXPECT_FALSE(fs::exists(sdk_ / "tmp"));
}

TEST_F(RuntimeTest, ExtractedFilesThatDoNotMatchTheListFailVerification) {
  installSevenZip();
  server_.ServeFile(kLinuxPath, makeRuntimeArchive());
  // Extraction succeeds, but the list wants one byte more than the 20000 in the archive.
  t::WriteFile(sizeList_, "chromium=20001\n");
  auto st = download();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "verification failure: downloaded files do not match the expected sizes");
  EXPECT_FALSE(fs::exists(sdk_ / "tmp"));

  // The first line now matches; the empty second line is an invalid entry, and its error is
  // returned in place of the verification failure.
  t::WriteFile(sizeList_, "chromium=20000\n\n");
  st = download();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "invalid line: ");
  EXPECT_FALSE(fs::exists(sdk_ / "tmp"));
}

TEST_F(RuntimeTest, CorruptArchiveLeavesNoRuntimeThatVerifies) {
  installSevenZip();
  const fs::path archive = makeRuntimeArchive();
  // Damage the packed data but keep the headers, so 7-Zip still writes every file at its full
  // size before it reports the damage.
  {
    // Opening for reading as well keeps the contents; for writing alone the archive would be cut
    // to nothing.
    std::fstream f(archive, std::ios::in | std::ios::out | std::ios::binary);
    // Bytes 5000 to 5099 fall into the packed random data, which takes up about 20000 bytes. A 7z
    // archive has a short header at the start and its directory at the end, so both survive.
    f.seekp(5000);
    f.write(std::string(100, '\x5a').data(), 100);
  }
  server_.ServeFile(kLinuxPath, archive);
  writeMatchingSizeList();

  auto st = download();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "cannot extract the runtime archive " + fs::path(kLinuxPath).filename().string() +
                                      " (the next build downloads it again): 7-Zip reports: ERROR: CRC Failed : "
                                      "runtime/chromium");
  EXPECT_FALSE(fs::exists(sdk_ / "tmp"));
  // Had the extracted files been left, their sizes would match the list and the damaged runtime
  // would be used. The download is asked for because DownloadRuntime removed the folder.
  auto should = ShouldDownloadRuntime(sdk_, sizeList_);
  ASSERT_TRUE(should);
  EXPECT_TRUE(*should);
}

}  // namespace
}  // namespace vk
