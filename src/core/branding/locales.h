// Keeps only the configured locales of the runtime.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "util/error.h"

namespace vk {

namespace fs = std::filesystem;

// Grammatical-gender variants of a locale's resources; they stay whenever their locale stays.
inline constexpr std::array<const char*, 3> localeGenderSuffixes = {"_FEMININE", "_MASCULINE", "_NEUTER"};

// The names of the locale resources to retain, matched without regard to letter case.
class LocaleKeepSet {
 public:
  // Adds the on-disk name and that name followed by each gender suffix.
  void AddLocale(const std::string& onDiskName);
  bool Contains(const std::string& name) const;
  // The members as formed from the on-disk names (suffixes in capitals), in the order added.
  const std::vector<std::string>& Members() const { return members_; }

 private:
  std::vector<std::string> members_;
  std::unordered_set<std::string> folded_;
};

// The stem of the first "*.pak" file in folder (name order) whose stem equals locale ignoring
// letter case, as written on disk. An unreadable folder counts as not found.
std::optional<std::string> findPakStem(const fs::path& folder, const std::string& locale);
// The on-disk stems of the allowlist, in its order; the first missing locale fails with
// "requested locale %s not found in runtime (missing <folder>/<locale>.pak)".
Result<std::vector<std::string>> resolveLocalesToStems(const fs::path& folder, const std::vector<std::string>& allowlist);
// Lower case, "-" as "_", and "en_us" as "en": the .lproj base a locale is looked up under.
std::string localeToLprojBase(const std::string& locale);
// The on-disk base of the first "*.lproj" folder in folder matching the locale's base.
std::optional<std::string> findLprojDir(const fs::path& folder, const std::string& locale);

// Deletes the packs (.pak, .pak.info) in localesDir that the allowlist does not keep. An empty
// allowlist keeps all. Every locale is resolved before anything is deleted. A localesDir that is a
// link is removed itself, never followed.
Status stripLocalesWin(const fs::path& localesDir, const std::vector<std::string>& allowlist);
// Removes the .lproj folders in resourcesDir that the allowlist does not keep; the same rules. A
// resourcesDir that is a link fails ("strip locales <path>: is a symbolic link").
Status stripLocalesMac(const fs::path& resourcesDir, const std::vector<std::string>& allowlist);
// Copies the allowed packs from source into destination (MakeOwnDir, 0755: a link there is
// replaced); an empty allowlist copies the whole folder. Nothing else in destination is removed.
Status copyLocales(const fs::path& source, const fs::path& destination, const std::vector<std::string>& allowlist);

}  // namespace vk
