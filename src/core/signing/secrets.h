// The secrets of a signing run, which the runner masks wherever it shows or returns text.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "project/config.h"

namespace vk {

// The values a sign command carries after its password options ("/p", "-p", "--password",
// "-pass", "--pass", "-storepass", "-keypass"), then the value of every environment variable that
// a "${NAME}" in the command names (unset or empty ones left out).
std::vector<std::string> secretsFromSignCommand(const std::string& command);
// A signing identity and its parts that programs print on their own: the whole identity, the name
// after its certificate label ("Jane Doe (T1ABCDE)"), and the team ID in its last brackets.
std::vector<std::string> codesignIdentitySecrets(const std::string& identity);
// The identity with its parts, team ID, Apple ID and password, each through GetValue; empty
// without a record.
std::vector<std::string> macNotarizationSecrets(const std::optional<MacOS>& mac);

}  // namespace vk
