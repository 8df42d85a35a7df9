// `vorkantel info`: what a bug report needs, in one screen or as JSON.
#pragma once

#include <string>

#include "project/run_context.h"

namespace vk {

// Gathers the report for the context: the tool (version, host, path), the SDK package and how it
// was found, the runtime (present, verified against its size list), node and vite (paths,
// versions), the outside programs the host's steps run and whether they are there, and the
// project's configuration (name, version, archive kind, locales, targets) with the warnings of
// loading it. Nothing is downloaded, built or written; what is missing is part of the report.
// Returns the report as text (a few aligned lines per part) or, with json, one JSON document.
std::string InfoReport(const RunContext& ctx, bool json);

}  // namespace vk
