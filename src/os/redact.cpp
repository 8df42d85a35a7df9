#include "os/redact.h"

#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string_view>

#include "util/text.h"

namespace vk {

namespace {

// Latin-1 mode matches byte by byte, so a value with bytes that are not valid UTF-8 is still
// masked whole instead of stopping at the first odd byte.
std::unique_ptr<const RE2> compile(std::string_view pattern) {
  RE2::Options opts;
  opts.set_encoding(RE2::Options::EncodingLatin1);
  opts.set_log_errors(false);
  return std::make_unique<const RE2>(pattern, opts);
}

struct Patterns {
  // Switch and blank in group 1, the value (bare or double-quoted) in group 2.
  std::array<std::unique_ptr<const RE2>, 3> rawCommand;
  // The whole match is masked, certificate label included.
  std::array<std::unique_ptr<const RE2>, 2> outputFullReplace;
  // Flag and separator in group 1; the rest of the word is masked.
  std::array<std::unique_ptr<const RE2>, 5> outputPrefixReplace;
};

const Patterns& patterns() {
  static const Patterns p{
      {compile(R"re((?i)(/p\s+)([^\s"]+|"[^"]*"))re"), compile(R"re((?i)(-p\s+)([^\s"]+|"[^"]*"))re"),
       compile(R"re((?i)(--password\s+)([^\s"]+|"[^"]*"))re")},
      {compile(R"re(Developer ID Application:[^:\n]+)re"), compile(R"re((?i)Apple Development:[^:\n]+)re")},
      {compile(R"re((?i)(--notaryPassword[=\s]+)\S+)re"), compile(R"re((?i)(--notaryAppleId[=\s]+)\S+)re"),
       compile(R"re((?i)(--notaryTeamId[=\s]+)\S+)re"), compile(R"re((?i)(--signAppIdentity[=\s]+)\S+)re"),
       compile(R"re((?i)(--signParams[=\s]+)\S+)re")},
  };
  return p;
}

constexpr std::string_view kSensitiveArgFlags[] = {"--notarypassword", "--notaryappleid", "--notaryteamid",
                                                   "--signappidentity", "--signparams",   "--password"};

bool isSensitiveFlag(std::string_view arg) {
  std::string lower = ToLower(arg);
  if (lower == "--sign") return true;
  return std::find(std::begin(kSensitiveArgFlags), std::end(kSensitiveArgFlags), lower) !=
         std::end(kSensitiveArgFlags);
}

void replaceAll(std::string& text, const RE2& re, std::string_view rewrite) {
  RE2::GlobalReplace(&text, re, re2::StringPiece(rewrite.data(), rewrite.size()));
}

void maskRawCommand(std::string& text) {
  for (const auto& re : patterns().rawCommand) replaceAll(text, *re, R"(\1***)");
}

}  // namespace

std::vector<std::string> redactArgs(const std::vector<std::string>& args) {
  std::vector<std::string> out = args;
  for (size_t i = 0; i < out.size(); ++i) {
    if (isSensitiveFlag(args[i]) && i + 1 < out.size()) {
      out[i + 1] = std::string(kMask);
      ++i;
    }
  }
  return out;
}

std::string formatCommandForLog(const std::string& command, const std::vector<std::string>& args) {
  if (args.empty()) {
    std::string line = command;
    maskRawCommand(line);
    return line;
  }
  return command + " " + Join(redactArgs(args), " ");
}

std::string RedactOutput(std::string_view text, const std::vector<std::string>& secrets) {
  std::vector<std::string_view> ordered;
  for (const auto& s : secrets) {
    if (!s.empty()) ordered.push_back(s);
  }
  // Longest first, so a secret that contains another is masked whole.
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](std::string_view a, std::string_view b) { return a.size() > b.size(); });

  std::string out(text);
  for (std::string_view secret : ordered) {
    if (out.find(secret) != std::string::npos) out = ReplaceAll(out, secret, kMask);
  }
  const Patterns& p = patterns();
  maskRawCommand(out);
  for (const auto& re : p.outputFullReplace) replaceAll(out, *re, kMask);
  for (const auto& re : p.outputPrefixReplace) replaceAll(out, *re, R"(\1***)");
  return out;
}

std::string RedactUrl(std::string_view url) {
  const size_t scheme = url.find("://");
  const size_t start = scheme == std::string_view::npos ? 0 : scheme + 3;
  const size_t end = std::min(url.find_first_of("/?#", start), url.size());
  const size_t at = url.substr(start, end - start).rfind('@');
  if (at == std::string_view::npos) return std::string(url);
  return std::string(url.substr(0, start)) + std::string(kMask) + std::string(url.substr(start + at));
}

std::vector<std::string> PasswordValuesInCommand(std::string_view command) {
  std::vector<std::string> values;
  for (const auto& re : patterns().rawCommand) {
    re2::StringPiece input(command.data(), command.size());
    re2::StringPiece value;
    while (RE2::FindAndConsume(&input, *re, static_cast<void*>(nullptr), &value)) {
      std::string_view v(value.data(), value.size());
      while (!v.empty() && v.front() == '"') v.remove_prefix(1);
      while (!v.empty() && v.back() == '"') v.remove_suffix(1);
      if (!v.empty()) values.emplace_back(v);
    }
  }
  return values;
}

Status redactingWriter::Write(std::string_view bytes) {
  // Only the new bytes can hold the first line end, so a long partial line is not rescanned.
  size_t scanFrom = buf_.size();
  buf_.append(bytes);
  size_t start = 0;
  Status result;
  while (true) {
    size_t nl = buf_.find('\n', std::max(start, scanFrom));
    if (nl == std::string::npos) break;
    std::string_view line(buf_.data() + start, nl + 1 - start);
    start = nl + 1;
    result = dest_.Write(RedactOutput(line, secrets_));
    if (!result) break;
  }
  buf_.erase(0, start);
  if (result && buf_.size() > kMaxHeldLine) result = forwardPart();
  return result;
}

Status redactingWriter::forwardPart() {
  size_t longest = 0;
  for (const std::string& s : secrets_) longest = std::max(longest, s.size());
  // The tail that could still be the start of a secret stays; the cut goes after a blank where
  // there is one, so a flag's value is not separated from the rest of its word.
  size_t cut = buf_.size() - std::min(buf_.size() - 1, longest);
  if (size_t blank = buf_.find_last_of(" \t", cut - 1); blank != std::string::npos) cut = blank + 1;
  // Never inside a secret: the cut moves to the start of one that spans it, until none does.
  for (bool moved = true; moved && cut > 0;) {
    moved = false;
    for (const std::string& s : secrets_) {
      if (s.empty()) continue;
      size_t at = buf_.find(s, cut >= s.size() ? cut - s.size() + 1 : 0);
      if (at != std::string::npos && at < cut) cut = at, moved = true;
    }
  }
  if (cut == 0) return {};
  Status result = dest_.Write(RedactOutput(std::string_view(buf_).substr(0, cut), secrets_));
  buf_.erase(0, cut);
  return result;
}

void redactingWriter::flush() {
  if (buf_.empty()) return;
  (void)dest_.Write(RedactOutput(buf_, secrets_));
  buf_.clear();
}

}  // namespace vk
