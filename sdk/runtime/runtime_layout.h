// Where the stand-in runtime finds the application's files around its own executable: beside it
// on Linux and Windows, inside the bundle on macOS (<Name>.app/Contents/MacOS/<Name>).
#pragma once

#include <filesystem>
#include <string>

namespace vk::stand_in {

struct RuntimeLayout {
  std::filesystem::path Resources;      // "app.bin" or "app.zip" and the integrity key file
  std::filesystem::path NativeLibrary;  // the application's native library, when it has one
  std::filesystem::path LocalesDir;     // locale packs, or on macOS the framework's .lproj folders
  bool LprojLocales = false;            // locales are "<locale>.lproj" folders, not "<locale>.pak" files
};

// The layout for the runtime executable at exe: the macOS bundle when exe lies in Contents/MacOS,
// the Windows one when its name ends in ".exe", else the Linux one.
RuntimeLayout LayoutOf(const std::filesystem::path& exe);

// The locales the runtime carries, sorted and joined by ","; grammatical-gender variants
// (fr_FEMININE) belong to their locale and are not listed. Empty when the folder cannot be read.
std::string LocaleList(const RuntimeLayout& layout);

}  // namespace vk::stand_in
