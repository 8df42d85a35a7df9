/*
 * Turns the packed configuration into a name and a version text. The file is parsed without
 * exceptions, and two helpers look values up, reporting an absent or mistyped one as null or empty
 * text so that lookups can be chained without checks in between.
 */
#include "app_info.h"

#include <nlohmann/json.hpp>

#include "os/fs.h"
#include "util/path.h"
#include "util/text.h"

namespace vk::stand_in {
namespace {

using nlohmann::json;

// The value of key in obj, matched without regard to letter case; null when absent.
const json* member(const json& obj, std::string_view key) {
  if (!obj.is_object()) return nullptr;
  for (auto it = obj.begin(); it != obj.end(); ++it)
    if (ToLower(it.key()) == ToLower(key)) return &it.value();
  return nullptr;
}

std::string text(const json* v) { return v && v->is_string() ? v->get<std::string>() : std::string(); }

}  // namespace

Result<AppInfo> ReadAppInfo(const std::filesystem::path& configFile) {
  VK_ASSIGN_OR_RETURN(std::string content, ReadFile(configFile));
  json doc = json::parse(content, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded()) return Errf("{}: not valid JSON", PathText(configFile));
  const json* app = member(doc, "app");
  AppInfo info;
  // The temporary given to member lives to the end of this statement, and text copies the string
  // out before that.
  info.Name = text(member(app ? *app : json(), "name"));
  if (info.Name.empty()) return Errf("{}: the application has no name", PathText(configFile));
  const json* version = app ? member(*app, "version") : nullptr;
  if (!version || version->is_null()) {
    info.Version = "SNAPSHOT";
  } else {
    std::vector<std::string> parts;
    for (const char* key : {"major", "minor", "patch"}) {
      // Absent, empty and non-string parts come back as empty text, so {"major":"2"} gives 2.0.0.
      std::string part = text(member(*version, key));
      parts.push_back(part.empty() ? "0" : part);
    }
    info.Version = Join(parts, ".");
  }
  return info;
}

}  // namespace vk::stand_in
