#include "util/console.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>

#include <fmt/format.h>

#include "util/scope_guard.h"
#include "util/text.h"

namespace vk::console {

namespace {

// Written by the command handler before any other thread starts; only read afterwards.
Settings settings;

// Whether a step's line is on screen and how: notes printed during the step go above it.
enum class StepLine { None, Open, Animated };
StepLine stepLine = StepLine::None;
// Keeps a note and a redraw of the step's line from mixing their bytes.
std::mutex lineMu;

constexpr std::string_view kSpinnerFrames[] = {"⠋", "⠙", "⠹", "⠸", "⠼", "⠴", "⠦", "⠧", "⠇", "⠏"};
constexpr auto kFrameInterval = std::chrono::milliseconds(80);
constexpr const char* kCiEnvVarNames[] = {"CI",       "CONTINUOUS_INTEGRATION", "GITHUB_ACTIONS", "GITLAB_CI",
                                          "CIRCLECI", "BUILDKITE",              "TF_BUILD"};

std::string colour(std::string_view code, std::string_view text) {
  if (!settings.Colour) return std::string(text);
  std::string out;
  out.reserve(code.size() + text.size() + 4);
  out += code;
  out += text;
  out += "\x1b[0m";
  return out;
}

// Written by the step's thread, read by the thread that draws.
std::mutex detailMu;
std::string stepDetail;

std::string currentDetail() {
  std::lock_guard lock(detailMu);
  return stepDetail;
}

unsigned columns() { return settings.Columns ? settings.Columns() : 0; }

// The step's line while it runs: frame, label, three dots, the step's detail and the elapsed time.
void drawFrame(size_t frame, std::string_view label, std::chrono::steady_clock::time_point start) {
  std::lock_guard lock(lineMu);
  StatusUpdate(FitStepLine(Yellow(kSpinnerFrames[frame]), label, "... ", currentDetail(), ElapsedTime(start), columns()));
}

// Where steps fold (and not in verbose mode), a step that succeeds leaves nothing on screen.
bool foldsSteps() { return settings.FoldSteps && !settings.Verbose; }

void drawFinal(bool ok, std::string_view label, std::chrono::steady_clock::time_point start) {
  std::lock_guard lock(lineMu);
  stepLine = StepLine::None;
  if (ok && foldsSteps()) {
    // The animated line goes; the caller's line is written where it was.
    StatusUpdate("");
    return;
  }
  std::string mark = ok ? Green("✓") : Red("✗");
  StatusUpdate(FitStepLine(mark, label, " ", "", ElapsedTime(start), columns()));
  NewLine();
}

// Characters on screen: UTF-8 lead bytes, without the ESC "[...<letter>" sequences.
size_t visibleWidth(std::string_view s) {
  size_t width = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\x1b' && i + 1 < s.size() && s[i + 1] == '[') {
      i += 2;
      while (i < s.size() && !((s[i] >= 'A' && s[i] <= 'Z') || (s[i] >= 'a' && s[i] <= 'z'))) ++i;
      continue;
    }
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) ++width;
  }
  return width;
}

// The first `width` characters of a text without escape sequences, "…" as the last of them when
// it had to be cut.
std::string cutTo(std::string_view s, size_t width) {
  if (visibleWidth(s) <= width) return std::string(s);
  if (width == 0) return "";
  size_t kept = 0, end = 0;
  for (; end < s.size(); ++end) {
    if ((static_cast<unsigned char>(s[end]) & 0xC0) != 0x80 && kept++ == width - 1) break;
  }
  return std::string(s.substr(0, end)) + "…";
}

// Accessed from the drawing thread and the step's thread alike.
std::atomic<bool> atLineStart{true};
std::atomic<bool> detailHidden{false};

void setStepLine(StepLine state) {
  std::lock_guard lock(lineMu);
  stepLine = state;
}

}  // namespace

Settings Configure(const Settings& next) {
  Settings previous = settings;
  settings = next;
  // Each configuration starts a console on which nothing was left out yet.
  detailHidden = false;
  return previous;
}

const Settings& Current() { return settings; }

Settings ReadSettings(const EnvLookup& env, bool stdoutIsTerminal) {
  Settings read;
  read.Animate = SpinnerAnimates(env, stdoutIsTerminal);
  // Set to anything at all, even blanks or "0": the convention asks only for a non-empty value.
  const char* noColour = env("NO_COLOR");
  read.Colour = noColour == nullptr || *noColour == '\0';
  return read;
}

std::string Red(std::string_view text) { return colour("\x1b[31m", text); }
std::string Green(std::string_view text) { return colour("\x1b[32m", text); }
std::string Yellow(std::string_view text) { return colour("\x1b[33m", text); }
std::string Grey(std::string_view text) { return colour("\x1b[90m", text); }

void WriteOut(std::string_view bytes) {
  // Once the reader of a pipe has gone, nothing more is written; the command itself goes on.
  static std::atomic<bool> readerGone{false};
  if (readerGone) return;
  if (!bytes.empty()) atLineStart = bytes.back() == '\n';
  errno = 0;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size();
  if ((!written || std::fflush(stdout) != 0) && errno == EPIPE) readerGone = true;
}

bool RewritesLines() { return settings.Colour || (settings.Animate && !settings.Verbose); }

void Flush() {
  if (RewritesLines()) WriteOut(kClearToEnd);
}

void Print(std::string_view message) {
  WriteOut(message);
  Flush();
}

void Println(std::string_view message) {
  std::string line(message);
  line += '\n';
  WriteOut(line);
  Flush();
}

void Reset() {
  // Without rewriting, the new text goes on a line of its own.
  if (!RewritesLines()) {
    if (!atLineStart) WriteOut("\n");
    return;
  }
  WriteOut("\r");
  Flush();
}

void NewLine() {
  Print("\n");
  Flush();
}

void Status(std::string_view message) {
  Print(message);
  if (settings.Verbose) Print("\n");
  Flush();
}

void StatusUpdate(std::string_view message) {
  Reset();
  Print(message);
  Flush();
}

void MarkDetailHidden() { detailHidden = true; }
bool DetailHidden() { return detailHidden; }

void Log(std::string_view message) {
  if (message.empty()) return;
  if (!settings.Verbose) {
    MarkDetailHidden();
    return;
  }
  std::string line(message);
  line += '\n';
  WriteOut(line);
}

std::string ElapsedTime(std::chrono::steady_clock::time_point start) {
  return Grey(fmt::format("[{}s]", SecondsText(std::chrono::steady_clock::now() - start)));
}

void Error(std::string_view message, std::string_view command) {
  std::string hint = settings.Verbose || !DetailHidden() ? std::string("\n")
                             : fmt::format(" Run {} to get more details about this error.\n",
                                           Yellow(fmt::format("{} -- --verbose", command)));
  Println(fmt::format("\n{}{}.{}", Red("Error: "), message, hint));
  Flush();
}

void Fail(const vk::Error& err, std::string_view message, std::string_view command) {
  // A line that is never rewritten keeps its text; the report starts below it.
  if (!RewritesLines() && !atLineStart) WriteOut("\n");
  Println(Red(err.Message()));
  Error(message, command);
  std::fflush(stdout);
  std::exit(1);
}

void Note(std::string_view message) {
  std::lock_guard lock(lineMu);
  std::string text;
  // The animated line is redrawn below the note by the next frame; an open plain line keeps its
  // label and gets its mark on the line after the note.
  if (stepLine == StepLine::Animated) text = "\r" + std::string(kClearToEnd);
  if (stepLine == StepLine::Open) {
    text = "\n";
    stepLine = StepLine::None;  // the label's line is ended once; later notes follow directly
  }
  text += message;
  text += '\n';
  WriteOut(text);
  Flush();
}

void StepNote(std::string_view message) {
  if (foldsSteps()) {
    MarkDetailHidden();
    return;
  }
  Note(message);
}

bool IsTruthy(const char* raw) {
  if (raw == nullptr) return false;
  std::string value = ToLower(Trim(raw));
  if (value.empty()) return false;
  return value != "0" && value != "no" && value != "off" && value != "false";
}

bool InCI(const EnvLookup& env) {
  for (const char* name : kCiEnvVarNames) {
    if (IsTruthy(env(name))) return true;
  }
  return false;
}

bool SpinnerAnimates(const EnvLookup& env, bool stdoutIsTerminal) {
  if (IsTruthy(env("VORKANTEL_NO_SPINNER"))) return false;
  if (InCI(env)) return false;
  if (IsTruthy(env("VORKANTEL_FORCE_SPINNER"))) return true;
  return stdoutIsTerminal;
}

std::string FitStepLine(std::string_view mark, std::string_view label, std::string_view separator,
                        std::string_view detail, std::string_view elapsed, unsigned columns) {
  std::string shownDetail(detail);
  std::string shownLabel(label);
  std::string shownSeparator(separator);
  const auto line = [&] {
    return std::string(mark) + " " + shownLabel + shownSeparator + shownDetail + (shownDetail.empty() ? "" : " ") +
           std::string(elapsed);
  };
  // The last column stays free: some terminals wrap as soon as it is written.
  if (columns == 0 || visibleWidth(line()) < columns) return line();
  const size_t room = columns - 1;
  const size_t fixed = visibleWidth(mark) + 1 + visibleWidth(separator) + visibleWidth(elapsed);
  const size_t free = room > fixed ? room - fixed : 0;
  const size_t labelWidth = visibleWidth(shownLabel);
  // The detail gives way first: cut after its last blank that fits ("48.2 of 118.0 MB (41%)…"),
  // or dropped when too little of it would be left to say anything.
  constexpr size_t kShortestDetail = 8;
  const size_t detailRoom = free > labelWidth + 1 ? free - labelWidth - 1 : 0;
  if (detailRoom < kShortestDetail) {
    shownDetail.clear();
  } else {
    size_t blank = shownDetail.rfind(' ', detailRoom - 1);
    std::string kept = shownDetail.substr(0, blank == std::string::npos ? detailRoom - 1 : blank);
    while (!kept.empty() && (kept.back() == ',' || kept.back() == ' ')) kept.pop_back();
    shownDetail = kept + "…";
  }
  if (visibleWidth(line()) < columns) return line();
  // Then the label, which keeps its start; the dots after a cut label would only take room.
  shownSeparator = " ";
  const size_t labelRoom = room > visibleWidth(mark) + 2 + visibleWidth(elapsed)
                               ? room - visibleWidth(mark) - 2 - visibleWidth(elapsed)
                               : 0;
  shownLabel = cutTo(shownLabel, labelRoom);
  return line();
}

void SetStepDetail(std::string_view detail) {
  std::lock_guard lock(detailMu);
  stepDetail.assign(detail);
}

vk::Status RunWithSpinner(std::string_view label, const std::function<vk::Status()>& step) {
  const auto start = std::chrono::steady_clock::now();
  SetStepDetail("");
  OnExit clearDetail([] { SetStepDetail(""); });

  if (settings.Verbose || !settings.Animate) {
    // A line written once cannot be taken back: where steps fold, only a failure is written.
    const bool fold = foldsSteps();
    if (!fold) Status(Yellow("›") + " " + std::string(label) + "...");
    // In verbose mode the start line has ended already.
    setStepLine(settings.Verbose || fold ? StepLine::None : StepLine::Open);
    OnExit closeLine([] { setStepLine(StepLine::None); });
    vk::Status result = step();
    if (fold) {
      if (!result) Println(Red("✗") + " " + std::string(label) + " " + ElapsedTime(start));
      return result;
    }
    if (!result) return result;
    StatusUpdate(Green("✓") + " " + std::string(label) + " " + ElapsedTime(start));
    NewLine();
    return result;
  }

  // One-slot completion channel: the worker never waits when it finishes.
  std::mutex mu;
  std::condition_variable done;
  std::optional<vk::Status> outcome;
  // An exception of the step is thrown again on the calling thread, as without the spinner.
  std::exception_ptr thrown;
  setStepLine(StepLine::Animated);
  std::thread worker([&] {
    vk::Status r;
    try {
      r = step();
    } catch (...) {
      thrown = std::current_exception();
    }
    std::lock_guard lock(mu);
    outcome.emplace(std::move(r));
    done.notify_one();
  });

  size_t frame = 0;
  drawFrame(frame, label, start);
  auto nextTick = start + kFrameInterval;
  {
    std::unique_lock lock(mu);
    while (!done.wait_until(lock, nextTick, [&] { return outcome.has_value(); })) {
      frame = (frame + 1) % std::size(kSpinnerFrames);
      lock.unlock();
      drawFrame(frame, label, start);
      lock.lock();
      nextTick += kFrameInterval;
    }
  }
  worker.join();
  if (thrown) {
    drawFinal(false, label, start);
    std::rethrow_exception(thrown);
  }
  vk::Status result = std::move(*outcome);
  drawFinal(result.has_value(), label, start);
  return result;
}

}  // namespace vk::console
