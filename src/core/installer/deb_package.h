// The Debian package (.deb): an ar archive of "debian-binary", "control.tar.xz" and
// "data.tar.xz", written through libarchive with reproducible bytes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "core/installer/linux_layout.h"
#include "project/config.h"
#include "util/error.h"

namespace vk {

// The control file of the layout's package: name, version, architecture (the Debian word for
// targetArch), maintainer, installed size, dependencies (the configured ones or the runtime's
// default libraries), section, priority and the description (app.description's first line as the
// synopsis, its other lines as the extended description, each a continuation line).
std::string DebControlText(const App& app, const LinuxLayout& layout, const std::string& targetArch);

// "<package>_<version>_<architecture>.deb".
std::string DebFileName(const App& app, const std::string& targetArch);

// True when this build of the tool can write .deb files (it was built with libarchive).
bool CanWriteDeb();

// Writes the package to outPath (whole or not at all): the layout's entries in order under "./",
// owned by root, every time set to epoch, with "md5sums" beside the control text. workDir holds
// the data archive while the control part is made.
Status WriteDebPackage(const LinuxLayout& layout, const std::string& control, int64_t epoch, const fs::path& workDir,
                       const fs::path& outPath);

}  // namespace vk
