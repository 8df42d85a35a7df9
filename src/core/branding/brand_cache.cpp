/*
 * Decides whether a branded runtime can be kept, by comparing a SHA-256 over branding's inputs
 * with the one recorded earlier. shouldReuseBrandedChromium looks for the artifact first and only
 * then computes the fingerprint; on false the caller brands and afterwards calls
 * writeBrandingCacheFile. All inputs feed one running digest, so their order (configuration,
 * runtime, assets, icon) is part of the result.
 */
#include "core/branding/brand_cache.h"

#include "os/fs.h"
#include "os/host.h"
#include "project/fingerprint_file.h"
#include "project/layout.h"
#include "project/sdk_package.h"
#include "util/text.h"

namespace vk {

namespace {

constexpr std::string_view kMissingMarker = "<missing>";
constexpr std::string_view kMissingAssetsMarker = "<missing-sdk-assets>";

// Only contents are fed, so a renamed file changes the digest only when its place in the walk
// order changes.
Status hashRegularFilesUnder(Sha256& digest, const fs::path& root) {
  return WalkTree(root, [&digest](const WalkEntry& e) -> Result<WalkStep> {
    if (e.Kind == FileKind::Regular) VK_TRY(hashFileInto(digest, e.Path));
    return WalkStep::Continue;
  });
}

}  // namespace

// The architecture is in the file name and not in the fingerprint, so each target keeps its own
// record: on Linux "amd64" gives .vorkantel-brand-linux-x64.
Result<fs::path> brandingCacheFilePath(const fs::path& binDir, const std::string& targetArch) {
  VK_ASSIGN_OR_RETURN(std::string key, GetPlatformAndArch(targetArch));
  return binDir / ".cache" / (".vorkantel-brand-" + key);
}

fs::path brandedChromiumArtifactPath(const fs::path& binDir, const App& app) {
  if (IsWindows) return binDir / (app.Name + ".exe");
  // The program inside the bundle is named, not the folder, so a bundle without it counts as not
  // branded.
  if (IsMac) return binDir / (app.Name + ".app") / "Contents" / "MacOS" / app.Name;
  return binDir / app.Name;
}

Status hashFileInto(Sha256& digest, const fs::path& path) {
  auto r = HashFile(digest, path);
  // Nothing was fed when the open failed, so the marker stands alone for the file.
  if (!r && r.error().IsNotExist() && StartsWith(r.error().Message(), "open ")) {
    digest.Update(kMissingMarker);
    return {};
  }
  return r;
}

Status hashSDKRuntimeContents(Sha256& digest, const fs::path& sdkPackage) {
  return hashRegularFilesUnder(digest, sdkPackage / "runtime");
}

Status hashSDKAssetsContents(Sha256& digest, const fs::path& sdkPackage) {
  const fs::path assets = sdkPackage / "assets";
  // Walking an absent folder is an error, as it is for runtime, so absence is settled first. The
  // marker makes the fingerprint change once the folder appears.
  if (auto info = Stat(assets); !info) {
    if (!info.error().IsNotExist()) return Err(info.error());
    digest.Update(kMissingAssetsMarker);
    return {};
  }
  return hashRegularFilesUnder(digest, assets);
}

Result<std::string> computeBrandingFingerprint(const fs::path& projectDir, const App& app,
                                               const std::string& /*targetArch*/) {
  VK_ASSIGN_OR_RETURN(fs::path sdk, vorkantelSDKPackagePath(projectDir));
  Sha256 digest;
  // HashFile and not hashFileInto: a missing configuration has to fail here, not count as a
  // marker.
  VK_TRY(HashFile(digest, GetProjectConfigFile(projectDir)));
  VK_TRY(hashSDKRuntimeContents(digest, sdk));
  VK_TRY(hashSDKAssetsContents(digest, sdk));

  if (IsMac && app.Bundle && app.Bundle->MacOS) {
    const std::string& icon = app.Bundle->MacOS->Icon;
    // Trim only decides whether an icon is configured; the path uses the text as written. A
    // missing icon feeds the marker, so creating the file later leads to new branding.
    if (!Trim(icon).empty()) VK_TRY(hashFileInto(digest, ProjectPath(projectDir, icon)));
  }
  if (IsWindows && app.Bundle && app.Bundle->Windows) {
    const std::string& icon = app.Bundle->Windows->Icon;
    if (!Trim(icon).empty()) VK_TRY(hashFileInto(digest, ProjectPath(projectDir, icon)));
  }
  return digest.HexDigest();
}

Result<bool> shouldReuseBrandedChromium(const fs::path& binDir, const fs::path& projectDir, const App& app,
                                        const std::string& targetArch) {
  // Missing, or a link there (not what branding wrote): branding again replaces it.
  if (auto info = Lstat(brandedChromiumArtifactPath(binDir, app)); !info || info->Kind == FileKind::Symlink)
    return false;
  // From here on a failure goes to the caller as an error and is not turned into false.
  VK_ASSIGN_OR_RETURN(std::string fingerprint, computeBrandingFingerprint(projectDir, app, targetArch));
  VK_ASSIGN_OR_RETURN(fs::path cacheFile, brandingCacheFilePath(binDir, targetArch));
  // An unreadable cache file only means the runtime is branded again.
  auto recorded = ReadFingerprintFile(cacheFile);
  // A failed read, an absent record and a different fingerprint all give false.
  return recorded && *recorded && **recorded == fingerprint;
}

Status writeBrandingCacheFile(const fs::path& binDir, const fs::path& projectDir, const std::string& targetArch,
                              const App& app) {
  // Call this only after branding succeeded, as the record vouches for what is in binDir. The
  // inputs are hashed again here, and a failure returns before anything is written.
  VK_ASSIGN_OR_RETURN(std::string fingerprint, computeBrandingFingerprint(projectDir, app, targetArch));
  VK_ASSIGN_OR_RETURN(fs::path cacheFile, brandingCacheFilePath(binDir, targetArch));
  return WriteFingerprintFile(cacheFile, fingerprint);
}

}  // namespace vk

