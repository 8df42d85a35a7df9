#include "core/pipeline/runtime.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <vector>

#include "util/console.h"
#include "os/fs.h"
#include "project/layout.h"
#include "project/platform.h"
#include "util/scope_guard.h"
#include "util/text.h"
#include "os/http.h"
#include "os/redact.h"
#include "os/runner.h"

namespace vk {

namespace {

// Base-10 int64 with an optional sign and nothing else (no blanks, no "0x", no "_").
bool parseSize(std::string_view text, int64_t& out) {
  std::string_view digits = text;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) digits.remove_prefix(1);
  if (digits.empty()) return false;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
  }
  std::string_view parsed = text[0] == '+' ? digits : text;
  auto [end, ec] = std::from_chars(parsed.data(), parsed.data() + parsed.size(), out, 10);
  return ec == std::errc() && end == parsed.data() + parsed.size();
}

// Lines ended by "\n" or "\r\n"; a final line without a line end still counts.
std::vector<std::string_view> listLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
  }
  return lines;
}

// Joins a listed path below the base directory the way a path join does: a leading separator in
// the listed path does not escape the base.
fs::path joinListed(const fs::path& baseDir, const std::string& rel) {
  return CleanPath(fs::path(PathText(baseDir) + "/" + rel).make_preferred());
}

fs::path runtimeTempDir(const fs::path& sdkDir) { return sdkDir / "tmp"; }

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// A checksum file far larger than one line is not one.
constexpr uint64_t kMaxChecksumFileSize = 4096;

// Checks the archive against the SHA-256 the mirror publishes beside it ("<archive>.sha256": 64
// hexadecimal digits, then optionally blanks and a file name). A mirror that publishes none (404)
// leaves the size check alone.
Status checkPublishedSha256(const fs::path& archive, const std::string& url, const fs::path& dir) {
  const std::string sumUrl = url + ".sha256";
  VK_ASSIGN_OR_RETURN(std::optional<HttpResponse> response,
                      DownloadIfPublished(sumUrl, "Failed to download the runtime's checksum from", ". "));
  if (!response) {
    Log("No SHA-256 checksum is published at " + RedactUrl(sumUrl) +
        "; the runtime is checked by its file sizes only");
    return {};
  }
  VK_ASSIGN_OR_RETURN(const fs::path sumFile, SaveBodyInFolder(*response, sumUrl, dir));
  VK_ASSIGN_OR_RETURN(const FileInfo info, Stat(sumFile));
  std::string text;
  if (info.Size <= kMaxChecksumFileSize) {
    VK_ASSIGN_OR_RETURN(text, ReadFile(sumFile));
  }
  const std::string_view line = Trim(text);
  const bool wellFormed = line.size() >= 64 && std::all_of(line.begin(), line.begin() + 64, isHexDigit) &&
                          (line.size() == 64 || line[64] == ' ' || line[64] == '\t') &&
                          line.find_first_of("\r\n") == std::string_view::npos;
  if (!wellFormed) {
    return Errf("{} is not a SHA-256 checksum: it should hold 64 hexadecimal digits, optionally followed by blanks "
                "and a file name",
                RedactUrl(sumUrl));
  }
  const std::string want = ToLower(line.substr(0, 64));
  VK_ASSIGN_OR_RETURN(const std::string got, Sha256FileHex(archive));
  if (got != want) {
    return Errf("the runtime archive {} does not match its published SHA-256 checksum (expected {}, got {})",
                RedactUrl(url), want, got);
  }
  Log("The archive matches its published SHA-256 checksum");
  return {};
}

}  // namespace

std::string getInfoFileName(const Platform& platform, const std::string& targetArch) {
  return platform.SizeList(targetArch);
}

Result<std::string> runtimeDownloadUrl(const Platform& host, const fs::path& sdkDir, const std::string& targetArch,
                                       const ToolSettings& settings) {
  const std::string& platform = host.Word;
  const std::string arch = targetArch == "amd64" || targetArch == "x86_64" ? "x64" : targetArch;
  const std::string test = settings.TestEnv ? "-test" : "";
  VK_ASSIGN_OR_RETURN(std::string version, GetVorkantelVersion(sdkDir));
  return settings.DownloadBaseUrl + "/vorkantel-runtime" + test + "/downloads/" + platform + "/" + arch +
         "/vorkantel-sdk-runtime-" + platform + "-" + arch + "-" + version + ".7z";
}

std::string normalizePath(std::string_view listed) {
  return ReplaceAll(ReplaceAll(listed, "\\ ", " "), "\\\\", "/");
}

Result<bool> verifyBinaries(const fs::path& sizeList, const fs::path& baseDir) {
  VK_ASSIGN_OR_RETURN(std::string text, ReadFile(sizeList));
  const std::vector<std::string_view> lines = listLines(text);
  // A list that names nothing would pass any folder, even an empty one.
  if (lines.empty()) return Errf("the size list {} lists no files", PathText(sizeList));
  for (std::string_view line : lines) {
    std::vector<std::string> parts = Split(line, '=');
    if (parts.size() != 2) return Errf("invalid line: {}", line);
    const std::string rel = normalizePath(parts[0]);
    // Every listed file lies inside the runtime folder; a ".." segment would check one outside.
    for (const std::string& segment : Split(ReplaceAll(rel, "\\", "/"), '/'))
      if (segment == "..") return Errf("invalid line: {}", line);
    int64_t want = 0;
    if (!parseSize(parts[1], want)) return Errf("invalid size for {}: {}", rel, parts[1]);

    const fs::path file = joinListed(baseDir, rel);
    auto info = Stat(file);
    if (!info) {
      // A file where a folder should be means the runtime is damaged too: it is fetched again.
      if (info.error().IsNotExist() || info.error().SysCode() == ENOTDIR) {
        Log(fmt::format("Missing file: {}\n", PathText(file)));
        return false;
      }
      return Err(std::move(info).error());
    }
    if (static_cast<int64_t>(info->Size) != want) {
      Log(fmt::format("Size mismatch: {} (expected {}, got {})\n", PathText(file), want,
                      static_cast<int64_t>(info->Size)));
      return false;
    }
  }
  return true;
}

Result<std::optional<RunLock>> LockRuntime(const fs::path& sdkDir, const std::string& command) {
  return RunLock::AcquireShared(sdkDir / "runtime.lock", "vorkantel " + command, "the runtime in " + PathText(sdkDir));
}

void RemoveStaleRuntimeDownload(const fs::path& sdkDir) { (void)RemoveDirectory(runtimeTempDir(sdkDir)); }

Result<bool> ShouldDownloadRuntime(const fs::path& sdkDir, const fs::path& sizeList) {
  const fs::path runtimeDir = sdkDir / "runtime";
  if (!PathExists(runtimeDir)) return true;
  VK_ASSIGN_OR_RETURN(bool ok, verifyBinaries(sizeList, runtimeDir));
  return !ok;
}

Status DownloadRuntime(const Platform& platform, const fs::path& sdkDir, const fs::path& toolDir,
                       const std::string& targetArch, const fs::path& sizeList, const ToolSettings& settings,
                       bool verbose) {
  const fs::path runtimeDir = sdkDir / "runtime";
  const fs::path tmpDir = runtimeTempDir(sdkDir);
  VK_TRY(CheckDownloadBase(settings.DownloadBaseUrl, settings.AllowInsecureDownload));
  VK_ASSIGN_OR_RETURN(std::string url, runtimeDownloadUrl(platform, sdkDir, targetArch, settings));
  OnExit removeTmp([&] { (void)RemoveDirectory(tmpDir); });

  // The old runtime goes first, so an interrupted download never leaves one that verifies.
  VK_TRY(RemoveDirectory(runtimeDir));
  auto response = DownloadOk(url, "Failed to download the runtime from", ". ");
  // The client's errors name the address but not what was being fetched.
  if (!response && StartsWith(response.error().Message(), "Get "))
    return Wrapf("Failed to download the runtime", std::move(response).error());
  if (!response) return Err(std::move(response).error());

  auto saved = SaveBodyInFolder(*response, url, tmpDir);
  if (!saved) return Wrapf("Failed to download the runtime", std::move(saved).error());
  const fs::path archive = *saved;
  Log("The archive has been downloaded to " + PathText(archive));
  VK_TRY(checkPublishedSha256(archive, url, tmpDir));

  Log("Extracting archive to " + PathText(sdkDir) + "...");
  if (Status extracted = Extract7z(platform, archive, sdkDir, toolDir, verbose); !extracted) {
    // 7-Zip writes damaged files at their full size before it reports the damage; what it left
    // must not pass the next size check.
    (void)RemoveDirectory(runtimeDir);
    return Wrapf(fmt::format("cannot extract the runtime archive {} (the next build downloads it again)",
                             PathText(archive.filename())),
                 extracted.error());
  }
  Log("The archive with the runtime file has been extracted to " + PathText(sdkDir));

  VK_ASSIGN_OR_RETURN(bool ok, verifyBinaries(sizeList, runtimeDir));
  if (!ok) return Err("verification failure: downloaded files do not match the expected sizes");
  return {};
}

std::string sevenZipMessage(std::string_view output) {
  std::vector<std::string> said;
  std::string last;
  bool underHeading = false;
  for (std::string_view line : listLines(output)) {
    line = Trim(line);
    if (line.empty()) {
      underHeading = false;
      continue;
    }
    last = std::string(line);
    if (line == "ERRORS:" || line == "WARNINGS:") {
      underHeading = true;
    } else if (underHeading || line.find("ERROR") != std::string_view::npos) {
      said.push_back(last);
    }
  }
  if (said.empty() && !last.empty()) said.push_back(last);
  return Join(said, "\n");
}

Status Extract7z(const Platform& platform, const fs::path& archive, const fs::path& targetDir, const fs::path& toolDir,
                 bool verbose) {
  const fs::path program = toolDir / platform.SevenZip;
  ExecOutcome outcome = Exec(PathText(program), {"-aoa", "-o" + PathText(targetDir), "x", PathText(archive)},
                             {.WorkingDir = PathText(toolDir), .Echo = verbose});
  if (outcome.Exit) return {};
  if (outcome.Exit.error().IsNotExist() && Trim(outcome.Output).empty())
    return Errf("{} was not found at {}: install the SDK package again (npm install)", platform.SevenZip,
                PathText(program));
  // The exit status alone does not say what is wrong with the archive; 7-Zip's own words do.
  const std::string said = sevenZipMessage(outcome.Output);
  if (said.empty()) return Errf("7-Zip failed ({})", outcome.Exit.error().Message());
  return Errf("7-Zip reports: {}", said);
}

}  // namespace vk
