/*
 * Makes the textual parts of a Debian package: its file name and its control file, both from the
 * app's configuration and the prepared layout. Both take the architecture from debArchitecture, so
 * the name and the control field agree.
 */
#include "core/installer/deb_package.h"

#include "core/installer/linux_dependencies.h"
#include "project/app_paths.h"
#include "util/text.h"

namespace vk {

namespace {

std::string debArchitecture(const std::string& targetArch) {
  // An empty architecture counts as amd64; other words, such as arm64, pass through unchanged.
  if (targetArch == "amd64" || targetArch == "x64" || targetArch.empty()) return "amd64";
  return targetArch;
}

// The lines after the synopsis, each a continuation line (" text"; " ." for an empty one).
std::string extendedDescription(const App& app) {
  std::vector<std::string> lines = Split(app.Description, '\n');
  // The first line is already the synopsis. "Tool\n\nDraws maps.\n" therefore ends up as the
  // single line " Draws maps.".
  if (!lines.empty()) lines.erase(lines.begin());
  while (!lines.empty() && Trim(lines.back()).empty()) lines.pop_back();
  while (!lines.empty() && Trim(lines.front()).empty()) lines.erase(lines.begin());
  if (lines.empty()) lines.push_back(app.Name + " is a desktop application.");
  std::string out;
  for (const std::string& line : lines) {
    // A line break or another control character would start a field.
    const std::string text = BlankControls(line);
    out += Trim(text).empty() ? " .\n" : " " + text + "\n";
  }
  return out;
}

}  // namespace

std::string DebFileName(const App& app, const std::string& targetArch) {
  return fmt::format("{}_{}_{}.deb", LinuxPackageName(app), GetAppVersion(app), debArchitecture(targetArch));
}

std::string DebControlText(const App& app, const LinuxLayout& layout, const std::string& targetArch) {
  // The caller must have checked that the whole chain down to Deb is set; nothing here tests it.
  const DebPackage& deb = *app.Bundle->Linux->Installer->Deb;
  std::string text;
  text += "Package: " + layout.PackageName + "\n";
  text += "Version: " + GetAppVersion(app) + "\n";
  text += "Architecture: " + debArchitecture(targetArch) + "\n";
  text += "Maintainer: " + deb.Maintainer + "\n";
  text += fmt::format("Installed-Size: {}\n", layout.InstalledKiB);
  // An unset list takes the defaults, while a list configured as empty leaves the Depends field
  // out.
  const std::vector<std::string> depends = deb.Depends.value_or(DefaultDebDepends());
  if (!depends.empty()) text += "Depends: " + Join(depends, ", ") + "\n";
  if (!deb.Recommends.empty()) text += "Recommends: " + Join(deb.Recommends, ", ") + "\n";
  text += "Section: " + (deb.Section.empty() ? std::string("misc") : deb.Section) + "\n";
  text += "Priority: " + (deb.Priority.empty() ? std::string("optional") : deb.Priority) + "\n";
  text += "Description: " + LinuxSummary(app) + "\n";
  // Has to follow the Description line directly, since continuation lines belong to the field
  // before them.
  text += extendedDescription(app);
  return text;
}

}  // namespace vk
