// Runs outside programs one at a time, capturing their combined output with secrets masked.
#pragma once

#include <string>
#include <vector>

#include "util/error.h"

namespace vk {

struct ExecOptions {
  std::string WorkingDir;                 // empty: the tool's own working directory
  bool ShowOutput = false;                // echo the masked command line and output live
  // Wait for the child's whole process tree and end it when the tool is told to stop: on Windows
  // a job object and Ctrl-C; elsewhere the child's own process group, to which SIGINT, SIGTERM and
  // SIGHUP are passed on (those the tool ignores stay ignored). A run stopped so succeeds once the
  // child has ended.
  bool CancelOnInterrupt = false;
  std::vector<std::string> Secrets;       // masked in echoed and captured text
  std::vector<std::string> EnvVariables;  // NAME=value entries added to the inherited environment
  bool UnmaskedCapture = false;           // hand back the capture as written (never with ShowOutput)
  bool DropCapture = false;               // keep nothing of the output (it is only shown)
  bool Verbose = false;                   // a verbose run: also say when a child leaves its output open
};

// The capture keeps the last this many bytes of a child's output.
inline constexpr size_t kMaxCapturedOutput = size_t{4} << 20;

struct ExecOutcome {
  // Standard output and standard error in the child's own order. Of longer output only the last
  // kMaxCapturedOutput bytes are kept, from a line start, after a first line that says how many
  // bytes were left out.
  std::string Output;
  // Success exactly when the child started and exited with status 0; otherwise the platform's
  // start error or the exit error ("exit status 2"), unchanged.
  vk::Status Exit;
};

// The error of a failed program as the user should see it: its trimmed output, or, when it
// printed nothing, the runner's own error (such as "exit status 1"), so the report is never empty.
vk::Error OutputError(const ExecOutcome& outcome);

// With an empty argument list, `command` is a whole command line for the Windows command
// interpreter; elsewhere the program is started directly with no arguments.
ExecOutcome execCommandInWorkingDirInternal(const std::string& command, const std::vector<std::string>& args,
                                            const ExecOptions& options);

// The six-argument forms: each one call of execCommandInWorkingDirInternal with the same options
// (Verbose following showOutput), CancelOnInterrupt false, respectively true.
ExecOutcome ExecCommandInWorkingDir(const std::string& command, const std::vector<std::string>& args,
                                    const std::string& workingDir, bool showOutput,
                                    const std::vector<std::string>& secrets,
                                    const std::vector<std::string>& envVariables);

ExecOutcome ExecCommandInWorkingDirWithInterruptHandler(const std::string& command,
                                                        const std::vector<std::string>& args,
                                                        const std::string& workingDir, bool showOutput,
                                                        const std::vector<std::string>& secrets,
                                                        const std::vector<std::string>& envVariables);

// A whole command line (the developer's sign command), echoed when verbose; capture dropped.
// envVariables as for the other forms.
vk::Status ExecInWorkingDirWithSecrets(const std::string& command, const std::string& workingDir, bool verbose,
                                       const std::vector<std::string>& secrets,
                                       const std::vector<std::string>& envVariables = {});

}  // namespace vk
