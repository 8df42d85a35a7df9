// The project configuration "vorkantel.conf.json": model, loading and derived values.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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

struct Linux {
  std::string Icon;
  BundleExtras Extras;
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
};

struct Config {
  std::optional<vk::App> App;
};

// Reads, decodes and validates "vorkantel.conf.json" in projectDir (the name first, then the
// locales, npm names and extras). Read and decode failures are printed on standard output and
// returned; validation failures are returned.
Result<std::shared_ptr<App>> GetProjectConfig(const std::filesystem::path& projectDir);

// Decodes a configuration document (the part of GetProjectConfig after reading the file, before
// the checks). Exposed for tests.
Result<Config> DecodeConfig(std::string_view json);

// The "version" of "package.json" in dir (empty when absent); errors are printed and returned.
Result<std::string> GetPackageJsonConfig(const std::filesystem::path& dir);

bool IsEncryptionEnabled(const App& app);
// Locales to keep; empty means all.
std::vector<std::string> GetLocales(const App& app);
// Extras of the host platform's record; empty when the record is absent.
BundleExtras PlatformExtras(const App& app);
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
Status ValidateBundleExtras(const BundleExtras& extras, const std::string& label);
Status ValidateMacOsBundleConfig(const std::optional<Bundle>& bundle);
Status ValidateWinBundleConfig(const std::optional<Bundle>& bundle);
// macOS disk image settings.
Status validateConfig(const App& app);

}  // namespace vk
