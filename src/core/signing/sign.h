// The signing run of a production build on Windows and macOS.
#pragma once

#include <filesystem>

#include "core/signing/sign_list.h"
#include "project/config.h"
#include "util/error.h"

namespace vk {

// Signs the built application in binDir with the resolved signing values, inner code first and a
// macOS application bundle last, under the spinner line "Signing application". Without a usable
// sign tool it prints the grey skipped line and succeeds. The first signature that fails stops the run with "Failed to sign
// application: <reason>"; what was signed before stays signed.
Status Sign(const Platform& platform, const std::filesystem::path& binDir, const App& app,
            const SigningValues& values, bool verbose, const ExtrasResolver& resolveExtras);

}  // namespace vk
