// Warnings about packed packages that the build cannot vouch for: ones found outside the project
// (a node_modules above it, which any local user may create in a shared folder), and ones whose
// package.json cannot be read, so that what they need is not walked.
#pragma once

#include <filesystem>

namespace vk {

struct AppSources;

// The workspace root the project at `project` belongs to: the nearest folder above it holding a
// pnpm-workspace.yaml, or a package.json with "workspaces". Empty when there is none.
std::filesystem::path FindWorkspaceRoot(const std::filesystem::path& project);

// Adds to app.Warnings, once per package folder: a packed package whose real folder lies outside
// the project and outside its workspace root, naming that folder; a packed package whose
// package.json cannot be read or decoded, naming the file and saying its dependencies are not
// walked.
void WarnAboutPackedPackages(AppSources& app, const std::filesystem::path& project);

}  // namespace vk
