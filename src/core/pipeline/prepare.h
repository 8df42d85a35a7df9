// vpk's preparation of a signed production build for distribution: the Windows binaries, or the
// macOS bundle with notarization.
#pragma once

#include <filesystem>

#include "core/installer/velopack.h"
#include "project/config.h"
#include "project/run_context.h"
#include "util/error.h"

namespace vk {

// The vpk run that prepares the Windows binaries in binDir; the sign command (placeholder and
// quotes removed) goes on as sign parameters when it holds the placeholder, with its secrets.
VpkCall windowsBinariesVpkCall(const std::filesystem::path& binDir, const App& app, const SigningValues& values);
// The vpk run that signs and notarizes the macOS bundle; the entitlements are made absolute
// against projectDir. The signing and notarization values are the secrets.
VpkCall macBundleVpkCall(const std::filesystem::path& binDir, const std::filesystem::path& projectDir, const App& app,
                         const SigningValues& values);

// Provisions Velopack and runs the Windows preparation; without the Windows bundle or installer
// record it prints why it skips and succeeds.
Status prepareWindowsBinaries(const RunContext& ctx, const Platform& platform, const std::filesystem::path& binDir,
                              const App& app);
// Provisions Velopack and runs the macOS preparation; a missing macOS record is an error.
Status prepareMacBundle(const RunContext& ctx, const Platform& platform, const std::filesystem::path& binDir,
                        const App& app);

}  // namespace vk
