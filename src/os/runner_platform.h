// The operating system's half of the runner: starting one child and waiting for it.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "util/error.h"
#include "os/redact.h"
#include "os/runner.h"

namespace vk {

// How long output is still read after the child's own end when a program it started holds the
// pipe open.
inline constexpr std::chrono::milliseconds kOutputGraceAfterExit{2000};

// The note, in a shown run, for a child that ended while a program it started still holds the pipe.
std::string outputHeldOpenText(const std::string& program);

// Starts `command` with `args` in options.WorkingDir with options.Environment added, standard
// input from the null device and standard output and error on one pipe, copies everything the
// child writes into `out` and waits for the child. With options.WholeTree the copy lasts
// until every holder of the pipe has closed it; otherwise until the child has ended and the pipe
// is closed or kOutputGraceAfterExit has passed since (in verbose mode it then says so). A stop
// of the tool (os/stop_signals.h) reaches the child's process group; a run stopped so ends with
// "stopped by signal: <name>" once the child has ended (a tree run: with success). Returns the platform's
// start error (nothing written to `out`) or the exit error ("exit status 2", "signal: killed").
// With the Windows switch on and no arguments, `command` is a whole command line: the program is
// `cmd` from the search path with "/c" and the line in double quotes (on POSIX: host emulation).
Status runChild(const std::string& command, const std::vector<std::string>& args, const ExecOptions& options,
                ByteSink& out);

}  // namespace vk
