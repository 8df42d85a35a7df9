// What a Linux package installs, one list for the .deb and the .rpm: the built folder under
// /opt/<package>, the launcher link, the desktop entry, the icons, the copyright and changelog,
// and the lintian overrides.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "os/fs.h"
#include "project/config.h"
#include "util/error.h"

namespace vk {

namespace fs = std::filesystem;

// One file, folder or link of a package.
struct LayoutEntry {
  std::string Path;  // inside the package, without a leading "/": "opt/app/App"
  FileKind Kind = FileKind::Regular;
  unsigned Mode = 0644;   // permission bits; only the sandbox helper keeps a set-uid bit
  fs::path Source;        // a regular file's bytes on disk; empty when Content holds them
  std::string Content;    // a regular file written by the tool
  std::string LinkTarget; // a link's target text
  uint64_t Size = 0;      // a regular file's size
};

struct LinuxLayout {
  std::string PackageName;
  // Sorted by path, every folder before what it holds, the folders above every path included.
  std::vector<LayoutEntry> Entries;
  // The paths the package owns (folders with everything below them): what an RPM lists.
  std::vector<std::string> Owned;
  uint64_t InstalledKiB = 0;  // the files' sizes rounded up to KiB, plus one for every other entry
};

// The runtime's sandbox helper, which needs its set-uid bit to start the sandbox.
inline constexpr const char* kChromeSandbox = "chrome-sandbox";

// The layout of the application in binDir (the build output) for the configuration's Linux
// installer record. Icons: icons/<size>x<size>.png beside the configured Linux icon go to the
// hicolor sizes; without them the icon itself goes to the hicolor folder of its size (a PNG of a
// hicolor size, an SVG to "scalable") or else to /usr/share/pixmaps. A configured icon that is
// missing fails with its "stat" error. changelogDate is the changelog entry's date (RFC 2822).
Result<LinuxLayout> BuildLinuxLayout(const fs::path& binDir, const fs::path& projectDir, const App& app,
                                     const std::string& changelogDate);

// The configured Linux icon (app.bundle.Linux.icon, not empty) on disk; its "stat" error, naming
// the setting, when it is missing.
Result<fs::path> LinuxIconFile(const fs::path& projectDir, const std::string& configured);

// The first line of app.description without control characters, else "The <name> desktop
// application": the one-line summary of both packages.
std::string LinuxSummary(const App& app);

// text compressed as gzip (best compression) with no name or time in its header, so the same
// text gives the same bytes.
Result<std::string> GzipText(std::string_view text);

}  // namespace vk
