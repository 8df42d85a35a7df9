// Extraction of zip archives (libzip) below a folder, through the file-system unit.
#pragma once

#include <filesystem>

#include "util/error.h"

namespace vk {

// Extracts every entry of the archive at zipPath below targetDir, in central-directory order:
// folders are created, other entries written as regular files (created or truncated), symbolic
// links included, as files holding the link text. Each extracted entry gets the rwx bits the
// archive records for it (never setuid, setgid or sticky), else 0755 for a folder and 0644 for a
// file; stored times are not applied. An entry that would land outside targetDir stops the
// extraction with an error naming it; the first failure ends it, and files already written stay.
Status ExtractZip(const std::filesystem::path& zipPath, const std::filesystem::path& targetDir);

}  // namespace vk
