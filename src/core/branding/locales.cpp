/*
 * Turns configured locale names into the spelling found on disk, then deletes or copies resources
 * so that those locales and their gender variants are what is kept. Stripping and copying follow
 * one path: resolve each allowlist entry against the folder, feed the on-disk spelling to a
 * LocaleKeepSet, then walk the folder or the set. Resolution ends before the first deletion or
 * copy, so an unknown locale returns an error with no pack touched. Packs are matched by file stem
 * and .lproj folders by a normalised base, hence the two finders.
 */
#include "core/branding/locales.h"

#include "os/fs.h"
#include "util/text.h"

namespace vk {

namespace {

// Locale names on disk and in the configuration are ASCII, so folding ASCII letters is the full
// case-insensitive comparison here.
bool equalFold(std::string_view a, std::string_view b) { return a.size() == b.size() && ToLower(a) == ToLower(b); }

std::string trimSuffix(std::string s, std::string_view suffix) {
  if (EndsWith(s, suffix)) s.resize(s.size() - suffix.size());
  return s;
}

// A pack file's stem: without ".pak.info", then without ".pak".
std::string packStem(const std::string& name) { return trimSuffix(trimSuffix(name, ".pak.info"), ".pak"); }

}  // namespace

void LocaleKeepSet::AddLocale(const std::string& onDiskName) {
  auto add = [this](std::string name) {
    // The folded form decides membership: after "en-US", a second spelling such as "EN-us" is
    // dropped and members_ keeps the first.
    if (folded_.insert(ToLower(name)).second) members_.push_back(std::move(name));
  };
  add(onDiskName);
  for (const char* suffix : localeGenderSuffixes) add(onDiskName + suffix);
}

bool LocaleKeepSet::Contains(const std::string& name) const { return folded_.contains(ToLower(name)); }

std::optional<std::string> findPakStem(const fs::path& folder, const std::string& locale) {
  auto entries = ListDir(folder);
  if (!entries) return std::nullopt;
  for (const DirEntry& e : *entries) {
    // "fr.pak.info" does not end in ".pak", so an info file alone does not make its locale count
    // as found.
    if (e.Kind == FileKind::Directory || !EndsWith(e.Name, ".pak")) continue;
    std::string stem = trimSuffix(e.Name, ".pak");
    if (equalFold(stem, locale)) return stem;
  }
  return std::nullopt;
}

Result<std::vector<std::string>> resolveLocalesToStems(const fs::path& folder, const std::vector<std::string>& allowlist) {
  std::vector<std::string> stems;
  for (const std::string& locale : allowlist) {
    // An unreadable folder also gives no stem here, so it is reported as a missing locale.
    auto stem = findPakStem(folder, locale);
    if (!stem) {
      return Errf("requested locale {} not found in runtime (missing {})", locale, PathText(folder / (locale + ".pak")));
    }
    stems.push_back(std::move(*stem));
  }
  return stems;
}

std::string localeToLprojBase(const std::string& locale) {
  std::string base = ReplaceAll(ToLower(locale), "-", "_");
  // Only "en_us" loses its region; "en-GB" stays "en_gb".
  return base == "en_us" ? "en" : base;
}

std::optional<std::string> findLprojDir(const fs::path& folder, const std::string& locale) {
  const std::string want = localeToLprojBase(locale);
  auto entries = ListDir(folder);
  if (!entries) return std::nullopt;
  for (const DirEntry& e : *entries) {
    if (e.Kind != FileKind::Directory || !EndsWith(e.Name, ".lproj")) continue;
    std::string base = trimSuffix(e.Name, ".lproj");
    if (equalFold(base, want)) return base;
  }
  return std::nullopt;
}

Status stripLocalesWin(const fs::path& localesDir, const std::vector<std::string>& allowlist) {
  // This must come first: with an empty keep set the loop below would delete every pack.
  if (allowlist.empty()) return {};
  // The lookup reads through a link, so a missing locale fails here and leaves even the link in
  // place.
  VK_ASSIGN_OR_RETURN(std::vector<std::string> stems, resolveLocalesToStems(localesDir, allowlist));
  // Stripping deletes files: through a link it would delete someone else's. The link goes instead.
  if (auto there = Lstat(localesDir); there && there->Kind == FileKind::Symlink) return RemoveFile(localesDir);
  LocaleKeepSet keep;
  for (const std::string& stem : stems) keep.AddLocale(stem);

  VK_ASSIGN_OR_RETURN(std::vector<DirEntry> entries, ListDir(localesDir));
  for (const DirEntry& e : entries) {
    if (e.Kind == FileKind::Directory) continue;
    if (!EndsWith(e.Name, ".pak") && !EndsWith(e.Name, ".pak.info")) continue;
    // "de.pak" and "de.pak.info" both reduce to "de", so a pack and its info file are kept or
    // deleted together.
    if (keep.Contains(packStem(e.Name))) continue;
    VK_TRY(RemoveFile(localesDir / e.Name));
  }
  return {};
}

Status stripLocalesMac(const fs::path& resourcesDir, const std::vector<std::string>& allowlist) {
  if (allowlist.empty()) return {};
  // The bundle cannot do without its resources, and stripping through a link would delete files
  // outside it.
  if (auto there = Lstat(resourcesDir); there && there->Kind == FileKind::Symlink)
    return Errf("strip locales {}: is a symbolic link", PathText(resourcesDir));
  LocaleKeepSet keep;
  for (const std::string& locale : allowlist) {
    auto base = findLprojDir(resourcesDir, locale);
    if (!base) {
      return Errf("requested locale '{}' not found in runtime (missing {})", locale,
                  PathText(resourcesDir / (localeToLprojBase(locale) + ".lproj")));
    }
    // The set needs the base on disk, not the configured name: "pt-BR" would never match the
    // folder "pt_BR.lproj".
    keep.AddLocale(*base);
  }

  VK_ASSIGN_OR_RETURN(std::vector<DirEntry> entries, ListDir(resourcesDir));
  for (const DirEntry& e : entries) {
    if (e.Kind != FileKind::Directory || !EndsWith(e.Name, ".lproj")) continue;
    if (keep.Contains(trimSuffix(e.Name, ".lproj"))) continue;
    VK_TRY(RemoveDirectory(resourcesDir / e.Name));
  }
  return {};
}

Status copyLocales(const fs::path& source, const fs::path& destination, const std::vector<std::string>& allowlist) {
  // The folder is made before the locales are resolved, so a missing locale fails with the
  // destination present but nothing copied into it.
  VK_TRY(MakeOwnDir(destination, 0755));
  if (allowlist.empty()) return CopyDirectory(source, destination);

  VK_ASSIGN_OR_RETURN(std::vector<std::string> stems, resolveLocalesToStems(source, allowlist));
  LocaleKeepSet keep;
  for (const std::string& stem : stems) keep.AddLocale(stem);

  for (const std::string& member : keep.Members()) {
    for (const std::string& name : {member + ".pak", member + ".pak.info"}) {
      // Members are candidates: AddLocale adds the gender variants without looking at the disk, so
      // names that are absent from the source are skipped rather than failing.
      if (PathExists(source / name)) VK_TRY(CopyFile(source / name, destination / name));
    }
  }
  return {};
}

}  // namespace vk
