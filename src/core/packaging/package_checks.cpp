/*
 * Adds warnings to sources that are already collected, about packages that come from an unexpected
 * folder or whose package.json cannot be decoded. The workspace root is looked up once, and then
 * the packed packages are gone through, with one visit for each distinct folder. Problems become
 * warning texts, and no error is returned to the caller.
 */
#include "core/packaging/package_checks.h"

#include <set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/packaging/source_set.h"
#include "os/fs.h"

namespace vk {

namespace fs = std::filesystem;

namespace {

// Why dir's package.json is no JSON object, or empty when it is one.
std::string packageJsonProblem(const fs::path& file) {
  auto text = ReadFile(file);
  if (!text) return text.error().Message();
  // Without exceptions a syntax error comes back as a discarded value, which is tested before the
  // type so that bad JSON and a wrong top-level value get different messages.
  nlohmann::json doc = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded()) return "read " + PathText(file) + ": not valid JSON";
  if (!doc.is_object()) return "read " + PathText(file) + ": not a JSON object";
  return "";
}

bool declaresWorkspaces(const fs::path& dir) {
  auto text = ReadFile(dir / "package.json");
  if (!text) return false;
  nlohmann::json doc = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
  // A discarded document is not an object either, so bad JSON counts as declaring no workspaces.
  return doc.is_object() && doc.contains("workspaces");
}

}  // namespace

fs::path FindWorkspaceRoot(const fs::path& project) {
  const fs::path start = project.lexically_normal();
  // Starts at the parent, so the nearest enclosing folder wins.
  for (fs::path dir = start.parent_path(); !dir.empty(); dir = dir.parent_path()) {
    if (PathExists(dir / "pnpm-workspace.yaml") || declaresWorkspaces(dir)) return dir;
    // The filesystem root is its own parent, so the walk would never end without this; the root
    // itself has been looked at by now.
    if (dir.parent_path() == dir) break;
  }
  return {};
}

void WarnAboutPackedPackages(AppSources& app, const fs::path& project) {
  const fs::path root = FindWorkspaceRoot(project);
  std::set<fs::path> seen;
  for (const PackedPackage& pkg : app.Packages) {
    if (!seen.insert(pkg.Dir).second) continue;
    if (!IsSameOrInside(pkg.Dir, project) && (root.empty() || !IsSameOrInside(pkg.Dir, root)))
      app.Warnings.push_back(fmt::format("package \"{}\" is packed from {}, outside the project folder{}: install it "
                                         "in the project if the application needs it",
                                         pkg.Name, PathText(pkg.Dir), root.empty() ? "" : " and its workspace"));
    if (const std::string problem = packageJsonProblem(pkg.Dir / "package.json"); !problem.empty())
      app.Warnings.push_back(fmt::format("package \"{}\": {}: its dependencies cannot be walked, and those it "
                                         "needs are not packed unless something else brings them",
                                         pkg.Name, problem));
  }
}

}  // namespace vk
