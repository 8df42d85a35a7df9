/*
 * Resolves the configured extras into copy jobs and copies them into the application's folders.
 * Plain strings go to the resources folder, by name or by a wildcard in the file name, while
 * from/to entries name a target below the contents folder. applyAppExtras resolves every job
 * first, then rejects sources that contain the output and destinations claimed twice, and only
 * then copies. A mistake found before that point leaves the output untouched; a failure while
 * copying leaves the earlier jobs' files in place.
 */
#include "core/branding/extras.h"

#include <algorithm>

#include "os/fs.h"
#include "os/placement.h"
#include "os/glob.h"
#include "project/app_paths.h"
#include "project/layout.h"
#include "util/text.h"

namespace vk {

namespace {

constexpr char kSep = fs::path::preferred_separator;

// A "[" counts as well, so a file whose real name holds one is treated as a pattern.
bool hasWildcard(std::string_view s) { return s.find_first_of("*?[") != std::string_view::npos; }

// Configured paths use "/"; on disk they use the platform's separator.
std::string toNative(std::string s) {
  std::replace(s.begin(), s.end(), '/', kSep);
  return s;
}

// Joins as text, so an absolute-looking rel stays below base, then cleans.
std::string joinClean(const std::string& base, const std::string& rel) {
  // An empty rel, as from an entry with an empty "to", means the base itself.
  if (rel.empty()) return PathText(CleanPath(base));
  // For base "/out" and rel "/etc/x" the text "/out//etc/x" is cleaned to "/out/etc/x". Joining
  // them with the path operator would drop the base.
  return PathText(CleanPath(base + kSep + rel));
}

std::string sourcePath(const std::string& configured, const fs::path& projectDir) {
  return PathText(ProjectPath(projectDir, configured));
}

// Needs a path without a trailing separator: for "lib/" the file name would be empty.
std::string baseName(const std::string& cleanedPath) { return PathText(fs::path(cleanedPath).filename()); }

// The folder part of a native path as a cleaned text: "." when there is none.
std::string dirPart(const std::string& native) {
  // With "/" as separator, "lib/a.txt" gives "lib", "/a.txt" gives "/" and "a.txt" gives ".".
  const size_t pos = native.find_last_of(kSep);
  if (pos == std::string::npos) return ".";
  if (pos == 0) return std::string(1, kSep);
  return PathText(CleanPath(native.substr(0, pos)));
}

// The last path segment, ignoring trailing separators.
std::string lastSegment(std::string native) {
  while (native.size() > 1 && native.back() == kSep) native.pop_back();
  // "lib/data/" gives "data". A lone separator is returned as it is, since nothing would be left
  // after it.
  const size_t pos = native.find_last_of(kSep);
  return pos == std::string::npos || native.size() == 1 ? native : native.substr(pos + 1);
}

// Looks the configured source up; the messages name it as configured.
Result<FileInfo> statSource(const std::string& configured, const std::string& source) {
  auto info = Stat(source);
  if (info) return info;
  if (info.error().IsNotExist()) return Errf("extras: path {} does not exist", Quote(configured));
  return Wrapf("extras: stat " + Quote(configured), std::move(info).error());
}

// emplace leaves an existing entry alone, so it->second is still the first claimant and the
// message can name both. Paths are compared as text, so callers have to pass them cleaned.
Status claimPath(ExtrasClaimTable& claims, const std::string& path, const std::string& origin) {
  auto [it, inserted] = claims.emplace(path, origin);
  if (!inserted) return Errf("extras: destination {} is claimed by both {} and {}", Quote(path), it->second, origin);
  return {};
}

// "exists" when something is at path (links not followed), or the lookup's failure.
Result<bool> destinationExists(const std::string& path) {
  // Because links are not followed, a link whose target is gone still counts as existing and is
  // protected from being overwritten.
  auto info = Lstat(path);
  if (info) return true;
  if (info.error().IsNotExist()) return false;
  return Err(std::move(info).error());
}

// With allowOverwrite the lookup is skipped altogether. Without it, a lookup that fails for a
// reason other than absence stops the copy, since it cannot tell whether a file would be lost.
Status copyExtraFile(const ResolvedExtra& extra, bool allowOverwrite) {
  if (!allowOverwrite) {
    auto exists = destinationExists(extra.Destination);
    if (!exists) {
      return Wrapf(fmt::format("extras {}: checking destination {} before copying {}", extra.Origin,
                               Quote(extra.Destination), Quote(extra.Source)),
                   std::move(exists).error());
    }
    if (*exists) {
      return Errf("extras {}: {} would overwrite existing {}", extra.Origin, Quote(extra.Source),
                  Quote(extra.Destination));
    }
  }
  if (auto r = CopyFile(extra.Source, extra.Destination); !r) {
    return Wrapf(
        fmt::format("extras {}: copying {} to {}", extra.Origin, Quote(extra.Source), Quote(extra.Destination)),
        std::move(r).error());
  }
  return {};
}

}  // namespace

std::string destForFile(const std::string& fileName, const fs::path& resourcesDir) {
  return joinClean(PathText(resourcesDir), fileName);
}

// The folder "data" lands in "<resources>/data", while "data/" puts its files straight into
// "<resources>". The source should be cleaned already, because its last segment becomes the folder
// name.
ResolvedExtra resolveDirectoryToResources(const std::string& item, const fs::path& source, const fs::path& resourcesDir) {
  ResolvedExtra job;
  job.Source = PathText(source);
  // A trailing "/" merges the folder's contents into the resources folder.
  job.Destination = EndsWith(item, "/") ? PathText(CleanPath(resourcesDir))
                                        : joinClean(PathText(resourcesDir), baseName(job.Source));
  job.TreeCopy = true;
  job.Origin = Quote(item);
  return job;
}

// The pattern is the full source path, not the configured text. Each matching file becomes a job
// of its own directly in the resources folder, and all of them carry the same origin for messages.
Result<std::vector<ResolvedExtra>> resolveWildcard(const std::string& pattern, const std::string& origin,
                                                   const fs::path& resourcesDir) {
  auto matches = GlobPaths(pattern);
  if (!matches) return Wrapf("extras: glob " + Quote(pattern), std::move(matches).error());
  std::vector<ResolvedExtra> jobs;
  for (const std::string& match : *matches) {
    // Folders that match are left out, and so are matches that cannot be looked up, such as broken
    // links.
    if (auto info = Stat(match); !info || info->IsDir()) continue;
    ResolvedExtra job;
    job.Source = PathText(CleanPath(match));
    job.Destination = destForFile(baseName(job.Source), resourcesDir);
    job.Origin = origin;
    jobs.push_back(std::move(job));
  }
  // Tested after the filtering, so a pattern that matches nothing but folders is an error too.
  if (jobs.empty()) return Errf("extras: glob {} matched no files", Quote(pattern));
  return jobs;
}

// The wildcard rules are applied to the configured text and not to the joined source, so special
// characters in the project folder's own name do not turn a plain item into a pattern.
Result<std::vector<ResolvedExtra>> resolveStringExtra(const std::string& item, const fs::path& resourcesDir,
                                                      const fs::path& projectDir) {
  const std::string native = toNative(item);
  const std::string dir = dirPart(native);
  if (dir != "." && dir != std::string(1, kSep) && hasWildcard(dir)) {
    return Errf(
        "extras: wildcards are only supported in the file name, not in directory components: {} (use e.g. "
        "\"lib/*.dylib\" instead of \"lib/*/helper.dylib\")",
        Quote(item));
  }
  const std::string source = sourcePath(item, projectDir);
  // A pattern names no single file, so it has to branch off before statSource, which would report
  // it as missing.
  if (hasWildcard(lastSegment(native))) return resolveWildcard(source, Quote(item), resourcesDir);

  VK_ASSIGN_OR_RETURN(FileInfo info, statSource(item, source));
  if (info.IsDir()) return std::vector<ResolvedExtra>{resolveDirectoryToResources(item, source, resourcesDir)};
  ResolvedExtra job;
  job.Source = source;
  job.Destination = destForFile(baseName(source), resourcesDir);
  job.Origin = Quote(item);
  return std::vector<ResolvedExtra>{std::move(job)};
}

Result<std::vector<ResolvedExtra>> resolveStringExtras(const Platform& platform,
                                                       const std::vector<std::string>& strings, const fs::path& binDir,
                                                       const fs::path& projectDir, const App& app) {
  const fs::path resources = getAppResourcesPath(platform, binDir, app);
  std::vector<ResolvedExtra> jobs;
  for (const std::string& item : strings) {
    // Empty items are skipped; resolved, they would stand for no file name at all.
    if (item.empty()) continue;
    VK_ASSIGN_OR_RETURN(std::vector<ResolvedExtra> more, resolveStringExtra(item, resources, projectDir));
    std::move(more.begin(), more.end(), std::back_inserter(jobs));
  }
  return jobs;
}

// For a file, "to" is the complete target including the file name, so a copy can be renamed. For a
// folder, "to" is the parent, unless "from" ends in "/".
Result<ResolvedExtra> resolveEntryExtra(const ExtraEntry& entry, const fs::path& contentsDir,
                                        const fs::path& projectDir) {
  const std::string source = sourcePath(entry.From, projectDir);
  VK_ASSIGN_OR_RETURN(FileInfo info, statSource(entry.From, source));
  const bool isDir = info.IsDir();

  std::string target = joinClean(PathText(contentsDir), toNative(entry.To));
  // From "data" to "Resources" gives "Resources/data"; from "data/" the contents go into
  // "Resources" itself.
  if (isDir && !EndsWith(entry.From, "/")) target = joinClean(target, baseName(source));
  // Looks at "to" as configured, because target has been cleaned by now.
  if (!isDir && EndsWith(entry.To, "/")) {
    return Errf(
        "extras: \"from\" is a file ({}) but \"to\" is a directory path ({}); \"to\" must be a file path when "
        "\"from\" is a file",
        Quote(entry.From), Quote(entry.To));
  }

  ResolvedExtra job;
  job.Source = source;
  job.Destination = std::move(target);
  // An entry that does not set this counts as false.
  job.Sign = entry.Sign.value_or(false);
  job.TreeCopy = isDir;
  job.Origin = fmt::format("{{from: {}, to: {}}}", Quote(entry.From), Quote(entry.To));
  return job;
}

Result<std::vector<ResolvedExtra>> resolveEntryExtras(const Platform& platform, const std::vector<ExtraEntry>& entries,
                                                      const fs::path& binDir, const fs::path& projectDir,
                                                      const App& app) {
  const fs::path contents = getAppContentsPath(platform, binDir, app);
  std::vector<ResolvedExtra> jobs;
  for (const ExtraEntry& entry : entries) {
    VK_ASSIGN_OR_RETURN(ResolvedExtra job, resolveEntryExtra(entry, contents, projectDir));
    jobs.push_back(std::move(job));
  }
  return jobs;
}

// The two forms are not combined: as soon as there is one string, the entries are ignored.
Result<std::vector<ResolvedExtra>> resolveExtras(const Platform& platform, const std::vector<std::string>& strings,
                                                 const std::vector<ExtraEntry>& entries, const fs::path& binDir,
                                                 const fs::path& projectDir, const App& app) {
  if (!strings.empty()) return resolveStringExtras(platform, strings, binDir, projectDir, app);
  return resolveEntryExtras(platform, entries, binDir, projectDir, app);
}

// A folder claims each file inside it but not the folders. Two extras may therefore merge into one
// folder, and they collide only when both bring a file with the same relative path.
Status claimResolvedExtraDestinations(ExtrasClaimTable& claims, const ResolvedExtra& extra) {
  if (!extra.TreeCopy) return claimPath(claims, PathText(CleanPath(extra.Destination)), extra.Origin);
  return WalkTree(extra.Source, [&](const WalkEntry& e) -> Result<WalkStep> {
    if (e.Kind != FileKind::Directory) VK_TRY(claimPath(claims, joinClean(extra.Destination, e.Rel), extra.Origin));
    return WalkStep::Continue;
  });
}

// The table lives for one call, so this finds clashes among the given extras only. Files already
// on disk are checked when copying.
Status checkResolvedExtrasCollisions(const std::vector<ResolvedExtra>& extras) {
  ExtrasClaimTable claims;
  for (const ResolvedExtra& extra : extras) VK_TRY(claimResolvedExtraDestinations(claims, extra));
  return {};
}

// Without allowOverwrite the whole tree is walked before the first file is copied, so a refusal
// leaves nothing of this folder half copied.
Status copyExtraDirectoryTree(const ResolvedExtra& extra, bool allowOverwrite) {
  if (!allowOverwrite) {
    VK_TRY(WalkTree(extra.Source, [&](const WalkEntry& e) -> Result<WalkStep> {
      // A folder that exists already is no conflict, since trees may merge into it.
      if (e.Kind == FileKind::Directory) return WalkStep::Continue;
      const std::string existing = joinClean(extra.Destination, e.Rel);
      auto exists = destinationExists(existing);
      if (!exists) {
        return Wrapf(fmt::format("extras {}: checking destination {} before copying {}", extra.Origin,
                                 Quote(existing), Quote(extra.Source)),
                     std::move(exists).error());
      }
      if (*exists) {
        return Errf("extras {}: file {} from source {} would overwrite existing {}", extra.Origin, Quote(e.Rel),
                    Quote(extra.Source), Quote(existing));
      }
      return WalkStep::Continue;
    }));
  }
  // The job was resolved earlier, so the source is looked up again before anything is created at
  // the destination.
  VK_ASSIGN_OR_RETURN(FileInfo info, Stat(extra.Source));
  if (!info.IsDir()) return Errf("extras {}: expected directory, got file {}", extra.Origin, Quote(extra.Source));
  // Creates the destination even for an empty source folder.
  VK_TRY(MakeDirs(extra.Destination, 0755));
  return CopyDirectoryContents(extra.Source, extra.Destination);
}

// A single file cannot contain the output, so only tree copies are tested.
Status checkExtraSourcesOutsideOutput(const std::vector<ResolvedExtra>& extras, const fs::path& binDir) {
  for (const ResolvedExtra& extra : extras) {
    // Such a copy would copy its own output again and again, until the paths are too long.
    if (!extra.TreeCopy) continue;
    // Hit, for example, when the project folder itself is configured as an extra while the output
    // lies in build/bin below it.
    if (IsSameOrInside(binDir, extra.Source))
      return Errf("extras {}: source {} contains the output folder {}", extra.Origin, Quote(extra.Source),
                  Quote(PathText(CleanPath(binDir))));
    // Also catches a source inside the output folder whose destination lies below that same
    // source, which the test above lets through.
    if (IsSameOrInside(extra.Destination, extra.Source))
      return Errf("extras {}: source {} contains its destination {}", extra.Origin, Quote(extra.Source),
                  Quote(extra.Destination));
  }
  return {};
}

// The order matters: resolving and both checks cover all jobs before the first copy.
Status applyAppExtras(const Platform& platform, const std::vector<std::string>& strings,
                      const std::vector<ExtraEntry>& entries, const fs::path& binDir, const fs::path& projectDir,
                      const App& app, bool allowOverwrite) {
  VK_ASSIGN_OR_RETURN(std::vector<ResolvedExtra> jobs,
                      resolveExtras(platform, strings, entries, binDir, projectDir, app));
  // What `dev` copies here, it removes once the configuration no longer names it.
  PlacingScope placing;
  VK_TRY(checkExtraSourcesOutsideOutput(jobs, binDir));
  // Must come before the loop. With allowOverwrite the later of two extras would otherwise
  // silently replace the file of the earlier one.
  VK_TRY(checkResolvedExtrasCollisions(jobs));
  // The test for existing files happens job by job, so a refusal at the third job leaves the first
  // two copied.
  for (const ResolvedExtra& job : jobs) {
    if (job.TreeCopy) {
      VK_TRY(copyExtraDirectoryTree(job, allowOverwrite));
    } else {
      VK_TRY(copyExtraFile(job, allowOverwrite));
    }
  }
  return {};
}

}  // namespace vk
