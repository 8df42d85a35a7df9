// The secrets of a signing run, which the runner masks wherever it shows or returns text.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "project/config.h"

namespace vk {

// The values a sign command carries after its password options ("/p", "-p", "--password",
// "-pass", "--pass", "-storepass", "-keypass"), then envValues: those of the variables that the
// command names (SigningValues::SignCommandEnv).
std::vector<std::string> secretsFromSignCommand(const std::string& command, const std::vector<std::string>& envValues);
// A signing identity and its parts that programs print on their own: the whole identity, the name
// after its certificate label ("Jane Doe (T1ABCDE)"), and the team ID in its last brackets.
std::vector<std::string> codesignIdentitySecrets(const std::string& identity);
// The resolved identity with its parts, team ID, Apple ID and password.
std::vector<std::string> macNotarizationSecrets(const SigningValues& values);

}  // namespace vk
