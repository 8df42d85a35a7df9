// Checks of configuration values; each names the offending entry.
#include <algorithm>
#include <cctype>
#include <string_view>
#include <vector>

#include <re2/re2.h>

#include "project/app_paths.h"
#include "project/config.h"
#include "project/config_patterns.h"
#include "project/sdk_package.h"
#include "os/host.h"
#include "util/text.h"

namespace vk {

namespace {

// The whole text has to match, not a part of it. The view is passed with its length, so it need
// not end in a NUL.
bool fullMatch(std::string_view text, const re2::RE2& re) {
  return re2::RE2::FullMatch(re2::StringPiece(text.data(), text.size()), re);
}

}  // namespace

// Letters, then at most one subtag of letters or digits: "en", "sr-Latn" and "es-419" pass,
// "zh-Hant-TW" fails on its second hyphen. The pattern is compiled on first use and kept.
bool IsLocaleToken(std::string_view text) {
  static const re2::RE2 re("^[a-zA-Z]+(-[a-zA-Z0-9]+)?$");
  return fullMatch(text, re);
}

// One name, or a scope and one name, in lower case. Each part starts with a letter or digit, so
// "..", ".bin" and "foo/bar" fail while "@scope/pkg" passes.
bool IsNpmPackageName(std::string_view text) {
  static const re2::RE2 re("^(@[a-z0-9][a-z0-9_.-]*/)?[a-z0-9][a-z0-9_.-]*$");
  return fullMatch(text, re);
}

namespace {

// Any one of these characters makes a path a pattern for the checks of extras below.
constexpr std::string_view kWildcards = "*?[";
constexpr std::string_view kWindowsForbiddenNameChars = "<>:\"|?*";

// On a POSIX host a backslash is an ordinary file name character, so "a\b" is one segment there
// and two on Windows.
bool isSeparator(char c) { return c == '/' || (IsWindows && c == '\\'); }

// Everything before the last separator; empty when there is none.
std::string_view dirPart(std::string_view path) {
  for (size_t i = path.size(); i > 0; --i) {
    if (isSeparator(path[i - 1])) return path.substr(0, i - 1);
  }
  return {};
}

bool hasWildcard(std::string_view s) { return s.find_first_of(kWildcards) != std::string_view::npos; }

// Absolute by the host platform's rules, for a path already in the platform's separators.
bool isAbsolute(std::string_view p) {
  if (IsWindows) {
    auto sep = [](char c) { return c == '\\' || c == '/'; };
    // The cast to unsigned char is needed because isalpha is undefined for negative values, which
    // bytes of UTF-8 text can have. "C:\data" counts as a drive path.
    bool drive = p.size() >= 3 && std::isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':' && sep(p[2]);
    // Two leading separators mark a network path such as "\\server\share".
    bool network = p.size() >= 2 && sep(p[0]) && sep(p[1]);
    return drive || network;
  }
  return !p.empty() && p[0] == '/';
}

Status validateBundleExtraSourcePath(const std::string& path, const std::string& label) {
  if (path.empty()) return Errf("{}: source path must not be empty in {}", label, kConfigFileName);
  if (hasWildcard(dirPart(path)))
    return Errf("{}: wildcards are only allowed in the final path segment in {}", label, kConfigFileName);
  return {};
}

// The object form of an extra, one source to one destination, hence stricter than the string form:
// no wildcard is accepted anywhere in "from".
Status validateExtraEntry(const ExtraEntry& e, const std::string& label) {
  if (e.From.empty()) return Errf("{}: \"from\" must not be empty in {}", label, kConfigFileName);
  if (e.To.empty()) return Errf("{}: \"to\" must not be empty in {}", label, kConfigFileName);
  // Converted only for the tests; the messages quote e.To as the user wrote it.
  const std::string to = IsWindows ? ReplaceAll(e.To, "/", "\\") : e.To;
  if (isAbsolute(to))
    return Errf("{}: \"to\" must be a relative path, got {} in {}", label, Quote(e.To), kConfigFileName);
  if (to.find("..") != std::string::npos)
    return Errf("{}: \"to\" must not contain \"..\" segments, got {} in {}", label, Quote(e.To), kConfigFileName);
  if (hasWildcard(dirPart(e.From)))
    return Errf("{}: wildcards are not allowed in the \"from\" path in {}", label, kConfigFileName);
  if (hasWildcard(e.From))
    return Errf("{}: wildcards are not allowed in object-form extras in {}", label, kConfigFileName);
  return {};
}

}  // namespace

// Compares without regard to case. A device name counts bare or followed by a dot and more text,
// so "CON" and "com1.log" are reserved, while "console" and "com10" are not, since what follows
// the device name does not begin with a dot.
bool IsReservedDeviceName(std::string_view name) {
  // Holds 22 names: the four words plus com1 to com9 and lpt1 to lpt9. They must be lower case,
  // because only the name under test is lowered before the comparison.
  static const std::vector<std::string> devices = [] {
    std::vector<std::string> list = {"con", "prn", "aux", "nul"};
    for (char d = '1'; d <= '9'; ++d) {
      list.push_back(std::string("com") + d);
      list.push_back(std::string("lpt") + d);
    }
    return list;
  }();
  for (const std::string& device : devices) {
    // The length test comes first so that a name shorter than the device is skipped at once.
    if (name.size() < device.size() || ToLower(name.substr(0, device.size())) != device) continue;
    const std::string_view rest = name.substr(device.size());
    if (rest.empty() || (rest.size() > 1 && rest[0] == '.')) return true;
  }
  return false;
}

// Checks one value that will become a file name and stops at the first broken rule.
// NameRules::Windows adds the Windows rules on every host, Host adds them only when the tool runs
// on Windows, and Posix leaves them out. An empty value breaks no rule here, so a caller that
// needs one has to test for it.
Status ValidateFileNameValue(std::string_view key, std::string_view value, NameRules rules) {
  auto fail = [&](std::string_view why) { return Errf("{} {} {} in {}", key, Quote(value), why, kConfigFileName); };
  // Both separators are refused under every rule set, since a value with one would name a folder
  // as well as a file.
  if (value.find_first_of("/\\") != std::string_view::npos) return fail("must not contain \"/\" or \"\\\"");
  if (std::any_of(value.begin(), value.end(), IsControl)) return fail("must not contain control characters");
  // These two name the current and the parent folder, so no file can take them.
  if (value == "." || value == "..") return fail("is not a file name");
  // The value is refused rather than trimmed, because other code reads the same configuration and
  // would still see the blanks.
  if (Trim(value) != value) return fail("must not start or end with blanks");
  // For example "a:b" fails here under Windows rules on a Linux host, but passes under Posix rules
  // on a Windows host.
  if (rules == NameRules::Windows || (rules == NameRules::Host && IsWindows)) {
    if (value.find_first_of(kWindowsForbiddenNameChars) != std::string_view::npos)
      return fail(fmt::format("must not contain any of {} on Windows", kWindowsForbiddenNameChars));
    if (IsReservedDeviceName(value)) return fail("is a reserved Windows device name");
  }
  return {};
}

constexpr std::string_view kFolderNameKey = "'bundle.Windows.installer.exe.installationFolderName'";
// The order shows in messages: the list is printed as it stands, and it decides which bad
// character is reported first.
constexpr std::string_view kForbiddenFolderChars = "\\/:*?\"<>|";

// Unlike ValidateFileNameValue, names the exact character that is wrong. An empty name passes, and
// ValidateFileNames does not call it for one.
Status validateInstallationFolderName(std::string_view name) {
  // Goes through the forbidden characters, not the name: "a<b:c" is reported for ":", which stands
  // earlier in the list, although "<" comes first in the name.
  for (char c : kForbiddenFolderChars) {
    if (name.find(c) == std::string_view::npos) continue;
    return Errf("{} contains the character {} which is not allowed in a Windows folder name (forbidden characters: {}) in {}",
                kFolderNameKey, QuoteChar(static_cast<unsigned char>(c)), kForbiddenFolderChars, kConfigFileName);
  }
  for (char c : name) {
    // Without the cast, bytes above 127 would be negative where char is signed, and accented
    // letters would be taken for control characters. A tab is reported as 0x09.
    if (static_cast<unsigned char>(c) >= 32) continue;
    return Errf("{} contains a control character (0x{:02X}) which is not allowed in a Windows folder name in {}",
                kFolderNameKey, static_cast<unsigned>(static_cast<unsigned char>(c)), kConfigFileName);
  }
  // The emptiness test guards back(), which is undefined on an empty view. Windows drops a dot or
  // space at the end of a folder name, so the folder made would not have the configured name;
  // "Demo.App" passes.
  if (!name.empty() && (name.back() == '.' || name.back() == ' '))
    return Errf("{} must not end with a dot or space in {}", kFolderNameKey, kConfigFileName);
  if (IsReservedDeviceName(name))
    return Errf("{} value {} is a reserved Windows device name and cannot be used as a folder name in {}", kFolderNameKey,
                Quote(name), kConfigFileName);
  return {};
}

// The executable may share its folder with the runtime's files, so besides being a valid file name
// it must not equal one of theirs.
Status ValidateAppName(const App& app) {
  VK_TRY(ValidateFileNameValue("app.name", app.Name, NameRules::Host));
  // Both sides are lowered, so "Resources" collides with "resources" even on a host whose file
  // system tells them apart.
  const std::string lower = ToLower(app.Name);
  for (const std::string& taken : runtimeBinNames()) {
    if (lower == ToLower(taken))
      return Errf("app.name {} is taken by the runtime's own files in the bin folder in {}", Quote(app.Name),
                  kConfigFileName);
  }
  return {};
}

// Goes through the values that end up in file or folder names. VK_TRY returns at the first
// failure, so a user with two bad names hears of the second after mending the first.
Status ValidateFileNames(const App& app) {
  auto check = [](std::string_view key, const std::string& value, NameRules rules) -> Status {
    if (value.empty()) return {};  // unset: the default comes from the application name
    return ValidateFileNameValue(key, value, rules);
  };
  // The version is part of the installer and disk image names.
  if (app.Version) {
    // A separator in one part would reach the file name: a minor version of "2/3" is refused for
    // its "/".
    VK_TRY(check("app.version.major", app.Version->Major, NameRules::Host));
    VK_TRY(check("app.version.minor", app.Version->Minor, NameRules::Host));
    VK_TRY(check("app.version.patch", app.Version->Patch, NameRules::Host));
  }
  if (!app.Bundle) return {};
  // Each platform's names are files on that platform, whatever the host that checks them.
  if (const auto& win = app.Bundle->Windows; win && win->Installer && win->Installer->Exe) {
    // The condition above has tested every optional on the way, which is what allows this
    // dereference.
    const Exe& exe = *win->Installer->Exe;
    VK_TRY(check("app.bundle.Windows.installer.exe.name", exe.Name, NameRules::Windows));
    VK_TRY(check("app.bundle.Windows.installer.exe.packageId", exe.PackageId, NameRules::Windows));
    // Refused when the configuration loads, in the same words as where the installer is made.
    if (!exe.InstallationFolderName.empty()) VK_TRY(validateInstallationFolderName(exe.InstallationFolderName));
    // Adds rules the check above does not have: " Demo" ends well and holds no forbidden
    // character, so it gets past the first check and is refused here for its leading blank.
    VK_TRY(check("app.bundle.Windows.installer.exe.installationFolderName", exe.InstallationFolderName,
                 NameRules::Windows));
  }
  if (const auto& mac = app.Bundle->MacOS) {
    // Posix rules hold even when a Windows host checks the file, because these names are used on a
    // Mac.
    VK_TRY(check("app.bundle.macOS.bundleID", mac->BundleID, NameRules::Posix));
    if (mac->Installer && mac->Installer->Dmg) {
      VK_TRY(check("app.bundle.macOS.installer.dmg.name", mac->Installer->Dmg->Name, NameRules::Posix));
      // The volume is mounted under a folder of this name.
      VK_TRY(check("app.bundle.macOS.installer.dmg.volumeName", mac->Installer->Dmg->VolumeName, NameRules::Posix));
    }
  }
  return {};
}

// Limits the numbers that describe the disk image window. A configuration without such a window
// passes, and each level is tested before the next is read.
Status ValidateDmgWindow(const App& app) {
  if (!app.Bundle || !app.Bundle->MacOS || !app.Bundle->MacOS->Installer || !app.Bundle->MacOS->Installer->Dmg ||
      !app.Bundle->MacOS->Installer->Dmg->Window)
    return {};
  const Window& w = *app.Bundle->MacOS->Installer->Dmg->Window;
  // Joined with the key to name the full entry, as in
  // "app.bundle.macOS.installer.dmg.window.size.width".
  const std::string base = "app.bundle.macOS.installer.dmg.window.";
  // Both limits belong to the range: with 16384 as the highest, 16384 passes and 16385 fails.
  auto within = [&](std::string_view key, int64_t value, int64_t low, int64_t high) -> Status {
    if (value >= low && value <= high) return {};
    return Errf("{}{} {} must be between {} and {} in {}", base, key, value, low, high, kConfigFileName);
  };
  // Screen coordinates may be negative (a display left of the main one); sizes may not.
  constexpr int64_t kMaxPixels = 16384;
  if (w.Position) {
    VK_TRY(within("position.x", w.Position->X, -kMaxPixels, kMaxPixels));
    VK_TRY(within("position.y", w.Position->Y, -kMaxPixels, kMaxPixels));
  }
  if (w.Size) {
    VK_TRY(within("size.width", w.Size->Width, 0, kMaxPixels));
    VK_TRY(within("size.height", w.Size->Height, 0, kMaxPixels));
  }
  // The icon's position is not optional in itself, so it is checked whenever an icon is given.
  if (w.Icon) {
    VK_TRY(within("icon.position.x", w.Icon->Position.X, -kMaxPixels, kMaxPixels));
    VK_TRY(within("icon.position.y", w.Icon->Position.Y, -kMaxPixels, kMaxPixels));
    VK_TRY(within("icon.size", w.Icon->Size, 0, 512));  // Finder's largest icon
  }
  if (w.AppDropLink) {
    VK_TRY(within("appDropLink.x", w.AppDropLink->X, -kMaxPixels, kMaxPixels));
    VK_TRY(within("appDropLink.y", w.AppDropLink->Y, -kMaxPixels, kMaxPixels));
  }
  // The text size is a plain number, so it is checked for every window, and its result is the
  // result of the whole check.
  return within("textSize", w.TextSize, 0, 128);
}

// An empty list passes. Messages count entries from 0, so the second locale is app.locales[1].
Status ValidateLocales(const App& app) {
  for (size_t i = 0; i < app.Locales.size(); ++i) {
    const std::string& locale = app.Locales[i];
    // Only the test uses the trimmed text: " en-US " passes, but the configuration keeps its
    // blanks, as this function changes nothing.
    std::string_view trimmed = Trim(locale);
    if (trimmed.empty()) return Errf("app.locales[{}] cannot be empty in {}", i, kConfigFileName);
    // "all" is matched in any case. It would also pass as a plain run of letters, so the explicit
    // test states the special word.
    if (ToLower(trimmed) == "all" || IsLocaleToken(trimmed)) continue;
    // Quotes the entry as written, with control characters escaped so that they cannot disturb the
    // terminal.
    return Errf("app.locales[{}] invalid locale '{}' (examples: en, en-US, sr-Latn, es-419, or 'all') in {}", i,
                EscapeControls(locale), kConfigFileName);
  }
  return {};
}

// Entries name whole packages: "@scope/pkg" passes, while a path into a package such as "foo/lib"
// fails because only a scope may stand before a slash.
Status ValidateNodeModules(const App& app) {
  for (size_t i = 0; i < app.NodeModules.size(); ++i) {
    const std::string& name = app.NodeModules[i];
    if (!IsNpmPackageName(name))
      return Errf("app.nodeModules[{}] {} is not a valid npm package name in {}", i, Quote(name), kConfigFileName);
  }
  return {};
}

// Runs from the general to the particular: empty, outside the project, the whole project, a
// malformed pattern, then places with packing rules of their own. The later steps rely on the
// earlier ones, as the last reads the first segment and needs one to exist.
Status ValidateAppFiles(const App& app) {
  for (size_t i = 0; i < app.Files.size(); ++i) {
    const std::string& entry = app.Files[i];
    const std::string label = fmt::format("app.files[{}]", i);
    if (entry.empty()) return Errf("{}: the path must not be empty in {}", label, kConfigFileName);
    // With "/" as the only separator, the segments can be split the same way on both kinds of
    // host.
    const std::string path = IsWindows ? ReplaceAll(entry, "\\", "/") : entry;
    // The second test catches "\data" on Windows, which becomes "/data" here and is not absolute
    // by drive or network. Calling front() is allowed because an empty entry has already been
    // refused.
    if (isAbsolute(IsWindows ? ReplaceAll(entry, "/", "\\") : entry) || path.front() == '/')
      return Errf("{}: must be a path inside the project, got {} in {}", label, Quote(entry), kConfigFileName);
    std::vector<std::string> segments;
    // Drops empty and "." segments, so "./data//img/" leaves "data" and "img".
    for (const std::string& s : Split(path, '/')) {
      // Compares whole segments, so a name such as "a..b" is accepted.
      if (s == "..") return Errf("{}: must not contain \"..\" segments, got {} in {}", label, Quote(entry), kConfigFileName);
      if (!s.empty() && s != ".") segments.push_back(s);
    }
    // Reached by entries such as "." or "./", which have nothing left after the split.
    if (segments.empty())
      return Errf("{}: names the whole project, got {} in {}: name its data files or folders", label, Quote(entry),
                  kConfigFileName);
    // Compiled only to learn whether it is valid; the result is dropped when the block ends.
    if (auto pattern = PathPattern::Compile(entry); !pattern)
      return Errf("{}: {} is not a valid pattern: {} in {}", label, Quote(entry), pattern.error().Message(),
                  kConfigFileName);
    const std::string& first = segments.front();
    // The three folders are refused at any depth, so "build/icons/a.png" fails. The two files are
    // refused only at the top: "data/package.json" has two segments and passes.
    if (first == "out" || first == "node_modules" || first == "build" ||
        (segments.size() == 1 && (first == "package.json" || first == kConfigFileName)))
      return Errf("{}: {} is packed already or never: app.files names the application's own data files, in {}", label,
                  Quote(entry), kConfigFileName);
  }
  return {};
}

// Turns the entries into patterns in the order they are written. One bad entry fails the whole
// call, so a caller never gets part of the list; an empty list gives an empty result.
Result<std::vector<PathPattern>> CompileKeepFiles(const App& app) {
  std::vector<PathPattern> patterns;
  for (size_t i = 0; i < app.KeepFiles.size(); ++i) {
    const std::string& p = app.KeepFiles[i];
    // Refers to this turn's index and entry, so the message names the right one.
    auto bad = [&](std::string_view why) {
      return Errf("app.keepFiles[{}] {} {} in {}", i, Quote(p), why, kConfigFileName);
    };
    if (p.empty()) return bad("cannot be empty");
    // Both leading separators are refused on every host, because these are paths inside an archive
    // and not on the host's disk.
    if (p.front() == '/' || p.front() == '\\')
      return bad("must be a path inside the archive, such as \"node_modules/foo/test/**\"");
    // Looks at whole segments: "a/../b" fails, "a..b/c" does not.
    for (const std::string& seg : Split(p, '/'))
      if (seg == "..") return bad("must not leave the archive with \"..\"");
    // Comes after the path tests, so a path that leaves the archive is reported as such and not as
    // a pattern error.
    auto compiled = PathPattern::Compile(p);
    if (!compiled) return bad("is not a valid pattern: " + compiled.error().Message());
    patterns.push_back(std::move(*compiled));
  }
  return patterns;
}

// Compiles and discards the patterns, so the check accepts exactly what CompileKeepFiles can later
// deliver.
Status ValidateKeepFiles(const App& app) {
  VK_TRY(CompileKeepFiles(app));
  return {};
}

Status ValidateBundleExtras(const BundleExtras& extras, const std::string& label) {
  for (size_t i = 0; i < extras.Strings.size(); ++i)
    VK_TRY(validateBundleExtraSourcePath(extras.Strings[i], fmt::format("{}.extras[{}]", label, i)));
  for (size_t i = 0; i < extras.Entries.size(); ++i)
    VK_TRY(validateExtraEntry(extras.Entries[i], fmt::format("{}.extras[{}]", label, i)));
  return {};
}

// Reports the outermost property that is missing, so the user adds 'bundle' before being asked for
// 'bundle.macOS'. Afterwards both optionals may be dereferenced.
Status ValidateMacOsBundleConfig(const std::optional<Bundle>& bundle) {
  if (!bundle) return Errf("No 'bundle' property in {}", kConfigFileName);
  if (!bundle->MacOS) return Errf("No 'bundle.macOS' property in {}", kConfigFileName);
  return {};
}

// The Windows counterpart, which gives a caller the same right to read bundle->Windows after
// success.
Status ValidateWinBundleConfig(const std::optional<Bundle>& bundle) {
  if (!bundle) return Errf("No 'bundle' property in {}", kConfigFileName);
  if (!bundle->Windows) return Errf("No 'bundle.Windows' property in {}", kConfigFileName);
  return {};
}

// Requires the whole chain down to the disk image section and checks no values in it. The macOS
// check has to come first, because the next line dereferences both optionals.
Status validateConfig(const App& app) {
  VK_TRY(ValidateMacOsBundleConfig(app.Bundle));
  const MacOS& mac = *app.Bundle->MacOS;
  if (!mac.Installer) return Errf("no 'macOS.installer' property in {}", kConfigFileName);
  if (!mac.Installer->Dmg) return Errf("no 'macOS.installer.dmg' property in {}", kConfigFileName);
  return {};
}

namespace {

// The prefix of the messages below; the helpers add a dot and the key, as in
// "app.bundle.Linux.installer.deb.depends[0]".
constexpr std::string_view kLinuxInstallerKey = "app.bundle.Linux.installer";

// A value that goes into one line of a package's metadata: no line breaks or other control
// characters (they would start a new field), no blanks at either end.
Status oneLine(std::string_view key, std::string_view value) {
  // An empty value has no characters to object to and passes, which an unset rpm.group relies on.
  if (std::any_of(value.begin(), value.end(), IsControl))
    return Errf("{}.{} {} must be one line without control characters in {}", kLinuxInstallerKey, key, Quote(value),
                kConfigFileName);
  return {};
}

// One Debian relation with alternatives ("libasound2 | libasound2t64", "libc6 (>= 2.17)"), or one
// RPM requirement ("alsa-lib", "glibc >= 2.17").
Status relations(std::string_view key, const std::vector<std::string>& list, bool debian) {
  // Blanks are allowed at both ends because splitting at "|" leaves them on the alternatives.
  // Strict comparisons are doubled as Debian writes them: "libc6 (<< 3)" passes, "libc6 (< 3)"
  // fails.
  static const re2::RE2 debRelation(
      R"(^ *[a-z0-9][a-z0-9+.-]+(:[a-z0-9-]+)?( *\((<<|<=|=|>=|>>) *[0-9A-Za-z.+~:-]+\))? *$)");
  // Exactly one blank stands on each side of the operator: "glibc >= 2.17" passes, "glibc>=2.17"
  // fails, because a name may hold neither ">" nor "=".
  static const re2::RE2 rpmRequirement(
      R"(^[A-Za-z0-9_][A-Za-z0-9_.+()/:-]*( (<|<=|=|>=|>) [A-Za-z0-9_.+~^:-]+)?$)");
  for (size_t i = 0; i < list.size(); ++i) {
    // An empty entry is wrong from the start, and the steps below can only turn valid to false,
    // never back.
    bool valid = !list[i].empty();
    if (debian) {
      // Every alternative has to pass: "libasound2 | " fails, since the part after the bar holds
      // no name.
      for (std::string_view alt : Split(list[i], '|')) valid = valid && fullMatch(alt, debRelation);
    } else {
      valid = valid && fullMatch(list[i], rpmRequirement);
    }
    if (!valid)
      return Errf("{}.{}[{}] {} is not {} in {}", kLinuxInstallerKey, key, i, Quote(list[i]),
                  debian ? "a Debian dependency (\"name\", \"name (>= version)\", alternatives joined by \"|\")"
                         : "an RPM requirement (\"name\" or \"name >= version\")",
                  kConfigFileName);
  }
  return {};
}

}  // namespace

// Returns null when any level of the configuration is absent. The pointer leads into app, so it
// must not be used after app is gone or its bundle is replaced.
const LinuxInstaller* LinuxInstallerRecord(const App& app) {
  if (!app.Bundle || !app.Bundle->Linux || !app.Bundle->Linux->Installer) return nullptr;
  return &*app.Bundle->Linux->Installer;
}

// A package name given in the configuration is returned unchanged; otherwise one is derived from
// the application name. "My App (2)" becomes "my-app-2": the blank and the bracket after "app"
// give one "-" together, and the "-" from the closing bracket is cut off at the end. The result
// may be empty, so ValidateLinuxInstaller checks it in either case.
std::string LinuxPackageName(const App& app) {
  if (const LinuxInstaller* in = LinuxInstallerRecord(app); in && !in->PackageName.empty()) return in->PackageName;
  std::string name;
  for (char c : ToLower(app.Name)) {
    const bool kept = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '.' || c == '-';
    if (kept) {
      name += c;
    } else if (!name.empty() && name.back() != '-') {
      // Reached only when the name has begun and does not already end in "-", so a run of other
      // characters leaves a single one. Hyphens in the application name itself are kept as they
      // are.
      name += '-';
    }
  }
  while (!name.empty() && name.back() == '-') name.pop_back();
  while (!name.empty() && name.front() == '-') name.erase(0, 1);
  return name;
}

// Checks what the .deb and .rpm metadata and the desktop entry will contain. Without a Linux
// installer section nothing is checked, not even the URL schemes, which are read from the
// application itself.
Status ValidateLinuxInstaller(const App& app) {
  const LinuxInstaller* record = LinuxInstallerRecord(app);
  if (!record) return {};
  const LinuxInstaller& in = *record;
  // What both Debian and RPM accept as a package name; it also names folders and files.
  static const re2::RE2 packageName("^[a-z0-9][a-z0-9+.-]+$");
  // Derived and given names pass the same test: an application called "X" gives "x", which is one
  // character too short.
  const std::string name = LinuxPackageName(app);
  if (!fullMatch(name, packageName)) {
    // Tells a user who never set packageName where the rejected value came from.
    const std::string given = in.PackageName.empty() ? fmt::format(" (derived from app.name {})", Quote(app.Name)) : "";
    return Errf("{}.packageName {}{} is not a valid Debian and RPM package name: at least two characters of a-z, "
                "0-9, \"+\", \".\" and \"-\", starting with a letter or digit in {}",
                kLinuxInstallerKey, Quote(name), given, kConfigFileName);
  }
  // Needed only when a package is asked for. "1.2.3" and "1.2.3~beta" pass, "1.2.3-beta" does not.
  if (in.Deb || in.Rpm) {
    // Both formats compare versions by these characters; "-" would split off a release.
    static const re2::RE2 version("^[0-9][A-Za-z0-9.+~]*$");
    const std::string v = GetAppVersion(app);
    if (!fullMatch(v, version))
      return Errf("app.version {} is not a package version (a digit first, then letters, digits, \".\", \"+\" or "
                  "\"~\"): Linux packages need a version in {}",
                  Quote(v), kConfigFileName);
  }
  if (in.Deb) {
    const DebPackage& deb = *in.Deb;
    // The name may hold blanks but no comma or angle bracket, and exactly one blank separates it
    // from the mail.
    static const re2::RE2 maintainer("^[^<>,]*[^<>, ] <[^<>@ ]+@[^<> ]+>$");
    // Tested by itself so that an unset value is asked for, not reported as malformed.
    if (deb.Maintainer.empty())
      return Errf("{}.deb.maintainer must be set (\"Name <mail>\") to make a .deb in {}", kLinuxInstallerKey,
                  kConfigFileName);
    // Has to precede the pattern, whose excluded-character classes would let a line break through.
    VK_TRY(oneLine("deb.maintainer", deb.Maintainer));
    if (!fullMatch(deb.Maintainer, maintainer))
      return Errf("{}.deb.maintainer {} is not \"Name <mail>\" in {}", kLinuxInstallerKey, Quote(deb.Maintainer),
                  kConfigFileName);
    static const re2::RE2 section("^[a-z0-9][a-z0-9+./-]*$");
    // Section and priority may be left out; an empty value counts as unset and skips its pattern.
    if (!deb.Section.empty() && !fullMatch(deb.Section, section))
      return Errf("{}.deb.section {} is not a Debian section (such as \"misc\" or \"net\") in {}", kLinuxInstallerKey,
                  Quote(deb.Section), kConfigFileName);
    static const re2::RE2 priority("^(required|important|standard|optional|extra)$");
    if (!deb.Priority.empty() && !fullMatch(deb.Priority, priority))
      return Errf("{}.deb.priority {} is not one of required, important, standard, optional, extra in {}",
                  kLinuxInstallerKey, Quote(deb.Priority), kConfigFileName);
    // Depends is optional, so it is tested before it is read; Recommends is a plain list, and an
    // empty one passes.
    if (deb.Depends) VK_TRY(relations("deb.depends", *deb.Depends, true));
    VK_TRY(relations("deb.recommends", deb.Recommends, true));
  }
  if (in.Rpm) {
    const RpmPackage& rpm = *in.Rpm;
    // A licence of nothing but blanks counts as unset.
    if (Trim(rpm.License).empty())
      return Errf("{}.rpm.license must be set (such as \"MIT\" or \"Proprietary\") to make an .rpm in {}",
                  kLinuxInstallerKey, kConfigFileName);
    VK_TRY(oneLine("rpm.license", rpm.License));
    VK_TRY(oneLine("rpm.group", rpm.Group));
    // The false selects the RPM form, where "|" is not a separator and makes an entry invalid.
    if (rpm.Requires) VK_TRY(relations("rpm.requires", *rpm.Requires, false));
  }
  if (in.Desktop) {
    // Categories are a list ending in ";" of registered names, which hold no escapes.
    static const re2::RE2 categories("^([A-Za-z0-9_-]+;)*[A-Za-z0-9_-]+;?$");
    // The last ";" may be missing: "Network;Chat" and "Network;Chat;" both pass. "Network;;Chat"
    // fails, as a name needs at least one character.
    if (!in.Desktop->Categories.empty() && !fullMatch(in.Desktop->Categories, categories))
      return Errf("{}.desktop.categories {} is not a list of category names each ended by \";\" in {}",
                  kLinuxInstallerKey, Quote(in.Desktop->Categories), kConfigFileName);
  }
  // Each scheme becomes a MIME type of the desktop entry.
  static const re2::RE2 scheme("^[A-Za-z][A-Za-z0-9+.-]*$");
  for (size_t i = 0; i < app.Schemes.size(); ++i) {
    const std::string_view s = Trim(app.Schemes[i]);
    if (!s.empty() && !fullMatch(s, scheme))
      return Errf("app.schemes[{}] {} is not a URL scheme (a letter, then letters, digits, \"+\", \".\" or \"-\") in {}",
                  i, Quote(app.Schemes[i]), kConfigFileName);
  }
  return {};
}

}  // namespace vk
