/*
 * Decides whether a branded runtime can be kept, by comparing a SHA-256 over the branding inputs
 * with the one recorded in the cache folder. The check and the write get their fingerprint from
 * the same function, which hands a feed object to visitBrandingInputs, so both cover the same
 * inputs in the same order. The record should be written only after branding has succeeded,
 * because the check looks no further at the artifact than that it exists and is not a link.
 */
#include "core/branding/brand_cache.h"

#include "os/fs.h"
#include "project/fingerprint_file.h"
#include "project/layout.h"
#include "project/platform.h"
#include "util/text.h"

namespace vk {

namespace {

// Fed in place of absent content, so that a file's or folder's appearing later changes the digest.
// Rewording a marker invalidates records made with it.
constexpr std::string_view kMissingMarker = "<missing>";
constexpr std::string_view kMissingAssetsMarker = "<missing-sdk-assets>";

// The digest depends on the order in which WalkTree visits the files. Entries of other kinds add
// nothing, and a file that vanishes before it is opened adds the missing marker.
Status hashRegularFilesUnder(Sha256& digest, const fs::path& root) {
  return WalkTree(root, [&digest](const WalkEntry& e) -> Result<WalkStep> {
    if (e.Kind == FileKind::Regular) VK_TRY(hashFileInto(digest, e.Path));
    return WalkStep::Continue;
  });
}

// Every regular file under root, or the marker when root does not exist.
Status hashOptionalTree(Sha256& digest, const fs::path& root, std::string_view marker) {
  if (auto info = Stat(root); !info) {
    // Only absence earns the marker; another failure, such as denied access, is returned.
    if (!info.error().IsNotExist()) return Err(info.error());
    digest.Update(marker);
    return {};
  }
  return hashRegularFilesUnder(digest, root);
}

}  // namespace

// The fingerprint leaves the architecture out, so the file name is what keeps the records of two
// targets apart.
fs::path brandingCacheFilePath(const Platform& platform, const fs::path& binDir, const std::string& targetArch) {
  return binDir / ".cache" / (".vorkantel-brand-" + GetPlatformAndArch(platform, targetArch));
}

fs::path brandedChromiumArtifactPath(const Platform& platform, const fs::path& binDir, const std::string& appName) {
  return binDir / platform.AppExecutable(appName);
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

namespace {

// Feeds the digest in the order of visitBrandingInputs; the first failure stops the feeding.
class FingerprintFeed {
 public:
  // Uses HashFile directly, so a missing file is an error here, unlike in OptionalFile.
  void File(std::string_view, const fs::path& path) { feed([&] { return HashFile(digest_, path); }); }
  void Tree(std::string_view, const fs::path& path) { feed([&] { return hashRegularFilesUnder(digest_, path); }); }
  void OptionalTree(std::string_view, const fs::path& path) {
    feed([&] { return hashOptionalTree(digest_, path, kMissingAssetsMarker); });
  }
  void OptionalFile(std::string_view, const std::optional<fs::path>& path) {
    // No path adds nothing, while a path to a missing file adds the marker: the two cases give
    // different digests.
    if (path) feed([&] { return hashFileInto(digest_, *path); });
  }
  // Accepted because the visitor reports them, but not fed: a change in a setting or program
  // passed here leaves the fingerprint as it was.
  template <class T>
  void Setting(std::string_view, const T&) {}
  void Program(std::string_view, const fs::path&) {}

  Result<std::string> Finish() {
    // After a failure the digest covers just part of the inputs, so the error is returned instead.
    if (!status_) return Err(status_.error());
    return digest_.HexDigest();
  }

 private:
  template <class F>
  void feed(F&& f) {
    if (status_) status_ = f();
  }
  Sha256 digest_;
  Status status_;
};

}  // namespace

Result<std::string> computeBrandingFingerprint(const BrandingInputs& inputs) {
  FingerprintFeed feed;
  visitBrandingInputs(inputs, feed);
  return feed.Finish();
}

Result<bool> shouldReuseBrandedChromium(const Platform& platform, const fs::path& binDir, const BrandingInputs& inputs,
                                        const std::string& targetArch) {
  // Missing, or a link there (not what branding wrote): branding again replaces it.
  if (auto info = Lstat(brandedChromiumArtifactPath(platform, binDir, inputs.Settings.Name));
      !info || info->Kind == FileKind::Symlink)
    return false;
  // A failure here is passed on as an error, not answered with false; the artifact check comes
  // first and spares the hashing when there is nothing to reuse.
  VK_ASSIGN_OR_RETURN(std::string fingerprint, computeBrandingFingerprint(inputs));
  // An unreadable cache file only means the runtime is branded again.
  auto recorded = ReadFingerprintFile(brandingCacheFilePath(platform, binDir, targetArch));
  // True needs a successful read, a recorded value and equality, tested in that order before each
  // dereference.
  return recorded && *recorded && **recorded == fingerprint;
}

Status writeBrandingCacheFile(const Platform& platform, const fs::path& binDir, const BrandingInputs& inputs,
                              const std::string& targetArch) {
  // Computed afresh from the inputs on disk; if that fails, the cache file is not touched.
  VK_ASSIGN_OR_RETURN(std::string fingerprint, computeBrandingFingerprint(inputs));
  return WriteFingerprintFile(brandingCacheFilePath(platform, binDir, targetArch), fingerprint);
}

}  // namespace vk
