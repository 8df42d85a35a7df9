#include "os/runner.h"

#include "util/console.h"
#include "util/text.h"
#include "os/redact.h"
#include "os/runner_platform.h"

namespace vk {

namespace {

class ConsoleSink : public ByteSink {
 public:
  Status Write(std::string_view bytes) override {
    WriteOut(bytes);
    return {};
  }
};

class StringSink : public ByteSink {
 public:
  explicit StringSink(std::string& buf) : buf_(buf) {}
  Status Write(std::string_view bytes) override {
    buf_.append(bytes);
    return {};
  }

 private:
  std::string& buf_;
};

// The console first, then the capture; a failing sink stops the write there.
class TeeSink : public ByteSink {
 public:
  TeeSink(ByteSink& first, ByteSink& second) : first_(first), second_(second) {}
  Status Write(std::string_view bytes) override {
    VK_TRY(first_.Write(bytes));
    return second_.Write(bytes);
  }

 private:
  ByteSink& first_;
  ByteSink& second_;
};

}  // namespace

ExecOutcome execCommandInWorkingDirInternal(const std::string& command, const std::vector<std::string>& args,
                                            const ExecOptions& options) {
  if (options.ShowOutput) WriteOut(formatCommandForLog(command, args) + "\n");

  std::string captured;
  StringSink captureBuffer(captured);
  redactingWriter captureWriter(captureBuffer, options.Secrets);
  ByteSink& capture = options.UnmaskedCapture ? static_cast<ByteSink&>(captureBuffer) : captureWriter;

  ConsoleSink console;
  redactingWriter consoleWriter(console, options.Secrets);
  TeeSink both(consoleWriter, capture);

  Status exit = runChild(command, args, options, options.ShowOutput ? static_cast<ByteSink&>(both) : capture);

  captureWriter.flush();
  consoleWriter.flush();

  ExecOutcome outcome{.Output = {}, .Exit = std::move(exit)};
  outcome.Output = options.UnmaskedCapture ? std::move(captured) : RedactOutput(captured, options.Secrets);
  return outcome;
}

ExecOutcome ExecCommandInWorkingDir(const std::string& command, const std::vector<std::string>& args,
                                    const std::string& workingDir, bool showOutput,
                                    const std::vector<std::string>& secrets,
                                    const std::vector<std::string>& envVariables) {
  return execCommandInWorkingDirInternal(command, args, {.WorkingDir = workingDir, .ShowOutput = showOutput,
                                                         .CancelOnInterrupt = false, .Secrets = secrets,
                                                         .EnvVariables = envVariables});
}

ExecOutcome ExecCommandInWorkingDirWithInterruptHandler(const std::string& command,
                                                        const std::vector<std::string>& args,
                                                        const std::string& workingDir, bool showOutput,
                                                        const std::vector<std::string>& secrets,
                                                        const std::vector<std::string>& envVariables) {
  return execCommandInWorkingDirInternal(command, args, {.WorkingDir = workingDir, .ShowOutput = showOutput,
                                                         .CancelOnInterrupt = true, .Secrets = secrets,
                                                         .EnvVariables = envVariables});
}

Status ExecInWorkingDirWithSecrets(const std::string& command, const std::string& workingDir,
                                   const std::vector<std::string>& secrets) {
  const ExecOptions options{.WorkingDir = workingDir, .ShowOutput = Verbose, .Secrets = secrets, .EnvVariables = {}};
  return execCommandInWorkingDirInternal(command, {}, options).Exit;
}

vk::Error OutputError(const ExecOutcome& outcome) {
  std::string_view text = Trim(outcome.Output);
  if (text.empty() && !outcome.Exit) return outcome.Exit.error();
  return vk::Error(std::string(text));
}

}  // namespace vk
