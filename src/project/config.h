// The project configuration "vorkantel.conf.json": model, loading and derived values.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "os/glob.h"
#include "project/platform.h"
#include "util/env_lookup.h"
#include "util/error.h"

namespace vk {

inline constexpr const char* kConfigFileName = "vorkantel.conf.json";

struct Version {
  std::string Major;
  std::string Minor;
  std::string Patch;
};

struct ExtraEntry {
  std::string From;
  std::string To;
  std::optional<bool> Sign;  // absent means false
};

// At most one of the two lists is filled: the text form or the object form.
struct BundleExtras {
  std::vector<std::string> Strings;
  std::vector<ExtraEntry> Entries;
  bool IsEmpty() const { return Strings.empty() && Entries.empty(); }
};

struct Exe {
  std::string PackageId;
  std::string InstallationFolderName;
  std::string Name;
  std::string DisplayName;
  std::string Icon;
  std::string InstallationGif;
  std::string Shortcuts;
  std::string DeltaStrategy;
};

struct WinInstaller {
  std::optional<vk::Exe> Exe;
};

struct Windows {
  std::string Icon;
  std::string SignCommand;  // environment-expandable
  std::optional<vk::WinInstaller> Installer;
  BundleExtras Extras;
};

struct Position {
  int64_t X = 0;
  int64_t Y = 0;
};

struct Size {
  int64_t Width = 0;
  int64_t Height = 0;
};

struct Icon {
  vk::Position Position;
  int64_t Size = 0;
};

struct Window {
  bool SkipPrettifying = false;
  std::optional<vk::Position> Position;
  std::string BackgroundImage;
  std::optional<vk::Size> Size;
  std::optional<vk::Icon> Icon;
  std::optional<vk::Position> AppDropLink;
  int64_t TextSize = 0;
};

struct Dmg {
  std::string Name;
  std::string DeltaStrategy;
  std::string VolumeName;
  std::string VolumeIcon;
  std::string Eula;
  std::optional<vk::Window> Window;
};

struct MacInstaller {
  std::optional<vk::Dmg> Dmg;
};

struct MacOS {
  std::string Icon;
  std::string BundleID;
  std::string TeamID;            // environment-expandable
  std::string CodesignIdentity;  // environment-expandable
  std::string CodesignEntitlements;
  std::string AppleID;   // environment-expandable
  std::string Password;  // environment-expandable
  std::optional<vk::MacInstaller> Installer;
  BundleExtras Extras;
};

// The Debian package's control fields; absent lists take the runtime's default libraries.
struct DebPackage {
  std::string Maintainer;  // "Name <mail>", required
  std::string Section;     // "misc" when empty
  std::string Priority;    // "optional" when empty
  std::optional<std::vector<std::string>> Depends;
  std::vector<std::string> Recommends;
};

struct RpmPackage {
  std::string License;  // required
  std::string Group;
  std::optional<std::vector<std::string>> Requires;
};

struct DesktopEntry {
  std::string Categories;      // "Utility;" when empty
  std::string Comment;         // app.description when empty
  std::string StartupWMClass;  // the executable's name when empty
};

// Which Linux packages pack makes: each present record, and the AppImage when asked for.
struct LinuxInstaller {
  std::string PackageName;  // derived from the application name when empty
  std::optional<DebPackage> Deb;
  std::optional<RpmPackage> Rpm;
  std::optional<DesktopEntry> Desktop;
  bool AppImage = false;
};

struct Linux {
  std::string Icon;
  BundleExtras Extras;
  std::optional<LinuxInstaller> Installer;
};

struct Bundle {
  std::optional<vk::Windows> Windows;
  std::optional<vk::MacOS> MacOS;
  std::optional<vk::Linux> Linux;
};

struct App {
  std::string Name;
  std::optional<vk::Version> Version;
  std::string Author;
  std::string Copyright;
  std::string Description;
  std::optional<vk::Bundle> Bundle;
  std::optional<bool> EncryptionEnabled;
  std::vector<std::string> Locales;
  std::vector<std::string> NodeModules;
  std::vector<std::string> Schemes;
  std::vector<std::string> Files;  // the application's own data files packed beside out/
  // Archive paths or patterns ("node_modules/foo/test/**") of package files that the default
  // leave-out rules would drop but the application needs.
  std::vector<std::string> KeepFiles;
};

struct Config {
  std::optional<vk::App> App;
};

// Receives each warning of a configuration that loaded: a key that is no setting, "app.locale is
// not a setting (did you mean app.locales?) in vorkantel.conf.json".
using ConfigWarnings = std::function<void(const std::string&)>;
// Prints "Warning: " and the warning on its own line.
void PrintConfigWarning(const std::string& warning);

// Reads, decodes and validates "vorkantel.conf.json" in projectDir (the name first, then the
// locales, npm names and extras). Read and decode failures are printed on standard output and
// returned; validation failures are returned. Keys that are no setting do not stop the load: each
// is handed to `warn` (which by default prints it).
Result<std::shared_ptr<App>> GetProjectConfig(const std::filesystem::path& projectDir,
                                              const ConfigWarnings& warn = PrintConfigWarning);

// The same, printing nothing: every failure is only returned (for reports of their own).
Result<std::shared_ptr<App>> ReadProjectConfig(const std::filesystem::path& projectDir, const ConfigWarnings& warn);

// Decodes a configuration document (the part of GetProjectConfig after reading the file, before
// the checks). A key that matches no setting of its record (top-level keys other than "app" and
// "$schema" included) adds a warning to *warnings when given, with the closest setting of the same
// record (letter case ignored, at most two edits or swaps away) as a suggestion.
Result<Config> DecodeConfig(std::string_view json, std::vector<std::string>* warnings = nullptr);

// The JSON Schema (draft 2020-12) of "vorkantel.conf.json", generated from the decoder's tables:
// exactly the keys it reads, their value types and meanings. Indented, with a final line end.
std::string ConfigSchemaText();

// The "version" of "package.json" in dir (empty when absent); errors are printed and returned.
Result<std::string> GetPackageJsonConfig(const std::filesystem::path& dir);

bool IsEncryptionEnabled(const App& app);
// Locales to keep; empty means all.
std::vector<std::string> GetLocales(const App& app);
// Extras of the platform's record; empty when the record is absent.
BundleExtras PlatformExtras(const App& app, const Platform& platform);
// "${NAME}" becomes the environment variable NAME's value (empty when unset); anything else is
// returned unchanged.
std::string GetValue(const std::string& value, const EnvLookup& env);
// The values of the set, non-empty variables that a "${NAME}" anywhere in text names.
std::vector<std::string> ValuesNamedIn(const std::string& text, const EnvLookup& env);

// The signing values of the configuration, with their "${NAME}" references resolved once, when a
// command loads the configuration. Every one of them is a secret; absent records leave them empty.
struct SigningValues {
  std::string SignCommand;                  // bundle.Windows.signCommand
  std::vector<std::string> SignCommandEnv;  // the variables' values that the sign command names
  std::string CodesignIdentity;             // bundle.MacOS
  std::string TeamID;
  std::string AppleID;
  std::string Password;
};
SigningValues ResolveSigningValues(const App& app, const EnvLookup& env);

// Validators; each returns the first error it finds.
// Which system's file-name rules a value meets: the host's, or always those of one platform.
enum class NameRules { Host, Posix, Windows };
// A configuration value used as one file or folder name: no separators ("/", "\\"), no control
// characters, not "." or "..", no blanks at either end; with Windows rules also none of <>:"|?*
// and no reserved device name. "<key> <quoted value> <why> in vorkantel.conf.json".
Status ValidateFileNameValue(std::string_view key, std::string_view value, NameRules rules);
// CON, PRN, AUX, NUL, COM1-9 or LPT1-9 in any case, alone or with an extension.
bool IsReservedDeviceName(std::string_view name);
// The installation folder's name, checked in order: the nine forbidden characters (the first of
// the set that occurs is reported), control characters, a trailing dot or space, and the reserved
// device names (CON, COM1, nul.txt...), each in the words of the pack step's own check.
Status validateInstallationFolderName(std::string_view name);
// The name becomes a file in the bin folder: the file-name rule of the host, and none of the
// runtime's own names there.
Status ValidateAppName(const App& app);
// Every other value that becomes a file or folder name (version parts, installer, package ID,
// bundle ID, disk image and volume names), each checked when set.
Status ValidateFileNames(const App& app);
// The disk image window's coordinates and sizes are within what a screen can show.
Status ValidateDmgWindow(const App& app);
Status ValidateLocales(const App& app);
Status ValidateNodeModules(const App& app);
// app.files: project-relative paths or patterns that stay inside the project and name none of what
// is packed already or never (out/, node_modules/, build/, package.json, vorkantel.conf.json).
Status ValidateAppFiles(const App& app);
// The app.keepFiles patterns compiled: "app.keepFiles[i] <quoted pattern> <why> in
// vorkantel.conf.json" for one that is empty, starts with "/", has a ".." segment or is malformed.
Result<std::vector<PathPattern>> CompileKeepFiles(const App& app);
Status ValidateKeepFiles(const App& app);
Status ValidateBundleExtras(const BundleExtras& extras, const std::string& label);
Status ValidateMacOsBundleConfig(const std::optional<Bundle>& bundle);
Status ValidateWinBundleConfig(const std::optional<Bundle>& bundle);
// macOS disk image settings.
Status validateConfig(const App& app);
// The Linux installer record, when present: the package name (given or derived), the required
// maintainer and licence, one-line control values, dependency lists, desktop categories and the
// URL schemes the desktop entry names.
Status ValidateLinuxInstaller(const App& app);
// The Linux installer record, or null without one.
const LinuxInstaller* LinuxInstallerRecord(const App& app);
// `packageName`, or the application name in lower case with every run of characters outside
// a-z, 0-9, "+", "." and "-" made one "-", trimmed of "-".
std::string LinuxPackageName(const App& app);

}  // namespace vk
