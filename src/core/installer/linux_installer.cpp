/*
 * Makes the Linux deliverables from the built folder. PackLinux first checks what it needs, then
 * runs vpk for the AppImage, then works out one epoch and one layout that the .deb and the .rpm
 * share. The epoch dates both the changelog and the packages, so it has to be known before the
 * layout is built. A failing step returns its error at once, and the steps after it don't run.
 */
#include "core/installer/linux_installer.h"

#include <charconv>
#include <chrono>

#include "core/installer/deb_package.h"
#include "core/installer/linux_layout.h"
#include "core/installer/rpm_package.h"
#include "core/installer/velopack.h"
#include "os/fs.h"
#include "project/app_paths.h"
#include "project/layout.h"
#include "util/console.h"
#include "util/scope_guard.h"
#include "util/text.h"

namespace vk {

namespace {

Status packAppImage(const RunContext& ctx, const Platform& platform, const fs::path& binDir,
                    const fs::path& releasesDir, const App& app) {
  return RunWithSpinner("Generating auto-update packages and AppImage", [&]() -> Status {
    VK_TRY(InstallVelopackCliIfNeeded(platform, ctx.SdkBinDir, ctx.Settings, ctx.Command));
    // The arguments come before the folder is made, so a missing icon setting or icon file ends
    // the run without creating releasesDir.
    VK_ASSIGN_OR_RETURN(std::vector<std::string> args, linuxAppImageVpkArgs(releasesDir, binDir, ctx.ProjectDir, app));
    VK_TRY(MakeDirs(releasesDir, 0755));
    return RunVpk(platform, ctx.SdkBinDir, args, {}, ctx.Verbose());
  });
}

}  // namespace

Result<int64_t> LinuxPackageEpoch(const RunContext& ctx, const Platform& platform, const std::string& targetArch) {
  // A variable that is set but empty counts as unset and falls through to the build record.
  if (const char* sde = ctx.Env("SOURCE_DATE_EPOCH"); sde != nullptr && *sde != '\0') {
    const std::string_view text(sde);
    int64_t epoch = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), epoch);
    // from_chars stops at the first character that is no digit, so the end must be checked too:
    // "17e8" parses as 17 and stops at "e". Overflow shows up in ec, and a minus sign parses but
    // is refused here.
    if (ec != std::errc() || end != text.data() + text.size() || epoch < 0)
      return Errf("SOURCE_DATE_EPOCH {} is not a number of seconds since 1970", Quote(text));
    return epoch;
  }
  VK_ASSIGN_OR_RETURN(const FileInfo info, Stat(GetBuildRecordFile(platform, ctx.ProjectDir, targetArch)));
  // ModTime is in nanoseconds; the division drops the fraction of a second.
  return info.ModTime / 1'000'000'000;
}

std::string Rfc2822Date(int64_t epoch) {
  const std::chrono::sys_seconds t{std::chrono::seconds(epoch)};
  // Day and month names in English whatever the locale, as the format wants.
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // Splits the time into whole days and the rest. 1700000000 is 19675 days and 80000 seconds,
  // which is 14 Nov 2023, 22:13:20. floor rounds down even before 1970, so the time of day is
  // never negative.
  const auto days = std::chrono::floor<std::chrono::days>(t);
  const std::chrono::year_month_day ymd{days};
  const std::chrono::hh_mm_ss hms{t - days};
  const std::chrono::weekday wd{days};
  // c_encoding counts from Sunday as 0, which fixes the order of kDays; months count from 1, hence
  // the subtraction.
  return fmt::format("{}, {:02} {} {} {:02}:{:02}:{:02} +0000", kDays[wd.c_encoding()], unsigned(ymd.day()),
                     kMonths[unsigned(ymd.month()) - 1], int(ymd.year()), hms.hours().count(),
                     hms.minutes().count(), hms.seconds().count());
}

Result<std::vector<std::string>> linuxAppImageVpkArgs(const fs::path& releasesDir, const fs::path& binDir,
                                                      const fs::path& projectDir, const App& app) {
  const std::string& icon = app.Bundle->Linux->Icon;
  if (icon.empty())
    return Errf("app.bundle.Linux.icon must be set to make the AppImage (app.bundle.Linux.installer.appImage) in {}",
                kConfigFileName);
  VK_ASSIGN_OR_RETURN(const fs::path iconPath, LinuxIconFile(projectDir, icon));
  std::vector<std::string> args = {"pack",       "-o",          PathText(releasesDir), "--packId",   LinuxPackageName(app),
                                   "--packVersion", GetAppVersion(app), "--packDir", PathText(binDir), "--mainExe",
                                   app.Name,     "--packTitle", app.Name, "--icon", PathText(iconPath), "--delta",
                                   "BestSpeed",  "--verbose"};
  // Left out when there is no author, so that vpk is not given an option with an empty value.
  if (!app.Author.empty()) args.insert(args.end(), {"--packAuthors", app.Author});
  return args;
}

bool LinuxInstallerConfigured(const App& app) {
  const LinuxInstaller* in = LinuxInstallerRecord(app);
  // The record may be null, so it is tested before its fields; a record that asks for no package
  // counts as not configured.
  return in && (in->Deb || in->Rpm || in->AppImage);
}

Status PackLinux(const RunContext& ctx, const Platform& platform, const fs::path& binDir, const fs::path& releasesDir,
                 const fs::path& packDir, const std::string& targetArch, const App& app) {
  if (!LinuxInstallerConfigured(app)) {
    // Linux applications ship as the built folder.
    Println("Application location: " + Green(PathText(binDir)));
    Println("There is no installer to make on Linux: the application folder is what ships.");
    return {};
  }
  // Safe to dereference: LinuxInstallerConfigured has just returned true, which it can't do for a
  // null record.
  const LinuxInstaller& in = *LinuxInstallerRecord(app);
  // Everything that can stop the run is checked before the first package is made.
  std::optional<fs::path> rpmbuild;
  if (in.Rpm) {
    rpmbuild = FindOnPath(platform, "rpmbuild", ctx.Env);
    if (!rpmbuild) return Err(MissingRpmbuildError());
  }
  if (in.Deb && !CanWriteDeb())
    return Errf("this vorkantel was built without libarchive and cannot write the .deb that "
                "app.bundle.Linux.installer.deb asks for; use a build of the tool with libarchive");

  // The update packages first, as on the other hosts: a failed Velopack download leaves no package.
  if (in.AppImage) VK_TRY(packAppImage(ctx, platform, binDir, releasesDir, app));
  if (in.Deb || in.Rpm) {
    VK_ASSIGN_OR_RETURN(const int64_t epoch, LinuxPackageEpoch(ctx, platform, targetArch));
    // Built once for both formats, so the .deb and the .rpm install the same files with the same
    // modes and the same changelog date.
    VK_ASSIGN_OR_RETURN(const LinuxLayout layout, BuildLinuxLayout(binDir, ctx.ProjectDir, app, Rfc2822Date(epoch)));
    VK_TRY(MakeDirs(packDir, 0755));
    if (in.Deb) {
      VK_TRY(RunWithSpinner("Making Debian package", [&]() -> Status {
        VK_ASSIGN_OR_RETURN(const fs::path work, MakeTempDir("vorkantel-deb-"));
        // Set up right after the folder exists, so it is removed when the lambda returns, on
        // failure as well. A failed removal is ignored and does not fail the package.
        OnExit removeWork([&] { (void)RemoveDirectory(work); });
        return WriteDebPackage(layout, DebControlText(app, layout, targetArch), epoch, work,
                               packDir / DebFileName(app, targetArch));
      }));
    }
    if (in.Rpm) {
      VK_TRY(RunWithSpinner("Making RPM package", [&]() -> Status {
        VK_ASSIGN_OR_RETURN(const fs::path work, MakeTempDir("vorkantel-rpm-"));
        OnExit removeWork([&] { (void)RemoveDirectory(work); });
        // rpmbuild holds a value here, since the check at the top returned if in.Rpm was set and
        // the program was not found. If this step fails, a .deb made just before stays in packDir.
        VK_TRY(MakeRpmPackage(ctx, *rpmbuild, app, layout, epoch, targetArch, work, packDir));
        return {};
      }));
    }
  }
  Println("Application installer location: " + Green(PathText(packDir)));
  return {};
}

}  // namespace vk
