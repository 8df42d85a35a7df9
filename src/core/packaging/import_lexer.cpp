#include "core/packaging/import_lexer.h"

#include <algorithm>
#include <array>
#include <utility>

namespace vk {

namespace {

enum class Kind { Identifier, Punctuator, String, Template, Number, Regex };

struct Token {
  Kind kind = Kind::Punctuator;
  std::string_view text;  // the name or punctuator; a string's or a whole template's contents
  bool literal = false;   // a template literal without substitutions
};

bool isIdentifierChar(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
         c == '\\' || c >= 0x80;
}

bool isLineEnd(char c) { return c == '\n' || c == '\r'; }

// Keywords after which an expression, and so a regular expression, may begin.
bool keywordBeforeExpression(std::string_view word) {
  static constexpr std::array<std::string_view, 16> words = {
      "return", "typeof", "case", "void", "in",   "of",   "new",     "delete",
      "throw",  "yield",  "await", "instanceof", "do", "else", "extends", "export",
  };
  for (std::string_view w : words)
    if (w == word) return true;
  return false;
}

// Splits code into the tokens that matter here; whitespace and comments are skipped.
class Lexer {
 public:
  explicit Lexer(std::string_view code) : s_(code) {
    if (s_.starts_with("\xEF\xBB\xBF")) i_ = 3;
    if (s_.substr(i_).starts_with("#!")) skipLine();
  }

  // The next token; false at the end of the code.
  bool next(Token& t) {
    while (true) {
      skipSpace();
      if (i_ >= s_.size()) return false;
      const char c = s_[i_];
      if (c == '/' && i_ + 1 < s_.size() && s_[i_ + 1] == '/') {
        skipLine();
        continue;
      }
      if (c == '/' && i_ + 1 < s_.size() && s_[i_ + 1] == '*') {
        const size_t close = s_.find("*/", i_ + 2);
        i_ = close == std::string_view::npos ? s_.size() : close + 2;
        continue;
      }
      if (c == '\'' || c == '"') {
        t = Token{Kind::String, quoted(c), false};
        return finish(t);
      }
      if (c == '`') {
        ++i_;
        if (!templateChunk(/*fresh=*/true, t)) continue;
        return finish(t);
      }
      if (c == '/' && regexAllowed_ && regex()) {
        t = Token{Kind::Regex, {}, false};
        return finish(t);
      }
      if (isIdentifierChar(static_cast<unsigned char>(c)) && !(c >= '0' && c <= '9')) {
        t = Token{Kind::Identifier, word(), false};
        return finish(t);
      }
      if (c == '#' && i_ + 1 < s_.size() && isIdentifierChar(static_cast<unsigned char>(s_[i_ + 1]))) {
        ++i_;  // a private name
        t = Token{Kind::Identifier, word(), false};
        return finish(t);
      }
      if ((c >= '0' && c <= '9') || (c == '.' && i_ + 1 < s_.size() && s_[i_ + 1] >= '0' && s_[i_ + 1] <= '9')) {
        const size_t start = i_;
        while (i_ < s_.size() && (isIdentifierChar(static_cast<unsigned char>(s_[i_])) || s_[i_] == '.')) ++i_;
        t = Token{Kind::Number, s_.substr(start, i_ - start), false};
        return finish(t);
      }
      if (punctuator(c, t)) return true;
    }
  }

  // The literal parts of the template literals read so far: [begin, end) offsets.
  const std::vector<std::pair<size_t, size_t>>& templateChunks() const { return chunks_; }

 private:
  void skipSpace() {
    while (i_ < s_.size() && static_cast<unsigned char>(s_[i_]) <= ' ') ++i_;
  }
  void skipLine() {
    while (i_ < s_.size() && !isLineEnd(s_[i_])) ++i_;
  }

  std::string_view word() {
    const size_t start = i_;
    while (i_ < s_.size() && isIdentifierChar(static_cast<unsigned char>(s_[i_]))) ++i_;
    return s_.substr(start, i_ - start);
  }

  // A string from its opening quote; an unterminated one ends at its line end.
  std::string_view quoted(char quote) {
    const size_t start = ++i_;
    while (i_ < s_.size() && s_[i_] != quote && !isLineEnd(s_[i_])) {
      if (s_[i_] == '\\' && i_ + 1 < s_.size()) {
        // An escaped line end continues the string.
        if (s_[i_ + 1] == '\r' && i_ + 2 < s_.size() && s_[i_ + 2] == '\n') ++i_;
        i_ += 2;
      } else {
        ++i_;
      }
    }
    const std::string_view text = s_.substr(start, std::min(i_, s_.size()) - start);
    if (i_ < s_.size() && s_[i_] == quote) ++i_;
    return text;
  }

  // Reads template text after "`" or after the "}" that closes a substitution, up to the closing
  // "`" (a token, true) or the next "${" (false: code follows).
  bool templateChunk(bool fresh, Token& t) {
    const size_t start = i_;
    while (i_ < s_.size()) {
      const char c = s_[i_];
      if (c == '\\') {
        i_ += 2;
      } else if (c == '`') {
        chunks_.emplace_back(start, i_);
        t = Token{Kind::Template, s_.substr(start, i_ - start), fresh};
        ++i_;
        return true;
      } else if (c == '$' && i_ + 1 < s_.size() && s_[i_ + 1] == '{') {
        chunks_.emplace_back(start, i_);
        i_ += 2;
        nest_.push_back('$');
        regexAllowed_ = true;
        return false;
      } else {
        ++i_;
      }
    }
    i_ = s_.size();
    chunks_.emplace_back(start, i_);
    t = Token{Kind::Template, s_.substr(start, i_ - start), fresh};
    return true;
  }

  // A regular expression from its "/", when it ends on its line; otherwise nothing is consumed.
  bool regex() {
    size_t j = i_ + 1;
    bool inClass = false;
    while (true) {
      if (j >= s_.size() || isLineEnd(s_[j])) return false;
      const char c = s_[j];
      if (c == '\\') {
        if (j + 1 >= s_.size() || isLineEnd(s_[j + 1])) return false;
        j += 2;
        continue;
      }
      if (c == '[') inClass = true;
      if (c == ']') inClass = false;
      ++j;
      if (c == '/' && !inClass) break;
    }
    while (j < s_.size() && isIdentifierChar(static_cast<unsigned char>(s_[j]))) ++j;
    i_ = j;
    return true;
  }

  // Punctuation: brackets are tracked, the rest taken one character at a time ("++" and "--"
  // whole). False when the character ends a substitution and its template goes on.
  bool punctuator(char c, Token& t) {
    const size_t start = i_++;
    bool controlHead = false;
    if (c == '(') {
      const bool head = prev_.kind == Kind::Identifier &&
                        (prev_.text == "if" || prev_.text == "while" || prev_.text == "for" || prev_.text == "with");
      nest_.push_back(head ? 'c' : '(');
    } else if (c == ')') {
      if (!nest_.empty() && (nest_.back() == '(' || nest_.back() == 'c')) {
        controlHead = nest_.back() == 'c';
        nest_.pop_back();
      }
    } else if (c == '{') {
      nest_.push_back('{');
    } else if (c == '}') {
      while (!nest_.empty() && (nest_.back() == '(' || nest_.back() == 'c')) nest_.pop_back();
      if (!nest_.empty() && nest_.back() == '$') {
        nest_.pop_back();
        if (!templateChunk(/*fresh=*/false, t)) return false;
        return finish(t);
      }
      if (!nest_.empty()) nest_.pop_back();
    } else if ((c == '+' || c == '-') && i_ < s_.size() && s_[i_] == c) {
      ++i_;
      // "a++ / b" divides; "x = ++/re/" cannot be written: the state stays what it was.
      t = Token{Kind::Punctuator, s_.substr(start, 2), false};
      prev_ = t;
      return true;
    }
    t = Token{Kind::Punctuator, s_.substr(start, 1), false};
    prev_ = t;
    if (c == ')') {
      regexAllowed_ = controlHead;
    } else {
      // After "}" both are possible: a regular expression is read when it ends on its line.
      regexAllowed_ = c != ']';
    }
    return true;
  }

  bool finish(const Token& t) {
    prev_ = t;
    if (t.kind == Kind::Identifier) {
      regexAllowed_ = keywordBeforeExpression(t.text);
    } else {
      regexAllowed_ = false;
    }
    return true;
  }

  std::string_view s_;
  size_t i_ = 0;
  bool regexAllowed_ = true;
  Token prev_;
  std::vector<char> nest_;  // '(' , 'c' (the head of a control statement), '{', '$' (a substitution)
  std::vector<std::pair<size_t, size_t>> chunks_;
};

bool literalText(const Token& t) { return t.kind == Kind::String || (t.kind == Kind::Template && t.literal); }

bool isWord(const Token& t, std::string_view word) { return t.kind == Kind::Identifier && t.text == word; }

bool isPunctuator(const Token& t, std::string_view p) { return t.kind == Kind::Punctuator && t.text == p; }

}  // namespace

std::vector<std::string> ScanImportSpecifiers(std::string_view code) {
  // from, side-effect import, import(), require()
  std::array<std::vector<std::string>, 4> forms;
  Lexer lexer(code);
  Token before, last, t;
  // A call's literal argument counts once the call's ")" (or the "," before import attributes)
  // shows that the argument was the literal alone.
  int pendingForm = -1;
  std::string_view pending;
  while (lexer.next(t)) {
    if (pendingForm >= 0 && (isPunctuator(t, ")") || isPunctuator(t, ",")))
      forms[static_cast<size_t>(pendingForm)].emplace_back(pending);
    pendingForm = -1;
    if (literalText(t)) {
      if (isWord(last, "from")) {
        forms[0].emplace_back(t.text);
      } else if (isWord(last, "import")) {
        forms[1].emplace_back(t.text);
      } else if (isPunctuator(last, "(") && (isWord(before, "import") || isWord(before, "require"))) {
        pendingForm = isWord(before, "import") ? 2 : 3;
        pending = t.text;
      }
    }
    before = last;
    last = t;
  }
  std::vector<std::string> specs;
  for (std::vector<std::string>& form : forms)
    for (std::string& spec : form) specs.push_back(std::move(spec));
  return specs;
}

std::string blankTemplateLiterals(std::string_view code) {
  Lexer lexer(code);
  Token t;
  while (lexer.next(t)) {
  }
  std::string out(code);
  for (const auto& [begin, end] : lexer.templateChunks())
    for (size_t i = begin; i < end && i < out.size(); ++i)
      if (!isLineEnd(out[i])) out[i] = ' ';
  return out;
}

}  // namespace vk
