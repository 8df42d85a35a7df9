/*
 * Derives the places of resources, native library and locales from the executable's path alone,
 * then lists the locales found there. LprojLocales, set by LayoutOf, tells LocaleList which ending
 * to look for, so it has to fit the folder in LocalesDir.
 */
#include "runtime_layout.h"

#include <algorithm>
#include <system_error>
#include <vector>

#include "util/path.h"
#include "util/text.h"

namespace vk::stand_in {

namespace fs = std::filesystem;

RuntimeLayout LayoutOf(const fs::path& exe) {
  const fs::path dir = exe.parent_path();
  RuntimeLayout layout;
  // Both folder names must match; an executable in a plain folder called MacOS gets the layout
  // further down.
  if (dir.filename() == "MacOS" && dir.parent_path().filename() == "Contents") {
    const fs::path contents = dir.parent_path();
    const fs::path framework = contents / "Frameworks" / "Chromium Framework.framework";
    layout.Resources = contents / "Resources";
    layout.NativeLibrary = framework / "Libraries" / "libvorkantel_client.dylib";
    layout.LocalesDir = framework / "Versions" / "Current" / "Resources";
    layout.LprojLocales = true;
    return layout;
  }
  layout.Resources = dir / "resources";
  layout.NativeLibrary = dir / (EndsWith(PathText(exe.filename()), ".exe") ? "vorkantel_client.dll" : "libvorkantel_client.so");
  layout.LocalesDir = dir / "locales";
  return layout;
}

std::string LocaleList(const RuntimeLayout& layout) {
  const std::string ending = layout.LprojLocales ? ".lproj" : ".pak";
  std::vector<std::string> names;
  std::error_code ec;
  // With ec a folder that cannot be opened gives no entries, hence an empty list.
  for (const auto& entry : fs::directory_iterator(layout.LocalesDir, ec)) {
    std::string name = PathText(entry.path().filename());
    if (!EndsWith(name, ending)) continue;
    name.resize(name.size() - ending.size());
    if (EndsWith(name, "_FEMININE") || EndsWith(name, "_MASCULINE") || EndsWith(name, "_NEUTER")) continue;
    names.push_back(name);
  }
  // Folder iteration has no specified order; sorting makes the text repeatable.
  std::sort(names.begin(), names.end());
  return Join(names, ",");
}

}  // namespace vk::stand_in
