// All user-facing output (namespace vk::console): status lines rewritten in place, verbose-only logs, the failure report
// and the spinner that shows one long step as one line.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "util/error.h"

namespace vk {
namespace console {

// Set once by the command handler before any work; read only afterwards.
extern bool Verbose;

inline constexpr std::string_view kClearToEnd = "\x1b[0K";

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
std::string ElapsedTime(std::chrono::steady_clock::time_point start);
// The standard failure line naming the npm command that reproduces the run.
void Error(std::string_view message, std::string_view command);
// Prints the error, the failure line and ends the process with status 1.
[[noreturn]] void Fail(const vk::Error& err, std::string_view message, std::string_view command);

// Runs one long step under a spinner line; returns exactly the step's result.
vk::Status RunWithSpinner(std::string_view label, const std::function<vk::Status()>& step);

// Text shown after the running step's label on the animated line, such as how far a download is;
// the step's thread may set it at any time. Every step starts and ends without one, and the final
// line never shows it.
void SetStepDetail(std::string_view detail);

// Environment tests of the spinner decision.
bool hasTruthyEnvValue(const char* name);
bool inCI();
// Whether standard output is a terminal, as the start-up code found it (os/terminal.h) and set it
// with SetStdoutIsTTY; false until then.
void SetStdoutIsTTY(bool isTerminal);
bool stdoutIsTTY();
bool useAnimatedSpinner();

}  // namespace console

// The console operations are used everywhere; all but Status and Error (whose names are taken
// by the error types) are reachable without the sub-namespace.
using console::Verbose;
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
using console::ElapsedTime;
using console::Fail;
using console::RunWithSpinner;

}  // namespace vk
