// All user-facing output (namespace vk::console): status lines rewritten in place, verbose-only logs, the failure report
// and the spinner that shows one long step as one line.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "util/env_lookup.h"
#include "util/error.h"

namespace vk {
namespace console {

// How the console writes. The command handler decides it once, before any work, and the console
// only reads it afterwards; the steps get what they need from their run context instead.
struct Settings {
  // Every log line and program output shown, the step's line ends at once. The one holder of the
  // command's --verbose switch: the command boundary sets it, steps read it through their context.
  bool Verbose = false;
  bool Animate = false;  // a step's line shows the spinner unless Verbose (see SpinnerAnimates)
  bool Colour = true;    // colour sequences are written; off with NO_COLOR
  // A step that succeeds leaves no line, nor do its StepNotes: the caller's own line says it is
  // done (one line per cycle of the development loop). Only a failed step's line shows, with
  // its cross. Verbose mode shows every line regardless.
  bool FoldSteps = false;
  // The terminal's width in columns, asked when a step starts and at every redraw (so a resize
  // shows on the next frame); 0 or no function: unknown, lines are not cut.
  unsigned (*Columns)() = nullptr;
};

// Replaces the console's settings; returns the ones it had.
Settings Configure(const Settings& settings);
const Settings& Current();

// The settings of a run from its environment and whether standard output is a terminal: the
// spinner decision, and colour unless NO_COLOR is set to something. Verbose stays off: the
// command boundary sets it from the command's switch.
Settings ReadSettings(const EnvLookup& env, bool stdoutIsTerminal);

inline constexpr std::string_view kClearToEnd = "\x1b[0K";

// Whether lines are rewritten in place ("\r" and the clear sequence). Without colour and with no
// animation running, nothing is: every line is written once, as a log file wants it.
bool RewritesLines();

std::string Red(std::string_view text);
std::string Green(std::string_view text);
std::string Yellow(std::string_view text);
std::string Grey(std::string_view text);

// Raw write to standard output (no clear sequence); every other operation builds on it. Once a
// write finds that the reader of a pipe has gone, later writes are dropped.
void WriteOut(std::string_view bytes);

void Flush();
void Print(std::string_view message);
void Println(std::string_view message);
void Reset();
void NewLine();
void Status(std::string_view message);
void StatusUpdate(std::string_view message);
// Verbose only, non-empty messages only: the message and a line end.
void Log(std::string_view message);
// Something that verbose mode would show was left out (a log line, a program's output): then,
// and only then, the failure report suggests --verbose.
void MarkDetailHidden();
bool DetailHidden();
// A note a step prints while its line is shown (a skipped part, a warning): it gets a line of its
// own above the step's line, which is drawn again below it, so the next update cannot erase it.
void Note(std::string_view message);
// A note that only tells how the running step went ("Packed 3 packages (1.2 MB)"): a Note, left
// out like the step's own line where steps fold.
void StepNote(std::string_view message);
std::string ElapsedTime(std::chrono::steady_clock::time_point start);
// The standard failure line naming the npm command that reproduces the run, with the hint to add
// --verbose when that shows more (DetailHidden).
void Error(std::string_view message, std::string_view command);
// Prints the error, the failure line and ends the process with status 1.
[[noreturn]] void Fail(const vk::Error& err, std::string_view message, std::string_view command);

// Runs one long step under a spinner line; returns exactly the step's result.
vk::Status RunWithSpinner(std::string_view label, const std::function<vk::Status()>& step);

// Text shown after the running step's label on the animated line, such as how far a download is;
// the step's thread may set it at any time. Every step starts and ends without one, and the final
// line never shows it.
void SetStepDetail(std::string_view detail);

// A step's line cut to `columns` (0: not cut) so that it never wraps: frame or mark, label, the
// detail and the elapsed time, of which the detail gives way first, then the label; each cut text
// ends with "…". Widths count characters; the colour sequences take no room. Exposed for tests.
std::string FitStepLine(std::string_view mark, std::string_view label, std::string_view separator,
                        std::string_view detail, std::string_view elapsed, unsigned columns);

// A switch's value is true unless unset, blank, or (ignoring case and outer blanks) 0, no, off or
// false.
bool IsTruthy(const char* value);
bool InCI(const EnvLookup& env);
// VORKANTEL_NO_SPINNER beats the CI detection, which beats VORKANTEL_FORCE_SPINNER; otherwise the
// spinner animates on a terminal only.
bool SpinnerAnimates(const EnvLookup& env, bool stdoutIsTerminal);

}  // namespace console

// The console operations are used everywhere; all but Status and Error (whose names are taken
// by the error types) are reachable without the sub-namespace.
using console::Red;
using console::Green;
using console::Yellow;
using console::Grey;
using console::WriteOut;
using console::Flush;
using console::Print;
using console::Println;
using console::Reset;
using console::NewLine;
using console::StatusUpdate;
using console::Log;
using console::Note;
using console::StepNote;
using console::ElapsedTime;
using console::Fail;
using console::RunWithSpinner;

}  // namespace vk
