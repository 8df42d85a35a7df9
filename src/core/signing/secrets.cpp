#include "core/signing/secrets.h"

#include "os/redact.h"

namespace vk {

std::vector<std::string> secretsFromSignCommand(const std::string& command) { return PasswordValuesInCommand(command); }

std::vector<std::string> macNotarizationSecrets(const std::optional<MacOS>& mac) {
  if (!mac) return {};
  return {GetValue(mac->CodesignIdentity), GetValue(mac->TeamID), GetValue(mac->AppleID), GetValue(mac->Password)};
}

}  // namespace vk
