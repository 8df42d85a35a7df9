// Runs outside programs one at a time, capturing their combined output with secrets masked.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "util/error.h"

namespace vk {

class TreeStop;

// By default the capture keeps the last this many bytes of a child's output.
inline constexpr size_t kMaxCapturedOutput = size_t{4} << 20;

// What the run hands back of the child's output.
enum class CaptureMode {
  Masked,     // with the secrets masked
  AsWritten,  // unmasked, for a check that must read the text itself (never echo such a run)
  Dropped,    // nothing: the output is only shown, and a long-lived child may print for hours
};

struct ExecOptions {
  std::string WorkingDir{};                // empty: the tool's own working directory
  std::vector<std::string> Environment{};  // NAME=value entries added to the inherited environment
  std::vector<std::string> Secrets{};      // masked in echoed and captured text; empty ones are ignored
  // Print the masked command line and the masked output live, and say when the child leaves a
  // program running that holds its output open.
  bool Echo = false;
  CaptureMode Capture = CaptureMode::Masked;
  size_t CaptureLimit = kMaxCapturedOutput;
  // Wait for the child's whole process tree and end it when the tool is told to stop: on Windows
  // a job object and Ctrl-C; elsewhere the child's own process group, to which SIGINT, SIGTERM and
  // SIGHUP are passed on (those the tool ignores stay ignored). A run stopped so succeeds once the
  // child has ended.
  bool WholeTree = false;
  // With WholeTree: lets another thread end the run's tree (os/tree_stop.h).
  TreeStop* Stop = nullptr;
};

struct ExecOutcome {
  // Standard output and standard error in the child's own order. Of longer output only the last
  // CaptureLimit bytes are kept, from a line start, after a first line that says how many
  // bytes were left out.
  std::string Output;
  // Success exactly when the child started and exited with status 0; otherwise the platform's
  // start error or the exit error ("exit status 2"), unchanged.
  vk::Status Exit;
};

// The one way the tool starts a program. With arguments, `command` is the program: a bare name is
// looked up on the search path, a relative path with a folder part is taken in the working folder.
// With an empty argument list it is a whole command line for the Windows command interpreter;
// elsewhere the program is started directly with no arguments. Standard input is the null device.
// Without WholeTree the run ends with the child (a program it left holding the output gets a short
// grace); once the tool watches its stop signals (os/stop_signals.h), a stop ends the child and the
// run fails with "stopped by signal: <name>".
ExecOutcome Exec(const std::string& command, const std::vector<std::string>& args, const ExecOptions& options);

// The error of a failed program as the user should see it: its trimmed output, or, when it
// printed nothing, the runner's own error (such as "exit status 1"), so the report is never empty.
vk::Error OutputError(const ExecOutcome& outcome);

}  // namespace vk
