// What a packed package holds that no application needs (documentation, tests and examples,
// declarations, source maps, build leftovers, other platforms' prebuilds), left out of the
// archive by default, and the configured patterns that bring such files back.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "os/glob.h"
#include "project/platform.h"
#include "util/error.h"

namespace vk {

struct AppSources;

// Why a file of a package is left out; the names are those packed.json and the verbose list show.
enum class LeftOutClass {
  EditorAndVcs,       // "editor-and-vcs": .git, .svn, .idea, .github, .DS_Store, *.orig, *.swp
  BinLinks,           // "bin-links": node_modules/.bin
  TestsAndExamples,   // "tests-and-examples": test, tests, __tests__, example, examples at the root
  OtherPlatforms,     // "other-platforms": prebuilds/<platform>-<arch>/, bin/<platform>-<arch>/
  Documentation,      // "documentation": README*, CHANGELOG*, HISTORY*, *.md, *.markdown at the root
  LocksAndLogs,       // "locks-and-logs": package-lock.json, yarn.lock, npm-debug.log
  Declarations,       // "declarations": *.d.ts, *.d.mts, *.d.cts
  SourceMaps,         // "source-maps": x.map beside x (JavaScript or a declaration)
  TypeScriptSources,  // "typescript-sources": x.ts, x.mts, x.cts beside x.js, x.mjs or x.cjs
  NativeBuild,        // "native-build": *.o, *.obj, *.a outside lib/, *.mk, *.pdb, binding.gyp, C++ beside an add-on
};

std::string_view LeftOutClassName(LeftOutClass c);

// The system and processor the application runs on, in Node's words (process.platform and
// process.arch): "linux", "darwin", "win32"; "x64", "arm64".
struct NodeTarget {
  std::string Platform;
  std::string Arch;
};

// The platform with the build's architecture ("amd64", "arm64", "386", "arm"; empty is "amd64").
NodeTarget NodeTargetFor(const Platform& platform, std::string_view arch);

// For the files of one package (paths below its folder, "/"-separated), the class of each file
// that is left out, or none for a file that ships. Files named LICENSE*, LICENCE* or NOTICE* (in
// any case) always ship. Prebuilds of other targets are left out only when the folder holding
// them also has the target's own.
std::vector<std::optional<LeftOutClass>> ClassifyPackageFiles(const std::vector<std::string>& files,
                                                              const NodeTarget& target);

// The patterns of app.keepFiles (CompileKeepFiles), matched against archive paths.
class KeepFiles {
 public:
  KeepFiles() = default;
  explicit KeepFiles(std::vector<PathPattern> patterns) : patterns_(std::move(patterns)) {}
  bool Keeps(std::string_view archivePath) const;

 private:
  std::vector<PathPattern> patterns_;
};

// Leaves the files that ClassifyPackageFiles picks, and that keep does not bring back, out of
// every packed package of app: they leave its source set and native files, each package's Size
// loses their bytes, and LeftOutSize and LeftOut record them. Files outside the packages (out/,
// the fixed paths) are never touched. workingDir is the folder the source paths are relative to.
void LeaveOutPackageFiles(AppSources& app, const std::filesystem::path& workingDir, const NodeTarget& target,
                          const KeepFiles& keep);

}  // namespace vk
