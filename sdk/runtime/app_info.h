// What the stand-in runtime tells the application about itself, read from the packed
// "vorkantel.conf.json".
#pragma once

#include <filesystem>
#include <string>

#include "util/error.h"

namespace vk::stand_in {

struct AppInfo {
  std::string Name;
  std::string Version;  // "major.minor.patch" with "0" for an empty part, or "SNAPSHOT"
};

// Reads app.name and app.version (keys in any letter case, as the tool reads them). A missing
// file, invalid JSON or an empty name is an error naming the file.
Result<AppInfo> ReadAppInfo(const std::filesystem::path& configFile);

}  // namespace vk::stand_in
