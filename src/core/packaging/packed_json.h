// "packed.json": what the archive holds of each package and why, beside the build's bin folder,
// so that a user (and CI) can read and diff what ships.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "util/error.h"

namespace vk {

struct PackedPackage;

// Why a package ships, in packed.json's words: "declared", "imported", "configured", "peer" or
// "dependency", with who declared, imported or depends on it ("by"; empty when no one does).
struct PackReason {
  std::string Reason;
  std::string By;
};

// The reason a PackedPackage::Reasons text gives ("imported by out/main/x.js", "dependency of a",
// "peer dependency of a", "declared in package.json", "configured in app.nodeModules", "the
// framework's package"); a text of another form is a dependency named by that text.
PackReason ParsePackReason(const std::string& text);

// The document for packages, sorted by archive path: for each its name, version, archive path,
// size, first reason (and the others), and the bytes and classes of files left out.
std::string PackedJsonText(const std::vector<PackedPackage>& packages);

// Writes PackedJsonText to file, which appears whole or not at all.
Status WritePackedJson(const std::filesystem::path& file, const std::vector<PackedPackage>& packages);

}  // namespace vk
