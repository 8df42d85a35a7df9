#include "core/pipeline/compile.h"

#include <algorithm>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "util/console.h"
#include "os/fs.h"
#include "os/host.h"
#include "project/fingerprint_file.h"
#include "project/layout.h"
#include "project/platform.h"
#include "util/path.h"
#include "util/sha256.h"
#include "util/text.h"
#include "os/runner.h"

namespace vk {

namespace {

constexpr std::string_view kMissing = "<missing>";
constexpr std::string_view kMissingNativeCmake = "<missing-native-cmake>";

fs::path nativeBuildDir(const fs::path& projectDir) { return projectDir / "build" / "cmake-build-release"; }

// Feeds a listed file's content; one that vanished since it was listed feeds "<missing>". A
// failed read leaves part of the file fed, but then the whole digest is dropped with the error.
Status hashListedFile(Sha256& digest, const fs::path& file) {
  auto st = HashFile(digest, file);
  if (!st && st.error().IsNotExist()) {
    digest.Update(kMissing);
    return {};
  }
  return st;
}

// The content of every regular file of a tree (depth first, each folder's entries in byte order
// of their names), or of the root itself when it is a regular file. A root that is a link is
// followed, so a linked source folder is hashed by its content; links and other special files
// below it contribute nothing.
Status hashTree(Sha256& digest, const fs::path& root) {
  return WalkTree(root, [&digest](const WalkEntry& e) -> Result<WalkStep> {
    if (e.Kind == FileKind::Regular) VK_TRY(hashListedFile(digest, e.Path));
    return WalkStep::Continue;
  });
}

// What to do about a program that could not be started at all.
std::string notStarted(const std::string& program, const fs::path& projectDir) {
  const fs::path path(program);
  const std::string name = path.stem().string();
  if (path.has_parent_path()) return fmt::format("{} was not found at {}: run npm install", name, ShownPath(path, projectDir));
  if (name == "node") return "node was not found on the PATH: install Node.js, then run the command again";
  return fmt::format("{} was not found on the PATH", name);
}

}  // namespace

Status RunProjectProgram(const std::string& program, const std::vector<std::string>& args, const fs::path& projectDir,
                         bool verbose) {
  // A script of the SDK that is missing would make node print a stack trace of its own.
  if (program == "node" && !args.empty() && fs::path(args[0]).is_absolute() && !PathExists(args[0]))
    return Errf("{} was not found at {}: run npm install", fs::path(args[0]).filename().string(),
                ShownPath(args[0], projectDir));
  ExecOutcome outcome = Exec(program, args, {.WorkingDir = PathText(projectDir), .Echo = verbose});
  if (outcome.Exit) return {};
  if (outcome.Exit.error().IsNotExist() && Trim(outcome.Output).empty()) return Err(notStarted(program, projectDir));
  return Err(OutputError(outcome));
}

bool hasRenderer(const fs::path& projectDir) { return DirNotEmpty(projectDir / "src" / "renderer"); }

bool hasNative(const fs::path& projectDir) { return DirNotEmpty(projectDir / "src" / "native"); }

fs::path nativeCacheFilePath(const Platform& platform, const fs::path& projectDir) {
  // The native module is built for the tool's own machine, whatever the build's target is.
  return nativeBuildDir(projectDir) / ".cache" / (".vorkantel-native-" + GetPlatformAndArch(platform, HostArch()));
}

fs::path nativeLibraryPath(const Platform& platform, const fs::path& projectDir) {
  return nativeBuildDir(projectDir) / platform.NativeLibrary;
}

Result<std::string> computeNativeFingerprint(const fs::path& projectDir) {
  Sha256 digest;

  if (auto st = hashTree(digest, projectDir / "src" / "native"); !st) return Wrapf("hashing src/native", st.error());

  if (auto st = HashFile(digest, projectDir / "CMakeLists.txt"); !st) {
    if (!st.error().IsNotExist()) return Err(st.error());
    digest.Update(kMissing);
  }

  const fs::path cmakeDir = projectDir / "node_modules" / "@vorkantel" / "native" / "cmake";
  if (auto info = Stat(cmakeDir); !info && info.error().IsNotExist()) {
    digest.Update(kMissingNativeCmake);
  } else if (!info) {
    return Wrapf("stat @vorkantel/native/cmake", std::move(info).error());
  } else if (auto st = hashTree(digest, cmakeDir); !st) {
    return Wrapf("hashing @vorkantel/native/cmake", st.error());
  }

  return digest.HexDigest();
}

Result<bool> shouldRebuildNative(const Platform& platform, const fs::path& projectDir) {
  if (!PathExists(nativeLibraryPath(platform, projectDir))) return true;
  VK_ASSIGN_OR_RETURN(std::string fingerprint, computeNativeFingerprint(projectDir));
  VK_ASSIGN_OR_RETURN(std::optional<std::string> cached,
                      ReadFingerprintFile(nativeCacheFilePath(platform, projectDir)));
  return !cached || *cached != fingerprint;
}

Status writeNativeCacheFile(const Platform& platform, const fs::path& projectDir) {
  VK_ASSIGN_OR_RETURN(std::string fingerprint, computeNativeFingerprint(projectDir));
  return WriteFingerprintFile(nativeCacheFilePath(platform, projectDir), fingerprint);
}

Status runBuildPipeline(const Platform& platform, const fs::path& projectDir, const fs::path& cliDir,
                        bool isProduction, bool verbose) {
  struct Step {
    std::string program;
    std::vector<std::string> args;
  };
  // The vite launcher is named by path; an absolute one does not depend on how P was given.
  const fs::path project = AbsolutePath(projectDir);

  std::vector<Step> steps;
  steps.push_back({"node", {PathText(cliDir / "proto.js")}});

  bool buildNative = false;
  if (hasNative(project)) {
    if (isProduction) {
      buildNative = true;
    } else {
      VK_ASSIGN_OR_RETURN(buildNative, shouldRebuildNative(platform, project));
      if (!buildNative) Log("Reuse native module: no source changes detected");
    }
    if (buildNative) steps.push_back({"node", {PathText(cliDir / "native.js")}});
  }

  // A workspace member finds vite where npm put its launcher: in the nearest node_modules/.bin
  // going up, like npm scripts do.
  fs::path viteLauncher = project / "node_modules" / ".bin" / "vite";
  for (fs::path dir = project; !PathExists(viteLauncher) && dir.has_parent_path() && dir.parent_path() != dir;) {
    dir = dir.parent_path();
    if (PathExists(dir / "node_modules" / ".bin" / "vite")) viteLauncher = dir / "node_modules" / ".bin" / "vite";
  }
  const std::string vite = PathText(viteLauncher);
  steps.push_back({vite, {"build", "--mode", "main"}});
  if (isProduction && hasRenderer(project)) steps.push_back({vite, {"build", "--mode", "renderer"}});

  for (const Step& step : steps) VK_TRY(RunProjectProgram(step.program, step.args, project, verbose));

  // Recorded only now, so that a failed build never passes for an up-to-date native module.
  if (buildNative) VK_TRY(writeNativeCacheFile(platform, project));
  return {};
}

Status copyNativeLibraries(const Platform& platform, const fs::path& outDir, const fs::path& projectDir,
                           const App& app) {
  Log("Copying native library...");
  if (!PathExists(nativeBuildDir(projectDir))) return {};

  const fs::path source = nativeLibraryPath(platform, projectDir);
  const fs::path destination = outDir / platform.NativeLibraryDir(app.Name) / platform.NativeLibrary;
  Log("Copying library from " + PathText(source) + " to " + PathText(destination) + "...");
  if (PathExists(source)) return CopyFile(source, destination);
  Log("Copying native library... [FAIL]");
  return {};
}

}  // namespace vk
