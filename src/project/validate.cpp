// Checks of configuration values; each names the offending entry.
#include <cctype>
#include <string_view>

#include <re2/re2.h>

#include "project/config.h"
#include "project/config_patterns.h"
#include "project/sdk_package.h"
#include "os/host.h"
#include "util/text.h"

namespace vk {

bool IsLocaleToken(std::string_view text) {
  static const re2::RE2 re("^[a-zA-Z]+(-[a-zA-Z0-9]+)?$");
  return re2::RE2::FullMatch(re2::StringPiece(text.data(), text.size()), re);
}

bool IsNpmPackageName(std::string_view text) {
  static const re2::RE2 re("^(@[a-z0-9][a-z0-9_.-]*/)?[a-z0-9][a-z0-9_.-]*$");
  return re2::RE2::FullMatch(re2::StringPiece(text.data(), text.size()), re);
}

namespace {

constexpr std::string_view kWildcards = "*?[";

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
    bool drive = p.size() >= 3 && std::isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':' && sep(p[2]);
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

Status validateExtraEntry(const ExtraEntry& e, const std::string& label) {
  if (e.From.empty()) return Errf("{}: \"from\" must not be empty in {}", label, kConfigFileName);
  if (e.To.empty()) return Errf("{}: \"to\" must not be empty in {}", label, kConfigFileName);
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

Status ValidateAppName(const App& app) {
  const std::string& name = app.Name;
  auto fail = [&](std::string_view why) {
    return Errf("app.name {} {} in {}", Quote(name), why, kConfigFileName);
  };
  if (name.find_first_of("/\\") != std::string::npos) return fail("must not contain \"/\" or \"\\\"");
  for (char c : name) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7f) return fail("must not contain control characters");
  }
  if (name == "." || name == "..") return fail("is not a file name");
  if (Trim(name) != name) return fail("must not start or end with blanks");
  const std::string lower = ToLower(name);
  for (const std::string& taken : runtimeBinNames()) {
    if (lower == ToLower(taken)) return fail("is taken by the runtime's own files in the bin folder");
  }
  return {};
}

Status ValidateLocales(const App& app) {
  for (size_t i = 0; i < app.Locales.size(); ++i) {
    const std::string& locale = app.Locales[i];
    std::string_view trimmed = Trim(locale);
    if (trimmed.empty()) return Errf("app.locales[{}] cannot be empty in {}", i, kConfigFileName);
    if (ToLower(trimmed) == "all" || IsLocaleToken(trimmed)) continue;
    return Errf("app.locales[{}] invalid locale '{}' (examples: en, en-US, sr-Latn, es-419, or 'all') in {}", i,
                EscapeControls(locale), kConfigFileName);
  }
  return {};
}

Status ValidateNodeModules(const App& app) {
  for (size_t i = 0; i < app.NodeModules.size(); ++i) {
    const std::string& name = app.NodeModules[i];
    if (!IsNpmPackageName(name))
      return Errf("app.nodeModules[{}] {} is not a valid npm package name in {}", i, Quote(name), kConfigFileName);
  }
  return {};
}

Status ValidateBundleExtras(const BundleExtras& extras, const std::string& label) {
  for (size_t i = 0; i < extras.Strings.size(); ++i)
    VK_TRY(validateBundleExtraSourcePath(extras.Strings[i], fmt::format("{}.extras[{}]", label, i)));
  for (size_t i = 0; i < extras.Entries.size(); ++i)
    VK_TRY(validateExtraEntry(extras.Entries[i], fmt::format("{}.extras[{}]", label, i)));
  return {};
}

Status ValidateMacOsBundleConfig(const std::optional<Bundle>& bundle) {
  if (!bundle) return Errf("No 'bundle' property in {}", kConfigFileName);
  if (!bundle->MacOS) return Errf("No 'bundle.macOS' property in {}", kConfigFileName);
  return {};
}

Status ValidateWinBundleConfig(const std::optional<Bundle>& bundle) {
  if (!bundle) return Errf("No 'bundle' property in {}", kConfigFileName);
  if (!bundle->Windows) return Errf("No 'bundle.Windows' property in {}", kConfigFileName);
  return {};
}

Status validateConfig(const App& app) {
  VK_TRY(ValidateMacOsBundleConfig(app.Bundle));
  const MacOS& mac = *app.Bundle->MacOS;
  if (!mac.Installer) return Errf("no 'macOS.installer' property in {}", kConfigFileName);
  if (!mac.Installer->Dmg) return Errf("no 'macOS.installer.dmg' property in {}", kConfigFileName);
  return {};
}

}  // namespace vk
