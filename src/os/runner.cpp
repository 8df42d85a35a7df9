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

// The end of the output, bounded: a child that prints without end must not fill the memory.
class TailSink : public ByteSink {
 public:
  explicit TailSink(size_t limit) : limit_(limit) {}

  Status Write(std::string_view bytes) override {
    buf_.append(bytes);
    // Trimmed only now and then, so each byte is moved a bounded number of times.
    if (buf_.size() > 2 * limit_) trim();
    return {};
  }

  std::string Take() {
    trim();
    if (dropped_ == 0) return std::move(buf_);
    return fmt::format("[output shortened: the first {} bytes are left out]\n", dropped_) + buf_;
  }

 private:
  void trim() {
    if (buf_.size() <= limit_) return;
    size_t cut = buf_.size() - limit_;
    // From a line start where there is one, so no masked line is kept in part.
    if (size_t nl = buf_.find('\n', cut); nl != std::string::npos && nl + 1 < buf_.size()) cut = nl + 1;
    dropped_ += cut;
    buf_.erase(0, cut);
  }

  size_t limit_;
  std::string buf_;
  uint64_t dropped_ = 0;
};

class NullSink : public ByteSink {
 public:
  Status Write(std::string_view) override { return {}; }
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

std::string outputHeldOpenText(const std::string& program) {
  return program + " has ended; a program it started still holds its output open and is not waited for\n";
}

ExecOutcome Exec(const std::string& command, const std::vector<std::string>& args, const ExecOptions& options) {
  if (!options.Echo) console::MarkDetailHidden();  // the command line and its output are what --verbose adds

  TailSink captureBuffer(options.CaptureLimit);
  redactingWriter captureWriter(captureBuffer, options.Secrets);
  NullSink dropped;
  ByteSink& capture = options.Capture == CaptureMode::Dropped     ? static_cast<ByteSink&>(dropped)
                      : options.Capture == CaptureMode::AsWritten ? static_cast<ByteSink&>(captureBuffer)
                                                                  : captureWriter;

  ConsoleSink console;
  redactingWriter consoleWriter(console, options.Secrets);
  // Through the masking writer: a secret can stand anywhere in the command, not only after a flag.
  if (options.Echo) (void)consoleWriter.Write(formatCommandForLog(command, args) + "\n");
  TeeSink both(consoleWriter, capture);

  Status exit = runChild(command, args, options, options.Echo ? static_cast<ByteSink&>(both) : capture);

  captureWriter.flush();
  consoleWriter.flush();

  ExecOutcome outcome{.Output = {}, .Exit = std::move(exit)};
  std::string captured = captureBuffer.Take();
  outcome.Output =
      options.Capture == CaptureMode::AsWritten ? std::move(captured) : RedactOutput(captured, options.Secrets);
  return outcome;
}

vk::Error OutputError(const ExecOutcome& outcome) {
  std::string_view text = Trim(outcome.Output);
  if (text.empty() && !outcome.Exit) return outcome.Exit.error();
  return vk::Error(std::string(text));
}

}  // namespace vk
