/*
 * Turns a Linux layout into an .rpm by staging it as a real folder tree, writing a recipe that
 * copies this tree, and running rpmbuild on the recipe. MakeRpmPackage drives the steps in that
 * order, since the recipe names the staged folder and rpmbuild reads both. The escaping helpers
 * keep configured text from being read as macros, tags or shell syntax. The architecture name and
 * the release number "1" appear in the recipe or arguments and again in the expected file name, so
 * they have to change together.
 */
#include "core/installer/rpm_package.h"

#include "core/installer/linux_dependencies.h"
#include "project/platform.h"
#include "os/runner.h"
#include "project/app_paths.h"
#include "util/text.h"

namespace vk {

namespace {

// Writes the layout as files, folders and links below root, with their modes.
Status stageLayout(const LinuxLayout& layout, const fs::path& root) {
  VK_TRY(MakeDirs(root, 0755));
  for (const LayoutEntry& e : layout.Entries) {
    const fs::path path = root / e.Path;
    switch (e.Kind) {
      case FileKind::Directory:
        VK_TRY(MakeDirs(path, 0755));
        // The recipe's %defattr keeps modes as they are on disk, so the mode set on the staged
        // entry is the one that ends up in the package.
        VK_TRY(SetMode(path, e.Mode));
        break;
      case FileKind::Symlink: VK_TRY(Symlink(e.LinkTarget, path)); break;
      case FileKind::Regular:
        // An empty Source means the file's bytes are in Content, so an entry with neither becomes
        // an empty file.
        if (e.Source.empty()) {
          VK_TRY(WriteFile(path, e.Content));
        } else {
          VK_TRY(CopyFile(e.Source, path));
        }
        VK_TRY(SetMode(path, e.Mode));
        break;
      case FileKind::Other: return Errf("{}: not a file, folder or link", e.Path);
    }
  }
  return {};
}

// rpmbuild expands macros in --define values too.
std::string defineValue(const fs::path& path) { return ReplaceAll(PathText(path), "%", "%%"); }

}  // namespace

std::string EscapeRpmTag(std::string_view value) {
  // Controls are blanked before the trim, so a trailing line break goes too: "50% off\n" becomes
  // "50%% off".
  return std::string(Trim(ReplaceAll(BlankControls(value), "%", "%%")));
}

std::string EscapeRpmText(std::string_view text) {
  std::string out;
  // The split comes before the blanking, which would otherwise turn the line breaks into blanks as
  // well. For example "%pre\nx" becomes " %%pre\nx\n".
  for (std::string_view line : Split(text, '\n')) {
    // rpmbuild reads a line that starts with "%" as a section header even when it is "%%".
    if (line.starts_with('%')) out += ' ';
    out += ReplaceAll(BlankControls(line), "%", "%%") + "\n";
  }
  return out;
}

std::string RpmShellPath(const fs::path& path) {
  // A single quote can't be escaped inside single quotes, so each one closes the string, adds an
  // escaped quote and opens it again: /a/it's 5% becomes '/a/it'\''s 5%%'. rpmbuild turns "%%"
  // back into "%" before the shell sees it.
  return "'" + ReplaceAll(ReplaceAll(PathText(path), "'", "'\\''"), "%", "%%") + "'";
}

std::string RpmArchitecture(const std::string& targetArch) {
  if (targetArch == "amd64" || targetArch == "x64" || targetArch.empty()) return "x86_64";
  if (targetArch == "arm64") return "aarch64";
  // Other names pass through unchanged, so a name rpm already uses stays as it is.
  return targetArch;
}

std::string RpmRecipeText(const App& app, const LinuxLayout& layout, const fs::path& stagedRoot) {
  // The caller must have made sure that the whole chain down to the Rpm record is set; nothing
  // here checks it.
  const RpmPackage& rpm = *app.Bundle->Linux->Installer->Rpm;
  std::string s;
  // The name and version are checked to hold no "%" or blank; the requirements as well.
  s += "Name: " + layout.PackageName + "\n";
  s += "Version: " + GetAppVersion(app) + "\n";
  s += "Release: 1\n";
  s += "Summary: " + EscapeRpmTag(LinuxSummary(app)) + "\n";
  s += "License: " + EscapeRpmTag(rpm.License) + "\n";
  if (!Trim(rpm.Group).empty()) s += "Group: " + EscapeRpmTag(rpm.Group) + "\n";
  if (!Trim(app.Author).empty()) s += "Vendor: " + EscapeRpmTag(app.Author) + "\n";
  s += "AutoReqProv: no\n";
  // The defaults apply only when Requires is unset; a configured empty list gives no Requires
  // lines at all.
  for (const std::string& r : rpm.Requires.value_or(DefaultRpmRequires())) s += "Requires: " + r + "\n";
  s += "\n%description\n";
  s += EscapeRpmText(app.Description.empty() ? app.Name : app.Description);
  s += "\n%install\n";
  // "/." copies the folder's contents, hidden files included, and -a keeps modes and links. The
  // "%" of %{buildroot} stays single because rpmbuild must expand this one.
  s += "cp -a " + RpmShellPath(stagedRoot) + "/. \"%{buildroot}/\"\n";
  s += "\n%files\n%defattr(-,root,root,-)\n";
  // Owned paths are made of the package name and fixed folders only.
  for (const std::string& owned : layout.Owned) s += "/" + owned + "\n";
  return s;
}

std::vector<std::string> RpmbuildArgs(const fs::path& topDir, const fs::path& recipe, const std::string& targetArch) {
  // Each --define takes macro name and body as one argument. An empty body, %{nil}, switches a
  // step off, and clamping lowers only file times later than the epoch.
  return {"-bb",
          "--target",
          RpmArchitecture(targetArch),
          "--define",
          "_topdir " + defineValue(topDir),
          "--define",
          "_tmppath " + defineValue(topDir / "tmp"),
          "--define",
          "_buildhost vorkantel",
          "--define",
          "use_source_date_epoch_as_buildtime 1",
          "--define",
          "clamp_mtime_to_source_date_epoch 1",
          "--define",
          "__os_install_post %{nil}",
          "--define",
          "debug_package %{nil}",
          "--define",
          "_build_id_links none",
          PathText(recipe)};
}

Error MissingRpmbuildError() {
  return Error(fmt::format(
      "rpmbuild was not found on PATH, and app.bundle.Linux.installer.rpm asks for an .rpm: install it (the package "
      "\"rpm\" on Debian and Ubuntu, \"rpm-build\" on Fedora) or remove the rpm record from {}",
      kConfigFileName));
}

Result<fs::path> MakeRpmPackage(const RunContext& ctx, const fs::path& rpmbuild, const App& app,
                                const LinuxLayout& layout, int64_t epoch, const std::string& targetArch,
                                const fs::path& workDir, const fs::path& outDir) {
  const fs::path root = workDir / "root";
  const fs::path top = workDir / "rpmbuild";
  VK_TRY(stageLayout(layout, root));
  for (const char* dir : {"BUILD", "BUILDROOT", "RPMS", "SOURCES", "SRPMS", "tmp"}) VK_TRY(MakeDirs(top / dir));
  const fs::path recipe = top / (layout.PackageName + ".recipe");
  VK_TRY(WriteFile(recipe, RpmRecipeText(app, layout, root)));

  ExecOutcome run = Exec(PathText(rpmbuild), RpmbuildArgs(top, recipe, targetArch),
                         {.WorkingDir = PathText(workDir),
                          .Environment = {fmt::format("SOURCE_DATE_EPOCH={}", epoch)},
                          .Echo = ctx.Verbose()});
  if (!run.Exit) return Wrapf(fmt::format("rpmbuild failed: {}", Trim(run.Output)), run.Exit.error());

  const std::string file =
      fmt::format("{}-{}-1.{}.rpm", layout.PackageName, GetAppVersion(app), RpmArchitecture(targetArch));
  // For package "acme", version 2.1.0 and target "arm64" this is
  // RPMS/aarch64/acme-2.1.0-1.aarch64.rpm.
  const fs::path made = top / "RPMS" / RpmArchitecture(targetArch) / file;
  // Fails here if rpmbuild succeeded but wrote the package under another name.
  VK_TRY(Stat(made));
  // The temporary folder may be on another file system: copied beside the final name, then renamed.
  VK_TRY(MakeDirs(outDir, 0755));
  // The rename stays within one folder, so the final name never shows a partly copied package.
  const fs::path part = outDir / ("." + file + ".part");
  VK_TRY(CopyFile(made, part));
  if (Status moved = Rename(part, outDir / file); !moved) {
    (void)RemoveFile(part);
    return Err(moved.error());
  }
  return outDir / file;
}

}  // namespace vk
