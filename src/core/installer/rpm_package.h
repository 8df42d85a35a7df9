// The RPM package: a recipe file (rpmbuild's input) written by the tool and `rpmbuild -bb`, an outside program, run on
// a copy of the layout in a temporary folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/installer/linux_layout.h"
#include "project/config.h"
#include "project/run_context.h"
#include "util/error.h"

namespace vk {

// A value for a one-line tag of the recipe: every "%" doubled (no macro is expanded), line breaks and other
// control characters made blanks (no new tag or section can start).
std::string EscapeRpmTag(std::string_view value);
// A text for the %description section: "%" doubled, other control characters than line breaks
// made blanks, and a blank before a line that starts with "%", which would otherwise be read as a
// section header.
std::string EscapeRpmText(std::string_view text);
// A path for the %install section's shell: in single quotes (no shell expansion) with "%" doubled.
std::string RpmShellPath(const fs::path& path);

// "x86_64" for amd64, "aarch64" for arm64.
std::string RpmArchitecture(const std::string& targetArch);

// The recipe file that packs the folder stagedRoot as it is: AutoReqProv off (the configured or
// default requirements are the only ones), the files with their modes and root as owner.
std::string RpmRecipeText(const App& app, const LinuxLayout& layout, const fs::path& stagedRoot);

// The rpmbuild arguments for the recipe in topDir: the folders, the fixed build host, no stripping or
// build-id links, times from SOURCE_DATE_EPOCH.
std::vector<std::string> RpmbuildArgs(const fs::path& topDir, const fs::path& recipe, const std::string& targetArch);

// The message for a configured .rpm without rpmbuild on the machine.
Error MissingRpmbuildError();

// Copies the layout below workDir/root, writes the recipe file, runs rpmbuild (found at rpmbuild) with
// SOURCE_DATE_EPOCH=epoch and moves the package into outDir; returns its path.
Result<fs::path> MakeRpmPackage(const RunContext& ctx, const fs::path& rpmbuild, const App& app,
                                const LinuxLayout& layout, int64_t epoch, const std::string& targetArch,
                                const fs::path& workDir, const fs::path& outDir);

}  // namespace vk
