// The secrets of a signing run, which the runner masks wherever it shows or returns text.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "project/config.h"

namespace vk {

// The values a sign command carries after "/p", "-p" or "--password".
std::vector<std::string> secretsFromSignCommand(const std::string& command);
// Signing identity, team ID, Apple ID and password, each through GetValue; empty without a record.
std::vector<std::string> macNotarizationSecrets(const std::optional<MacOS>& mac);

}  // namespace vk
