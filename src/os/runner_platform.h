// The operating system's half of the runner: starting one child and waiting for it.
#pragma once

#include <string>
#include <vector>

#include "util/error.h"
#include "os/redact.h"
#include "os/runner.h"

namespace vk {

// Starts `command` with `args` in options.WorkingDir with options.EnvVariables added, standard
// input from the null device and standard output and error on one pipe, copies everything the
// child writes into `out` until the pipe closes, and waits for the child. Returns the platform's
// start error (nothing written to `out`) or the exit error ("exit status 2", "signal: killed").
// With the Windows switch on and no arguments, `command` is a whole command line: the program is
// `cmd` from the search path with "/c" and the line in double quotes (on POSIX: host emulation).
Status runChild(const std::string& command, const std::vector<std::string>& args, const ExecOptions& options,
                ByteSink& out);

}  // namespace vk
