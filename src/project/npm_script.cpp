/*
 * Finds the npm command that would repeat the current run. npm's environment names the script; its
 * text comes from package.json or else from npm's own variable, and is split at white space and
 * searched for a call of the tool. Quotes are not interpreted, and a text without a fitting call
 * gives the fallback.
 */
#include "project/npm_script.h"

#include <nlohmann/json.hpp>

#include "os/fs.h"
#include "util/text.h"

namespace vk {

namespace {

// The text of package.json's script `name`, or empty.
std::string scriptText(const std::filesystem::path& packageDir, const std::string& name) {
  auto text = ReadFile(packageDir / "package.json");
  if (!text) return "";
  // With exceptions off, broken JSON yields a discarded value, which is no object and so ends as
  // an empty text.
  const nlohmann::json doc = nlohmann::json::parse(*text, nullptr, false);
  if (!doc.is_object() || !doc.contains("scripts") || !doc["scripts"].is_object()) return "";
  const auto& scripts = doc["scripts"];
  const auto found = scripts.find(name);
  return found != scripts.end() && found->is_string() ? found->get<std::string>() : "";
}

bool isTool(std::string_view word) {
  for (std::string_view name : {"vorkantel", "vorkantel.exe"})
    if (word == name || word.ends_with("/" + std::string(name)) || word.ends_with("\\" + std::string(name))) return true;
  return false;
}

}  // namespace

std::string NpmCommandFor(const std::filesystem::path& packageDir, const EnvLookup& env, std::string_view command,
                          std::string_view fallback) {
  const char* event = env("npm_lifecycle_event");
  if (event == nullptr || *event == '\0') return std::string(fallback);
  std::string script = scriptText(packageDir, event);
  if (script.empty()) {
    const char* lifecycleScript = env("npm_lifecycle_script");
    script = lifecycleScript ? lifecycleScript : "";
  }
  std::vector<std::string> words;
  for (const std::string& w : Split(ReplaceAll(ReplaceAll(script, "\t", " "), "\n", " "), ' '))
    if (!w.empty()) words.push_back(w);
  const std::string run = "npm run " + EscapeControls(event);
  for (size_t i = 0; i < words.size(); ++i) {
    if (!isTool(words[i])) continue;
    const bool commandFollows = i + 1 < words.size() && words[i + 1] != "&&" && words[i + 1] != ";" &&
                                words[i + 1] != "|" && words[i + 1] != "||";
    if (!commandFollows) return run + " " + std::string(command);
    // Another command does not end the search: in "vorkantel gen && vorkantel build", asked for
    // build, the first call is passed over and the second matches.
    if (words[i + 1] == command) return run;
  }
  return std::string(fallback);
}

}  // namespace vk
