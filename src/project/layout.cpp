/*
 * Works out where a project's build output, locks and records lie on disk, and ties a finished
 * build to the configuration it started from. Most path functions only join and clean text from a
 * project folder and a target key such as linux-x64. The build record is kept by three calls in a
 * fixed order: WriteConfigSnapshot as a build starts, MarkBuildComplete after its last step,
 * ValidateConfigUnchanged before packing. They share nothing but two small files in the target's
 * .cache folder, so each may run in a process of its own.
 */
#include "project/layout.h"

#include <system_error>
#include <vector>

#include "project/config.h"
#include "os/fs.h"
#include "project/fingerprint_file.h"
#include "project/platform.h"
#include "util/sha256.h"
#include "util/text.h"

namespace vk {

namespace {

// Both files sit in one folder, so the prefixes must differ. After a change of this one, records
// of earlier builds are no longer found and the check asks for a new build.
constexpr std::string_view kRecordPrefix = ".vorkantel-config-";
constexpr std::string_view kCompletePrefix = ".vorkantel-complete-";

fs::path recordFile(const fs::path& projectDir, const std::string& key) {
  return CleanPath(projectDir / "build" / "dist" / key / ".cache" / (std::string(kRecordPrefix) + key));
}

fs::path completeMarkFile(const fs::path& projectDir, const std::string& key) {
  return CleanPath(projectDir / "build" / "dist" / key / ".cache" / (std::string(kCompletePrefix) + key));
}

// Hashes the raw bytes, not the parsed JSON, so even a changed line end or space counts as a
// change.
Result<std::string> configDigest(const fs::path& projectDir) {
  VK_ASSIGN_OR_RETURN(std::string bytes, ReadFile(projectDir / kConfigFileName));
  return Sha256Hex(bytes);
}

}  // namespace

std::string GetPlatformAndArch(const Platform& platform, const std::string& targetArch) {
  // Only an empty value and "amd64" are translated; others pass through as given, so "386" on
  // Windows yields win-386.
  const std::string arch = targetArch.empty() || targetArch == "amd64" ? "x64" : targetArch;
  return platform.Word + "-" + arch;
}

Result<std::string> GetPlatformAndArch(const std::string& targetArch) {
  VK_ASSIGN_OR_RETURN(const Platform host, RequireHostPlatform());
  return GetPlatformAndArch(host, targetArch);
}

fs::path GetDistDir(const Platform& platform, const fs::path& projectDir, const std::string& targetArch) {
  return CleanPath(projectDir / "build" / "dist" / GetPlatformAndArch(platform, targetArch));
}

fs::path GetBuildBinDir(const Platform& platform, const fs::path& projectDir, bool development,
                        const std::string& targetArch) {
  // Development output has one folder for every target, without a key in its path.
  if (development) return CleanPath(projectDir / "build" / "bin");
  return CleanPath(GetDistDir(platform, projectDir, targetArch) / "bin");
}

fs::path GetBuildPackDir(const Platform& platform, const fs::path& projectDir, const std::string& targetArch) {
  return CleanPath(GetDistDir(platform, projectDir, targetArch) / "pack");
}

bool IsProjectDir(const fs::path& dir) { return PathExists(dir / kConfigFileName); }

fs::path FindProjectDir(const fs::path& start) {
  for (fs::path dir = start;; dir = dir.parent_path()) {
    if (IsProjectDir(dir)) return dir;
    // Ends the climb at a root, whose parent is itself. A relative start such as a/b is tried as
    // a/b, then a, then the empty path, which stands for the current folder.
    if (!dir.has_relative_path() || dir.parent_path() == dir) return start;
  }
}

fs::path ProjectLockFile(const fs::path& projectDir) { return CleanPath(projectDir / "build" / ".vorkantel.lock"); }

fs::path DevLockFile(const fs::path& projectDir) { return CleanPath(projectDir / "build" / ".vorkantel-dev.lock"); }

fs::path GetProjectConfigFile(const fs::path& projectDir) { return CleanPath(projectDir / kConfigFileName); }

fs::path GetNodeModulesDir(const fs::path& projectDir) { return CleanPath(projectDir / "node_modules"); }

// These three cut the path as text and follow no symbolic links, so the result is only as good as
// the executable path passed in.
fs::path ExecutableParent(const fs::path& executable) { return executable.parent_path(); }
fs::path ExecutableGrandParent(const fs::path& executable) { return ExecutableParent(executable).parent_path(); }
fs::path ExecutableGrandGrandParent(const fs::path& executable) {
  return ExecutableGrandParent(executable).parent_path();
}

Result<std::string> GetVorkantelVersion(const fs::path& sdkDir) { return GetPackageJsonConfig(sdkDir); }

Status WriteConfigSnapshot(const Platform& platform, const fs::path& project, const std::string& targetArch) {
  const std::string key = GetPlatformAndArch(platform, targetArch);
  // Taken before anything is changed on disk: when the configuration cannot be read, the earlier
  // record and mark stay as they were.
  VK_ASSIGN_OR_RETURN(std::string digest, configDigest(project));
  // The record alone says which configuration the build started from, not that it finished.
  if (Status removed = RemoveFile(completeMarkFile(project, key)); !removed && !removed.error().IsNotExist())
    return removed;
  // Comes after the mark's removal, so a run stopped between the two leaves an old record without
  // a mark, which the check refuses.
  return WriteFingerprintFile(recordFile(project, key), digest);
}

Status MarkBuildComplete(const Platform& platform, const fs::path& project, const std::string& targetArch) {
  const std::string key = GetPlatformAndArch(platform, targetArch);
  // Reads the digest back instead of hashing the configuration again, so an edit made during the
  // build still shows up as a change when packing.
  VK_ASSIGN_OR_RETURN(std::optional<std::string> recorded, ReadFingerprintFile(recordFile(project, key)));
  if (!recorded) return Errf("no build record found in {}", PathText(recordFile(project, key)));
  // The mark holds the record's digest, so a mark never vouches for another record.
  return WriteFingerprintFile(completeMarkFile(project, key), *recorded);
}

Status ValidateConfigUnchanged(const Platform& platform, const fs::path& project, const std::string& targetArch) {
  const std::string key = GetPlatformAndArch(platform, targetArch);
  VK_ASSIGN_OR_RETURN(std::optional<std::string> recorded, ReadFingerprintFile(recordFile(project, key)));
  if (!recorded) return Err("no build record found \u2014 run 'npm run build' first");
  VK_ASSIGN_OR_RETURN(std::optional<std::string> complete, ReadFingerprintFile(completeMarkFile(project, key)));
  // A missing mark is nullopt and recorded holds a value here, so an absent mark and one with
  // another digest fail alike.
  if (complete != recorded) return Err("the last build did not complete \u2014 run 'npm run build' first");
  VK_ASSIGN_OR_RETURN(std::string digest, configDigest(project));
  if (*recorded != digest)
    return Errf("{} changed since the last build \u2014 re-run 'npm run build' before 'npm run pack'", kConfigFileName);
  return {};
}

fs::path GetBuildRecordFile(const Platform& platform, const fs::path& project, const std::string& targetArch) {
  return recordFile(project, GetPlatformAndArch(platform, targetArch));
}

fs::path ProjectPath(const fs::path& projectDir, const std::string& configured) {
  const fs::path native = fs::path(configured).make_preferred();
  if (native.is_absolute()) return CleanPath(native);
  if (configured.empty()) return CleanPath(projectDir);
  // The / operator would let a rooted right side replace the folder: on Windows, C:\p joined with
  // \icons that way gives C:\icons, while joining the text keeps it below C:\p.
  return CleanPath(PathText(projectDir) + static_cast<char>(fs::path::preferred_separator) + PathText(native));
}

}  // namespace vk
