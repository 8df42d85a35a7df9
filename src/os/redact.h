// Keeps secrets off the console and out of error messages.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

namespace vk {

inline constexpr std::string_view kMask = "***";

// A copy of args with the value after each sensitive flag masked, and that of a flag joined to its
// value by "=" or ":".
std::vector<std::string> redactArgs(const std::vector<std::string>& args);
// The line the runner echoes before it starts a program.
std::string formatCommandForLog(const std::string& command, const std::vector<std::string>& args);
// Masks the secrets and the known secret-bearing patterns in one piece of output. A secret that
// spans lines is masked whole and line by line (each line of three or more characters).
std::string RedactOutput(std::string_view text, const std::vector<std::string>& secrets);
// The URL as it may be shown: the user information of its authority (a name and password
// before "@") replaced by the mask, "http://***@host/path"; any other URL unchanged.
std::string RedactUrl(std::string_view url);
// The values a command line carries after "/p", "-p" or "--password" (with a blank, or joined by
// ":" or "="), without their quotes.
std::vector<std::string> PasswordValuesInCommand(std::string_view command);

// A byte sink that forwards whole lines, redacted. Not safe for concurrent use.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual Status Write(std::string_view bytes) = 0;
};

// A partial line longer than this is passed on in part, cut where no secret or pattern match is
// split, so the result is the same however the output arrives. One sensitive run longer than
// twice this is masked whole up to its line end.
inline constexpr size_t kMaxHeldLine = size_t{4} << 20;
// How far back from the end of a held line a pattern may still begin to match.
inline constexpr size_t kPatternReach = 256;

class redactingWriter : public ByteSink {
 public:
  // maxHeldLine is kMaxHeldLine outside tests, which show the cutting on short lines.
  redactingWriter(ByteSink& dest, const std::vector<std::string>& secrets, size_t maxHeldLine = kMaxHeldLine);
  // Always consumes the whole input; returns the first error of the destination.
  Status Write(std::string_view bytes) override;
  // Forwards the held partial line, redacted; errors of the destination are ignored.
  void flush();

 private:
  // Passes on the first part of a held line that grew beyond maxHeldLine_.
  Status forwardPart();

  ByteSink& dest_;
  const std::vector<std::string> secrets_;  // each secret and the lines of one that spans lines
  const size_t maxHeldLine_;
  std::string buf_;
  bool droppingLine_ = false;  // inside an over-long sensitive run, until its line ends
};

}  // namespace vk
