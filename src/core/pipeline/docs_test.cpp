/*
 * Runs the documentation download against a local HTTP server and looks at what it leaves on disk.
 * The fixture lays out a project with an SDK package, whose version decides the address that is
 * requested. Tests put an archive on the server, or leave it without one to get a 404, then call
 * DownloadDocs through download(). After a failure they expect an empty documentation folder,
 * since that state makes the next run try again.
 */
#include "core/pipeline/docs.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "util/console.h"
#include "testing/http_server.h"
#include "testing/testing.h"
#include "testing/zip_testing.h"

namespace vk {
namespace {

namespace t = vk::testing;
using ::testing::HasSubstr;

// The 1.2.3 here must match the version the fixture writes into the SDK's package.json, or the
// server is asked for a path it does not serve.
constexpr const char* kDocsPath = "/vorkantel-docs/1.2.3.zip";

// Entries named with a trailing "/" are folders.
void makeZip(const fs::path& path, const std::vector<std::pair<std::string, std::string>>& entries) {
  std::vector<t::ZipEntry> zipEntries;
  for (const auto& [name, content] : entries) zipEntries.push_back({name, content, name.ends_with('/')});
  t::MakeZip(path, zipEntries);
}

// A project whose SDK package (version 1.2.3) holds the tool; downloads go to 127.0.0.1.
class DocsTest : public ::testing::Test {
 protected:
  DocsTest() {
    project_ = tmp_ / "app";
    sdk_ = project_ / "node_modules/@vorkantel/sdk-linux-x64";
    t::WriteFile(sdk_ / "package.json", R"({"version": "1.2.3"})");
    docs_ = project_ / "node_modules/@vorkantel/api/docs";
    docsTmp_ = project_ / "node_modules/.vorkantel-docs-tmp";
  }

  // Goes straight to DownloadDocs, so AGENTS.md is not needed and errors come back instead of
  // turning into a warning.
  Status download() { return DownloadDocs(project_, sdk_, {.DownloadBaseUrl = server_.BaseUrl()}); }
  bool isEmptyDir(const fs::path& p) { return fs::is_directory(p) && fs::is_empty(p); }

  t::TempDir tmp_;
  t::LocalHttpServer server_;
  fs::path project_, sdk_, docs_, docsTmp_;
};

TEST_F(DocsTest, PathsAndUrl) {
  EXPECT_EQ(docsDestinationDir(project_), docs_);
  auto url = docsDownloadURL(sdk_, server_.BaseUrl());
  ASSERT_TRUE(url) << url.error().Message();
  EXPECT_EQ(*url, server_.BaseUrl() + kDocsPath);
}

// Walks through the combinations in order, each step changing the state the one before left: an
// empty folder counts as missing, and without AGENTS.md nothing is wanted whatever the folder
// holds.
TEST_F(DocsTest, ShouldDownloadOnlyWithAgentsFileAndNoDocs) {
  EXPECT_FALSE(ShouldDownloadDocs(project_)) << "no AGENTS.md, no docs";
  t::WriteFile(project_ / "AGENTS.md", "# agents\n");
  EXPECT_TRUE(ShouldDownloadDocs(project_)) << "docs missing";
  fs::create_directories(docs_);
  EXPECT_TRUE(ShouldDownloadDocs(project_)) << "docs empty";
  t::WriteFile(docs_ / "index.md", "x");
  EXPECT_FALSE(ShouldDownloadDocs(project_)) << "docs present";
  fs::remove(project_ / "AGENTS.md");
  fs::remove_all(docs_);
  EXPECT_FALSE(ShouldDownloadDocs(project_)) << "docs missing but no AGENTS.md";
}

TEST_F(DocsTest, DownloadReplacesTheDocsWithTheArchive) {
  makeZip(tmp_ / "docs.zip", {{"index.md", "# API\n"}, {"guides/", ""}, {"api/app.md", "app"}});
  server_.ServeFile(kDocsPath, tmp_ / "docs.zip");
  // A file the archive does not have: it must be gone afterwards, which shows that the folder is
  // replaced and not merged.
  t::WriteFile(docs_ / "stale.md", "old");
  t::ScopedConsole verbose(t::ConsoleVerbose(true));

  t::CaptureStdout out;
  auto st = download();
  std::string printed = out.Finish();
  ASSERT_TRUE(st) << st.error().Message();

  EXPECT_EQ(t::ReadFile(docs_ / "index.md"), "# API\n");
  EXPECT_EQ(t::ReadFile(docs_ / "api/app.md"), "app");
  EXPECT_TRUE(fs::is_directory(docs_ / "guides"));
  EXPECT_FALSE(fs::exists(docs_ / "stale.md"));
  EXPECT_FALSE(fs::exists(docsTmp_));
  // The size of the download is known; its time and rate vary.
  const std::string url = server_.BaseUrl() + kDocsPath;
  const size_t size = fs::file_size(tmp_ / "docs.zip");
  EXPECT_THAT(printed, ::testing::StartsWith("Downloading " + url + "...\n" + "Receiving " + url + ": " +
                                             std::to_string(size) + " B\n" + "Received " + url + ": " +
                                             std::to_string(size) + " B in "));
  EXPECT_THAT(printed, ::testing::EndsWith("B/s\nExtracting docs archive to " + docs_.string() + "...\n" +
                                           "API docs extracted to " + docs_.string() + "\n"));
}

TEST_F(DocsTest, AnInterruptedRunsLeftoversGoAtTheNextStart) {
  // The content is no real archive, as the clean-up goes by the folder and never opens what is in
  // it.
  t::WriteFile(docsTmp_ / "1.2.3.zip", "287 MB, once");
  t::WriteFile(docsTmp_ / "docs/part.md", "part of an extraction");
  RemoveStaleDocsDownload(project_);
  EXPECT_FALSE(fs::exists(docsTmp_));
}

TEST_F(DocsTest, NotFoundLeavesEmptyDocsAndNoTempFolder) {
  // Nothing is served in this test. The old documentation goes all the same, because the folder is
  // emptied before the request is sent.
  t::WriteFile(docs_ / "stale.md", "old");
  t::WriteFile(docsTmp_ / "leftover.zip", "from an interrupted run");
  auto st = download();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(),
            "failed to download docs from " + server_.BaseUrl() + kDocsPath + "\nStatus: 404\nReason: 404 Not Found");
  EXPECT_TRUE(isEmptyDir(docs_));
  EXPECT_FALSE(fs::exists(docsTmp_));
}

TEST_F(DocsTest, RefusedConnectionIsTheClientsError) {
  std::string base;
  {
    // Lives only for this block: once it is destroyed nothing listens at its address, so the
    // connection is refused rather than answered with an error status.
    t::LocalHttpServer gone;
    base = gone.BaseUrl();
  }
  auto st = DownloadDocs(project_, sdk_, {.DownloadBaseUrl = base});
  ASSERT_FALSE(st);
  EXPECT_THAT(st.error().Message(), HasSubstr("Couldn't connect to server"));
  EXPECT_TRUE(isEmptyDir(docs_));
}

TEST_F(DocsTest, EntryLeavingTheDocsFolderIsRefusedAndNothingHalfIsKept) {
  // The bad entry stands between two good ones, so index.md may already be unpacked when the
  // extraction stops.
  makeZip(tmp_ / "docs.zip", {{"index.md", "ok"}, {"../../../evil.md", "evil"}, {"z.md", "late"}});
  server_.ServeFile(kDocsPath, tmp_ / "docs.zip");
  auto st = download();
  ASSERT_FALSE(st);
  EXPECT_THAT(st.error().Message(), HasSubstr("../../../evil.md"));
  // Both places the entry could reach are checked: three levels up from the documentation folder
  // is node_modules, and three levels up from the temporary docs folder, where the archive is
  // unpacked, is the project itself.
  EXPECT_FALSE(fs::exists(project_ / "node_modules/evil.md"));
  EXPECT_FALSE(fs::exists(project_ / "evil.md"));
  // A partly extracted folder would count as complete and never be downloaded again.
  EXPECT_TRUE(isEmptyDir(docs_));
  EXPECT_FALSE(fs::exists(docsTmp_));
  // ShouldDownloadDocs is false without AGENTS.md, so the file has to exist before the empty
  // folder can make a difference.
  t::WriteFile(project_ / "AGENTS.md", "x");
  EXPECT_TRUE(ShouldDownloadDocs(project_));
}

}  // namespace
}  // namespace vk
