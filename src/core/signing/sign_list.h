// The sign list: which files and bundles of a built application need a signature, in an order
// that signs inner code before the code that holds it.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/signing/sign_tool.h"
#include "project/config.h"
#include "project/platform.h"
#include "util/error.h"

namespace vk {

namespace fs = std::filesystem;

// One extra file or folder copied into the application, as the signing run needs it.
struct ExtraToSign {
  std::string Destination;  // absolute: the copied file, or the folder that received a tree
  bool Sign = false;
  bool TreeCopy = false;
};

// Resolves the configured extras against the build output directory (the branding step's rules).
using ExtrasResolver = std::function<Result<std::vector<ExtraToSign>>(
    const std::vector<std::string>& strings, const std::vector<ExtraEntry>& entries, const fs::path& binDir)>;

// The text after the last "." of name; empty without one.
std::string getFileExtension(std::string_view name);
// ".exe", ".dll" or ".node" after the last "." of the last path element, in any letter case.
bool isWindowsSignableBinary(std::string_view path);
// A folder name ending in ".app", ".framework", ".appex", ".xpc" or ".bundle" (case-sensitive).
bool isMacOSCodeBundleDir(std::string_view name);
// True when the file starts with one of the six Mach-O magics; a shorter file is not Mach-O.
// "inspect Mach-O <path>: ..." when it cannot be opened, "read Mach-O magic <path>: ..." when the
// read fails.
Result<bool> isMachOFile(const fs::path& path);
// The number of separators in the cleaned path.
size_t pathDepth(const fs::path& path);

// The base list of the host: Windows the top-level "exe" and "dll" files, macOS the framework's
// libraries and helpers, its version folder and the application bundle, last.
Result<std::vector<std::string>> getFilesToSign(const Platform& platform, const fs::path& binDir,
                                                const std::string& appName);
Result<std::vector<std::string>> getFilesToSignMac(const fs::path& binDir, const std::string& appName);
// The folder's own entries, in name order, whose extension is one of exts; a folder qualifies only
// with an extension.
Result<std::vector<std::string>> getFilesFromDirectoryRoot(const fs::path& dir, const std::vector<std::string>& exts);

// Native binaries below the resources' "app/node_modules", deepest first; none without the folder.
Result<std::vector<std::string>> collectBundledNodeModulesSignPaths(const Platform& platform, const fs::path& binDir,
                                                                    const App& app);
// Mach-O files, then code bundle folders, each deepest first; links are skipped.
Result<std::vector<std::string>> collectSignPathsFromTreeMac(const fs::path& root);
// Windows signable files, deepest first; links are skipped.
Result<std::vector<std::string>> collectSignPathsFromTreeWin(const fs::path& root);
// The platform's collection of a tree: macOS's, else Windows'.
Result<std::vector<std::string>> collectSignPathsFromTree(const Platform& platform, const fs::path& root);

// The paths that do not verify, in their order; each is logged with its reason in verbose mode.
std::vector<std::string> omitAlreadySignedPaths(const SignTool& tool, const std::vector<std::string>& paths);
// Adds the new paths after the list (on macOS before its last entry, the application bundle).
std::vector<std::string> insertSignPathsBeforeAppBundle(const Platform& platform, const std::vector<std::string>& list,
                                                        const std::vector<std::string>& paths);
// Adds the paths of the extras marked for signing, keeping a macOS application bundle last.
Result<std::vector<std::string>> insertExtrasIntoSignList(const Platform& platform,
                                                          const std::vector<std::string>& list,
                                                          const BundleExtras& extras, const fs::path& binDir,
                                                          const ExtrasResolver& resolveExtras);
Result<std::vector<std::string>> appendExtrasToSign(const Platform& platform, const std::vector<std::string>& list,
                                                    const BundleExtras& extras,
                                                    const fs::path& binDir, const ExtrasResolver& resolveExtras);
// Nothing unless marked for signing; a copied file itself; a copied tree's collection.
Result<std::vector<std::string>> collectSignPathsFromSignedExtra(const Platform& platform, const ExtraToSign& extra);

}  // namespace vk
