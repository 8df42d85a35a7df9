// The temporary work of one run of the tool, under one folder that goes with the run.
#pragma once

#include <filesystem>

#include "util/error.h"

namespace vk {

// The name every run folder starts with, followed by the process id and random letters.
inline constexpr std::string_view kRunTempPrefix = "vorkantel-run-";

// The system's temporary folder: TMPDIR when it is set and not empty, else /tmp (on Windows the
// system's answer). One that is missing fails naming it: "the temporary folder <path> (TMPDIR) is
// missing or not a folder".
Result<std::filesystem::path> SystemTempDir();

// This run's folder in the system's temporary folder, made (0700) on first use. It is removed when
// the process ends normally (also through a failure report) and when it is stopped
// (os/stop_signals.h); RemoveStaleRunTempDirs removes one that a killed run left.
Result<std::filesystem::path> RunTempDir();

// Removes the run folders in the system's temporary folder whose process is gone. Quiet: what
// cannot be removed (another user's) stays.
void RemoveStaleRunTempDirs();

// The process id in a run folder's name; 0 when the name is not one.
long RunTempDirOwner(std::string_view name);

}  // namespace vk
