/*
 * Gathers the strings to be masked from a sign command, a signing identity or the notarization
 * values, as plain lists that may hold duplicates and empty entries.
 */
#include "core/signing/secrets.h"

#include "os/redact.h"
#include "util/text.h"

namespace vk {

std::vector<std::string> secretsFromSignCommand(const std::string& command, const std::vector<std::string>& envValues) {
  std::vector<std::string> secrets = PasswordValuesInCommand(command);
  secrets.insert(secrets.end(), envValues.begin(), envValues.end());
  return secrets;
}

std::vector<std::string> codesignIdentitySecrets(const std::string& identity) {
  std::vector<std::string> secrets{identity};
  // "Developer ID Application: Jane Doe (T1ABCDE)": codesign names the certificate by its name.
  if (size_t colon = identity.find(": "); colon != std::string::npos) {
    std::string_view name = Trim(std::string_view(identity).substr(colon + 2));
    // Under three characters, as in "Jane: ab", the part is dropped, since masking it would hit
    // unrelated text.
    if (name.size() >= 3) secrets.emplace_back(name);
  }
  const size_t open = identity.rfind('(');
  const size_t close = identity.rfind(')');
  // Requires at least three characters between the last brackets: "(T1)" has close = open + 3 and
  // is skipped.
  if (open != std::string::npos && close != std::string::npos && close > open + 3)
    secrets.push_back(identity.substr(open + 1, close - open - 1));
  return secrets;
}

std::vector<std::string> macNotarizationSecrets(const SigningValues& values) {
  std::vector<std::string> secrets = codesignIdentitySecrets(values.CodesignIdentity);
  for (const std::string& value : {values.TeamID, values.AppleID, values.Password}) secrets.push_back(value);
  return secrets;
}

}  // namespace vk
