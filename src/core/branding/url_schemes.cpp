/*
 * Turns configured URL schemes into property list text (trimmed, without duplicates, in first-seen
 * order, escaped) and escapes text for quoted strings.
 */
#include <set>

#include "util/text.h"
#include "core/branding/branding.h"

namespace vk {

std::vector<std::string> macOSCustomURLSchemes(const std::vector<std::string>& schemes) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const std::string& raw : schemes) {
    std::string scheme(Trim(raw));
    if (scheme.empty() || !seen.insert(scheme).second) continue;
    out.push_back(std::move(scheme));
  }
  return out;
}

std::string formatURLSchemePlistEntries(const std::vector<std::string>& schemes) {
  std::string out;
  for (const std::string& s : schemes) {
    out += "          <string>";
    out += xmlEscapePlistString(s);
    out += "</string>\n";
  }
  // Only separators between entries remain; the check matters because pop_back on an empty string
  // is undefined.
  if (!out.empty()) out.pop_back();
  return out;
}

std::string xmlEscapePlistString(const std::string& s) {
  // The ampersand must go first: later, it would turn the "&lt;" made from "<" into "&amp;lt;".
  std::string out = ReplaceAll(s, "&", "&amp;");
  out = ReplaceAll(out, "<", "&lt;");
  out = ReplaceAll(out, ">", "&gt;");
  return ReplaceAll(out, "\"", "&quot;");
}

std::string stringsFileEscape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out;
}

}  // namespace vk
