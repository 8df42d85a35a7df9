/*
 * Implements code generation: Gen checks the project, tries the documentation download, runs the
 * generator scripts under a spinner and lists the output folders that exist. A failed download
 * does not stop it, but a failed script does, and then neither the completion line nor the list is
 * printed.
 */
#include "core/pipeline/gen.h"

#include <string_view>
#include <system_error>
#include <vector>

#include "util/console.h"
#include "project/layout.h"
#include "util/text.h"
#include "core/pipeline/compile.h"
#include "core/pipeline/docs.h"
#include "os/fs.h"
#include "os/runner.h"

namespace vk {

namespace {

constexpr std::string_view kGeneratedCodeDirs[] = {"src/main/gen", "src/native/gen", "src/renderer/gen"};

}  // namespace

Status generateCode(const fs::path& projectDir, const fs::path& cliDir, bool verbose) {
  std::vector<fs::path> scripts = {cliDir / "proto.js"};
  // native.js comes after proto.js, and the loop below returns at the first failure, so it does
  // not run when proto.js fails.
  if (hasNative(projectDir)) scripts.push_back(cliDir / "native.js");

  for (const fs::path& script : scripts) VK_TRY(RunProjectProgram("node", {PathText(script)}, projectDir, verbose));
  return {};
}

Status Gen(const RunContext& ctx) {
  const fs::path& projectDir = ctx.ProjectDir;
  if (!IsProjectDir(projectDir)) {
    return Err("no vorkantel.conf.json file found in the current working directory: " + PathText(projectDir));
  }

  DownloadDocsBestEffort(projectDir, ctx.SdkDir, ctx.Settings);
  VK_TRY(RunWithSpinner("Generating code", [&] { return generateCode(projectDir, ctx.CliDir, ctx.Verbose()); }));
  console::Status(Green("✓") + " Code generation completed successfully");

  std::vector<fs::path> locations;
  for (std::string_view rel : kGeneratedCodeDirs) {
    // The constants are written with "/"; make_preferred turns them into the platform's separators
    // for display.
    fs::path dir = projectDir / fs::path(rel).make_preferred();
    if (IsDirectory(dir)) locations.push_back(std::move(dir));
  }
  if (!locations.empty()) {
    NewLine();
    console::Status(Grey("    Generated code location:"));
    NewLine();
    for (const fs::path& dir : locations) {
      console::Status("      " + Green(PathText(dir)));
      NewLine();
    }
  }
  return {};
}

}  // namespace vk
