#include "core/pipeline/docs.h"

#include "util/console.h"
#include "os/fs.h"
#include "project/layout.h"
#include "util/scope_guard.h"
#include "os/zip_extract.h"
#include "os/http.h"
#include "os/redact.h"
#include "util/text.h"

namespace vk {

namespace {

fs::path docsTempDir(const fs::path& projectDir) { return projectDir / "node_modules" / ".vorkantel-docs-tmp"; }

// A few megabytes of text: anything far beyond is no documentation, and a small download must
// not unpack into gigabytes.
constexpr ZipLimits kDocsZipLimits{.MaxEntrySize = uint64_t{16} << 20,
                                   .MaxTotalSize = uint64_t{256} << 20,
                                   .MaxEntries = 10000,
                                   .RatioFrom = uint64_t{1} << 20,
                                   .MaxRatio = 200};

// An empty D makes the next run download again, so a failure must not leave half of it behind.
Status emptyDocsDir(const fs::path& docsDir) {
  VK_TRY(RemoveDirectory(docsDir));
  return MakeDirs(docsDir, 0755);
}

}  // namespace

fs::path docsDestinationDir(const fs::path& projectDir) {
  return projectDir / "node_modules" / "@vorkantel" / "api" / "docs";
}

Result<std::string> docsDownloadURL(const fs::path& sdkDir, const std::string& baseUrl) {
  VK_ASSIGN_OR_RETURN(std::string version, GetVorkantelVersion(sdkDir));
  return baseUrl + "/vorkantel-docs/" + version + ".zip";
}

bool ShouldDownloadDocs(const fs::path& projectDir) {
  if (!PathExists(projectDir / "AGENTS.md")) return false;
  const fs::path docsDir = docsDestinationDir(projectDir);
  if (!PathExists(docsDir)) return true;
  return !DirNotEmpty(docsDir);
}

void RemoveStaleDocsDownload(const fs::path& projectDir) { (void)RemoveDirectory(docsTempDir(projectDir)); }

Status DownloadDocs(const fs::path& projectDir, const fs::path& sdkDir, const ToolSettings& settings) {
  const fs::path docsDir = docsDestinationDir(projectDir);
  const fs::path tmpDir = docsTempDir(projectDir);
  VK_TRY(CheckDownloadBase(settings.DownloadBaseUrl, settings.AllowInsecureDownload));
  VK_ASSIGN_OR_RETURN(std::string url, docsDownloadURL(sdkDir, settings.DownloadBaseUrl));
  RemoveStaleDocsDownload(projectDir);
  OnExit removeTmp([&] { (void)RemoveDirectory(tmpDir); });

  VK_TRY(emptyDocsDir(docsDir));
  VK_ASSIGN_OR_RETURN(HttpResponse response, DownloadOk(url, "failed to download docs from", ""));

  VK_ASSIGN_OR_RETURN(const fs::path archive, SaveBodyInFolder(response, url, tmpDir));

  Log("Extracting docs archive to " + PathText(docsDir) + "...");
  // Extracted beside and moved into place whole: an interrupted extraction leaves the folder
  // empty, so the next run downloads again instead of keeping part of the documentation.
  const fs::path extracted = tmpDir / "docs";
  VK_TRY(MakeDirs(extracted, 0755));
  VK_TRY(ExtractZip(archive, extracted, kDocsZipLimits));
  VK_TRY(RemoveDirectory(docsDir));
  VK_TRY(RenameFileOrDirectory(extracted, docsDir));
  Log("API docs extracted to " + PathText(docsDir));
  return {};
}

void DownloadDocsBestEffort(const fs::path& projectDir, const fs::path& sdkDir, const ToolSettings& settings) {
  RemoveStaleDocsDownload(projectDir);
  if (!ShouldDownloadDocs(projectDir)) return;
  (void)RunWithSpinner("Downloading documentation for AI coding agents", [&]() -> Status {
    Status done = DownloadDocs(projectDir, sdkDir, settings);
    if (done) return {};
    // The application does not need it: the run goes on, and the next one tries again.
    (void)emptyDocsDir(docsDestinationDir(projectDir));
    auto url = docsDownloadURL(sdkDir, settings.DownloadBaseUrl);
    const std::string from = RedactUrl(url ? *url : settings.DownloadBaseUrl);
    Note(Yellow("Warning: ") + fmt::format("the documentation for AI coding agents was not downloaded from {}: {}; "
                                           "the next run tries again",
                                           from, ReplaceAll(done.error().Message(), "\n", "; ")));
    return {};
  });
}

}  // namespace vk
