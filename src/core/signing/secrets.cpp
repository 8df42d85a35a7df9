#include "core/signing/secrets.h"

#include <cstdlib>

#include "os/redact.h"
#include "util/text.h"

namespace vk {

std::vector<std::string> secretsFromSignCommand(const std::string& command) {
  std::vector<std::string> secrets = PasswordValuesInCommand(command);
  // The developer keeps these out of the file for a reason, whatever the command does with them.
  for (size_t at = command.find("${"); at != std::string::npos; at = command.find("${", at + 2)) {
    const size_t end = command.find('}', at + 2);
    if (end == std::string::npos) break;
    const std::string name = command.substr(at + 2, end - at - 2);
    if (name.empty() || name.find_first_of("${ \t") != std::string::npos) continue;
    if (const char* value = std::getenv(name.c_str()); value != nullptr && *value != '\0') secrets.emplace_back(value);
  }
  return secrets;
}

std::vector<std::string> codesignIdentitySecrets(const std::string& identity) {
  std::vector<std::string> secrets{identity};
  // "Developer ID Application: Jane Doe (T1ABCDE)": codesign names the certificate by its name.
  if (size_t colon = identity.find(": "); colon != std::string::npos) {
    std::string_view name = Trim(std::string_view(identity).substr(colon + 2));
    if (name.size() >= 3) secrets.emplace_back(name);
  }
  const size_t open = identity.rfind('(');
  const size_t close = identity.rfind(')');
  if (open != std::string::npos && close != std::string::npos && close > open + 3)
    secrets.push_back(identity.substr(open + 1, close - open - 1));
  return secrets;
}

std::vector<std::string> macNotarizationSecrets(const std::optional<MacOS>& mac) {
  if (!mac) return {};
  std::vector<std::string> secrets = codesignIdentitySecrets(GetValue(mac->CodesignIdentity));
  for (const std::string& value : {GetValue(mac->TeamID), GetValue(mac->AppleID), GetValue(mac->Password)})
    secrets.push_back(value);
  return secrets;
}

}  // namespace vk
