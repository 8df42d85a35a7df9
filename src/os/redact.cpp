#include "os/redact.h"

#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <cctype>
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
  std::array<std::unique_ptr<const RE2>, 4> rawCommand;
  // The whole match is masked, certificate label included.
  std::array<std::unique_ptr<const RE2>, 2> outputFullReplace;
  // Flag and separator in group 1; the rest of the word is masked.
  std::array<std::unique_ptr<const RE2>, 5> outputPrefixReplace;
};

const Patterns& patterns() {
  static const Patterns p{
      // The switch with a blank, or at a word start joined to its value by ":" or "=".
      {compile(R"re((?i)(/p\s+|(?:^|[\s"])/p[:=])([^\s"]+|"[^"]*"))re"),
       compile(R"re((?i)(-p\s+|(?:^|[\s"])-p[:=])([^\s"]+|"[^"]*"))re"),
       compile(R"re((?i)(--password\s+|(?:^|[\s"])--password[:=])([^\s"]+|"[^"]*"))re"),
       // The password options of OpenSSL, keytool and jarsigner, with a blank, "=" or ":" before the value.
       compile(R"re((?i)((?:^|[\s"])-(?:-?pass|storepass|keypass)(?:\s+|[=:]))([^\s"]+|"[^"]*"))re")},
      {compile(R"re(Developer ID Application:[^:\n]+)re"), compile(R"re((?i)Apple Development:[^:\n]+)re")},
      {compile(R"re((?i)(--notaryPassword[=\s]+)\S+)re"), compile(R"re((?i)(--notaryAppleId[=\s]+)\S+)re"),
       compile(R"re((?i)(--notaryTeamId[=\s]+)\S+)re"), compile(R"re((?i)(--signAppIdentity[=\s]+)\S+)re"),
       compile(R"re((?i)(--signParams[=\s]+)\S+)re")},
  };
  return p;
}

constexpr std::string_view kSensitiveArgFlags[] = {"--notarypassword", "--notaryappleid", "--notaryteamid",
                                                   "--signappidentity", "--signparams",   "--password",
                                                   "-pass",             "--pass",         "-storepass",
                                                   "-keypass"};

bool isSensitiveFlag(std::string_view arg) {
  std::string lower = ToLower(arg);
  if (lower == "--sign") return true;
  return std::find(std::begin(kSensitiveArgFlags), std::end(kSensitiveArgFlags), lower) !=
         std::end(kSensitiveArgFlags);
}

// Where the value of a sensitive flag joined to it by "=" or ":" ("--password=x") starts; npos
// for any other argument.
size_t joinedValueStart(std::string_view arg) {
  const size_t joiner = arg.find_first_of("=:");
  if (joiner == std::string_view::npos || !isSensitiveFlag(arg.substr(0, joiner))) return std::string_view::npos;
  return joiner + 1;
}

// Shorter lines of a secret that spans lines are not masked on their own: a mask for every "a"
// or "=" would hide the output, and so few characters say little of the secret.
constexpr size_t kMinSecretLine = 3;

// The secrets to look for, longest first (so a secret that contains another is masked whole):
// each secret, and each line of one that spans lines, since output is masked line by line and a
// secret with a line break never stands whole on one line.
std::vector<std::string> secretParts(const std::vector<std::string>& secrets) {
  std::vector<std::string> parts;
  for (const std::string& secret : secrets) {
    // Without its outer line ends, so the masked output keeps its lines.
    const size_t first = secret.find_first_not_of("\r\n");
    if (first == std::string::npos) continue;
    parts.push_back(secret.substr(first, secret.find_last_not_of("\r\n") + 1 - first));
    if (secret.find_first_of("\r\n") == std::string::npos) continue;
    for (size_t at = 0; at < secret.size();) {
      const size_t end = std::min(secret.find_first_of("\r\n", at), secret.size());
      if (end - at >= kMinSecretLine) parts.push_back(secret.substr(at, end - at));
      at = end + 1;
    }
  }
  std::stable_sort(parts.begin(), parts.end(), [](const std::string& a, const std::string& b) {
    return a.size() > b.size();
  });
  parts.erase(std::unique(parts.begin(), parts.end()), parts.end());
  return parts;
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
    if (size_t value = joinedValueStart(args[i]); value != std::string::npos) {
      out[i] = args[i].substr(0, value) + std::string(kMask);
      continue;
    }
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

namespace {

// RedactOutput with the secrets already in their parts (secretParts).
std::string redactParts(std::string_view text, const std::vector<std::string>& parts) {
  std::string out(text);
  for (const std::string& secret : parts) {
    if (out.find(secret) != std::string::npos) out = ReplaceAll(out, secret, kMask);
  }
  const Patterns& p = patterns();
  maskRawCommand(out);
  for (const auto& re : p.outputFullReplace) replaceAll(out, *re, kMask);
  for (const auto& re : p.outputPrefixReplace) replaceAll(out, *re, R"(\1***)");
  return out;
}

}  // namespace

std::string RedactOutput(std::string_view text, const std::vector<std::string>& secrets) {
  return redactParts(text, secretParts(secrets));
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

redactingWriter::redactingWriter(ByteSink& dest, const std::vector<std::string>& secrets, size_t maxHeldLine)
    : dest_(dest), secrets_(secretParts(secrets)), maxHeldLine_(maxHeldLine) {}

Status redactingWriter::Write(std::string_view bytes) {
  if (droppingLine_) {
    const size_t nl = bytes.find('\n');
    if (nl == std::string_view::npos) return {};
    droppingLine_ = false;
    bytes.remove_prefix(nl);
  }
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
    result = dest_.Write(redactParts(line, secrets_));
    if (!result) break;
  }
  buf_.erase(0, start);
  if (result && buf_.size() > maxHeldLine_) result = forwardPart();
  return result;
}

namespace {

// Where every secret and every pattern match lies in text, as [begin, end) spans.
std::vector<std::pair<size_t, size_t>> sensitiveSpans(std::string_view text, const std::vector<std::string>& secrets) {
  std::vector<std::pair<size_t, size_t>> spans;
  for (const std::string& secret : secrets) {
    for (size_t at = text.find(secret); at != std::string_view::npos; at = text.find(secret, at + 1))
      spans.emplace_back(at, at + secret.size());
  }
  const Patterns& p = patterns();
  std::vector<const RE2*> all;
  for (const auto& re : p.rawCommand) all.push_back(re.get());
  for (const auto& re : p.outputFullReplace) all.push_back(re.get());
  for (const auto& re : p.outputPrefixReplace) all.push_back(re.get());
  for (const RE2* re : all) {
    re2::StringPiece input(text.data(), text.size());
    re2::StringPiece match;
    size_t from = 0;
    while (from <= text.size() &&
           re->Match(input, from, text.size(), RE2::UNANCHORED, &match, 1)) {
      const size_t begin = static_cast<size_t>(match.data() - text.data());
      spans.emplace_back(begin, begin + match.size());
      from = begin + std::max<size_t>(match.size(), 1);
    }
  }
  return spans;
}

}  // namespace

Status redactingWriter::forwardPart() {
  if (droppingLine_) {
    buf_.clear();
    return {};
  }
  size_t longest = kPatternReach;
  for (const std::string& s : secrets_) longest = std::max(longest, s.size());
  // The tail that could still be the start of a secret or a pattern stays; the cut goes at the
  // start of a word, so a flag's value is not separated from the rest of its word.
  size_t cut = buf_.size() - std::min(buf_.size() - 1, longest);
  auto wordStart = [&](size_t at) {
    for (size_t i = at; i > 0; --i) {
      if (std::isspace(static_cast<unsigned char>(buf_[i - 1])) && !std::isspace(static_cast<unsigned char>(buf_[i])))
        return i;
    }
    return at;
  };
  cut = wordStart(cut);
  // Never inside or at the end of a secret or a match (which might go on): the cut moves to the
  // start of every one that reaches it, until none does.
  const auto spans = sensitiveSpans(buf_, secrets_);
  for (bool moved = true; moved && cut > 0;) {
    moved = false;
    for (const auto& [begin, end] : spans) {
      if (begin < cut && end >= cut) {
        cut = wordStart(begin);
        moved = true;
      }
    }
  }
  if (cut == 0) {
    if (buf_.size() <= 2 * maxHeldLine_) return {};
    // One sensitive run longer than any held line: it is masked whole, with the rest of its line.
    Status result = dest_.Write(kMask);
    buf_.clear();
    droppingLine_ = true;
    return result;
  }
  Status result = dest_.Write(redactParts(std::string_view(buf_).substr(0, cut), secrets_));
  buf_.erase(0, cut);
  return result;
}

void redactingWriter::flush() {
  if (buf_.empty()) return;
  (void)dest_.Write(redactParts(buf_, secrets_));
  buf_.clear();
}

}  // namespace vk
