/*
 * Fetches Velopack's vpk program into a folder beside the tool and runs it there.
 * InstallVelopackCliIfNeeded has to succeed before RunVpk, which doesn't check that the program
 * exists. The presence of the vpk file is the only sign of an installed copy, so a failed
 * installation has to remove the folder again.
 */
#include "core/installer/velopack.h"

#include "os/fs.h"
#include "os/http.h"
#include "os/redact.h"
#include "os/run_lock.h"
#include "os/runner.h"
#include "os/zip_extract.h"
#include "project/platform.h"
#include "util/console.h"
#include "util/scope_guard.h"

namespace vk {

namespace fs = std::filesystem;

namespace {

// Velopack's command-line tool is a few dozen MiB; a download far beyond that is not Velopack and
// must not fill the disk.
constexpr ZipLimits kVelopackZipLimits{.MaxEntrySize = uint64_t{512} << 20, .MaxTotalSize = uint64_t{1} << 30};

// Must run under the lock taken by InstallVelopackCliIfNeeded: "tmp" and the installer folder have
// fixed names, and two runs at once would delete each other's files.
Status downloadAndInstall(const fs::path& toolDir, const std::string& url) {
  const fs::path installer = VelopackDir(toolDir);
  const fs::path tmp = toolDir / "tmp";
  VK_TRY(RemoveDirectory(installer));
  VK_ASSIGN_OR_RETURN(HttpResponse response, DownloadOk(url, "Failed to download Velopack from", ". "));

  // A "tmp" left by an interrupted download would otherwise block every later one.
  VK_TRY(RemoveDirectory(tmp));
  VK_TRY(MakeDirs(tmp, 0755));
  // Set up before the body is saved, so each later return, failed or not, removes the archive and
  // the unpacked files.
  OnExit removeTmp([&] { (void)RemoveDirectory(tmp); });
  const fs::path archive = tmp / "velopack.zip";
  VK_TRY(response.SaveBody(archive));
  Log("The archive has been downloaded to " + PathText(archive));

  Log("Creating directory " + PathText(installer));
  VK_TRY(MakeDirs(installer, 0755));
  Log("Extracting archive to " + PathText(tmp));
  VK_TRY(ExtractZip(archive, tmp, kVelopackZipLimits));
  Log("The archive has been extracted to " + PathText(tmp));
  Log("Copying Velopack to " + PathText(installer));
  const fs::path cli = tmp / "cli";
  // The archive's layout is checked before the copy, so the error names the download and not a
  // missing local path.
  if (!IsDirectory(cli)) return Errf("the Velopack archive {} has no \"cli\" folder", RedactUrl(url));
  VK_TRY(CopyDirectoryContents(cli, installer));
  Log("Velopack has been copied to " + PathText(installer));
  return {};
}

}  // namespace

fs::path VelopackDir(const fs::path& toolDir) { return toolDir / "installer"; }

std::string VpkProgram(const Platform& platform) { return "./" + platform.Vpk; }

std::string velopackDownloadUrl(const Platform& platform, const std::string& downloadBaseUrl) {
  return fmt::format("{}/brastine-tools/velopack/{}/velopack-{}.zip", downloadBaseUrl, platform.Word,
                     kVelopackVersion);
}

Status InstallVelopackCliIfNeeded(const Platform& platform, const fs::path& toolDir, const ToolSettings& settings,
                                  const std::string& command) {
  // A lambda because the answer is needed twice, before and after waiting for the lock.
  auto installed = [&] { return PathExists(VelopackDir(toolDir) / platform.Vpk); };
  if (installed()) {
    Log("Velopack is already installed.");
    return {};
  }
  // Projects of one workspace share the tool's folder: one run downloads, the others wait for it.
  VK_ASSIGN_OR_RETURN(std::optional<RunLock> lock,
                      RunLock::AcquireShared(toolDir / "velopack.lock", "vorkantel " + command,
                                             "Velopack in " + PathText(toolDir)));
  // Another run may have finished the installation while this one waited; without this second look
  // it would delete that copy and download again.
  if (installed()) {
    Log("Velopack is already installed.");
    return {};
  }
  // Checked only when a download is needed, so an installed vpk works whatever download base is
  // set.
  VK_TRY(CheckDownloadBase(settings.DownloadBaseUrl, settings.AllowInsecureDownload));
  const std::string url = velopackDownloadUrl(platform, settings.DownloadBaseUrl);
  Status done = downloadAndInstall(toolDir, url);
  // A half-copied folder would pass for an installed Velopack next time.
  if (!done) (void)RemoveDirectory(VelopackDir(toolDir));
  return done;
}

Status RunVpk(const Platform& platform, const fs::path& toolDir, const std::vector<std::string>& args,
              const std::vector<std::string>& secrets, bool verbose) {
  // The "./" in the program name and relative paths in args are meant against this working folder,
  // not the project, so callers should pass absolute paths.
  return Exec(VpkProgram(platform), args,
              {.WorkingDir = PathText(VelopackDir(toolDir)), .Secrets = secrets, .Echo = verbose})
      .Exit;
}

}  // namespace vk
