// Extraction of zip archives (libzip) below a folder, through the file-system unit.
#pragma once

#include <cstdint>
#include <filesystem>
#include <limits>

#include "util/error.h"

namespace vk {

// Extracts every entry of the archive at zipPath below targetDir, in central-directory order:
// folders are created, other entries written as regular files (created or truncated), symbolic
// links included, as files holding the link text. Each extracted entry gets the rwx bits the
// archive records for it (never setuid, setgid or sticky), else 0755 for a folder and 0644 for a
// file; stored times are not applied. An entry that would land outside targetDir stops the
// extraction with an error naming it; the first failure ends it, and files already written stay.
// An entry larger than limits.MaxEntrySize, or one that takes the extracted bytes over
// limits.MaxTotalSize, fails with "zip entry <quoted name> is larger than <what> of <n> bytes"; an
// entry larger than limits.RatioFrom that expands to more than limits.MaxRatio times its compressed
// size fails with "zip entry <quoted name> expands <c> bytes to <n>, more than the limit of <r>
// times for an entry over <f> bytes"; an archive of more than limits.MaxEntries entries fails with
// "zip archive <path> has <n> entries, more than the limit of <m>". They are judged first by what
// the archive states, for every entry before anything is written, and then by the bytes read, so
// an archive that understates a size still stops at the limit. The file of an entry that fails is
// removed.
struct ZipLimits {
  uint64_t MaxEntrySize = std::numeric_limits<uint64_t>::max();
  uint64_t MaxTotalSize = std::numeric_limits<uint64_t>::max();
  uint64_t MaxEntries = std::numeric_limits<uint64_t>::max();
  uint64_t RatioFrom = std::numeric_limits<uint64_t>::max();
  uint64_t MaxRatio = std::numeric_limits<uint64_t>::max();
};
// With ZipLinks::AsLinks, symbolic link entries become links instead (an application bundle needs
// them): a link's text must be relative, may climb with ".." only at its start and must stay inside
// targetDir ("zip entry <name> links outside <dir>"), and no entry is extracted through a link
// ("zip entry <name> would be extracted through the link <path>").
enum class ZipLinks { AsFiles, AsLinks };
Status ExtractZip(const std::filesystem::path& zipPath, const std::filesystem::path& targetDir,
                  const ZipLimits& limits = {}, ZipLinks links = ZipLinks::AsFiles);

}  // namespace vk
