// A recording stand-in for the outside programs the tool drives (rcedit.exe, vpk, codesign,
// powershell, cmd, create-dmg, a sign command). The Linux whole-command tests install copies of it
// under those names, and so does the Wine run (scripts/wine-e2e.sh) with its Windows build
// (fake_program.exe, tests/wine). Each copy reads the script "<its own path>.fake.json" (or, when
// that is missing, "<name>.fake.json" in the folder that FAKE_PROGRAM_SCRIPT_DIR names), appends
// the call to the script's record file and answers as the script says. The script format is
// documented in tests/testing/fake_program.h.
//
// Problems of the fake itself (no script, bad script, a placeholder that cannot be filled) print
// "fake: ..." on standard error and end with status 97, so a test never mistakes them for an answer.
#include <nlohmann/json.hpp>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX 1  // as libstdc++ defines it, so the two definitions agree
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vk {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr int kFakeErrorStatus = 97;

struct FakeError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Paths as UTF-8 text and back, on every system (the records and scripts are UTF-8 JSON).
std::string text(const fs::path& p) {
  const std::u8string u = p.u8string();
  return std::string(u.begin(), u.end());
}
fs::path pathOf(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

// ---- The operating system's edge: POSIX, or Windows (the copies that run under Wine). ----

#if defined(_WIN32)

std::string narrow(const wchar_t* w) { return text(fs::path(std::wstring(w))); }

// The arguments as UTF-8: the command line itself, not the narrow argv of the code page.
std::vector<std::string> programArgs(int, char**) {
  int argc = 0;
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
  std::vector<std::string> args;
  for (int i = 1; argv && i < argc; ++i) args.push_back(narrow(argv[i]));
  if (argv) ::LocalFree(argv);
  return args;
}

std::optional<std::string> envValue(const std::string& name) {
  const std::wstring wide = pathOf(name).native();
  const DWORD size = ::GetEnvironmentVariableW(wide.c_str(), nullptr, 0);
  if (size == 0) {
    if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::string();
  }
  std::wstring value(size, L'\0');
  const DWORD n = ::GetEnvironmentVariableW(wide.c_str(), value.data(), size);
  value.resize(n);
  return narrow(value.c_str());
}

fs::path selfPath(const char*) {
  std::wstring buf(32768, L'\0');
  const DWORD n = ::GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
  if (n == 0 || n >= buf.size()) throw FakeError("cannot read the fake's own path");
  return fs::path(buf.substr(0, n));
}

// One write in append mode, as on POSIX.
void appendToFile(const fs::path& path, const std::string& data) {
  HANDLE h = ::CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) throw FakeError("open " + text(path) + ": error " + std::to_string(::GetLastError()));
  DWORD written = 0;
  const BOOL ok = ::WriteFile(h, data.data(), static_cast<DWORD>(data.size()), &written, nullptr);
  ::CloseHandle(h);
  if (!ok || written != data.size()) throw FakeError("write " + text(path) + ": short write");
}

// Windows has no execute bit: a regular file is what it can start.
bool isExecutableFile(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

// Output goes out byte for byte ("\r\n" stays as the script writes it).
void prepareOutput() {
  ::_setmode(::_fileno(stdout), _O_BINARY);
  ::_setmode(::_fileno(stderr), _O_BINARY);
}

#else

std::vector<std::string> programArgs(int argc, char** argv) {
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

std::optional<std::string> envValue(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (!value) return std::nullopt;
  return std::string(value);
}

// The path this copy was started from, absolute. Copies are installed as files, not links, so
// the name in the path is the program's installed name.
fs::path selfPath(const char* argv0) {
#if defined(__linux__)
  (void)argv0;
  std::error_code ec;
  fs::path p = fs::read_symlink("/proc/self/exe", ec);
  if (ec) throw FakeError("cannot read /proc/self/exe: " + ec.message());
  return p;
#else
  // Elsewhere on POSIX: argv[0] as the shell resolved it.
  std::string name = argv0 ? argv0 : "";
  if (name.find('/') != std::string::npos) return fs::absolute(name);
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    fs::path candidate = fs::path(dir.empty() ? "." : dir) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return fs::absolute(candidate);
  }
  throw FakeError("cannot find own path for " + name);
#endif
}

// Appends the text with a single write in append mode, so calls made one after another never
// interleave in the file. Creates the file (0644) when it is missing.
void appendToFile(const fs::path& path, const std::string& data) {
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) throw FakeError("open " + path.string() + ": " + std::strerror(errno));
  ssize_t n = ::write(fd, data.data(), data.size());
  int writeErrno = errno;
  ::close(fd);
  if (n != static_cast<ssize_t>(data.size())) {
    throw FakeError("write " + path.string() + ": " + (n < 0 ? std::strerror(writeErrno) : "short write"));
  }
}

// True when the path is a regular file (after links) that this process may execute.
bool isExecutableFile(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

void prepareOutput() {}

#endif

// ---- Portable from here on. ----

std::string readWholeFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw FakeError("cannot read script " + text(path));
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void checkKeys(const json& obj, std::string_view where, std::initializer_list<std::string_view> allowed) {
  if (!obj.is_object()) throw FakeError(std::string(where) + " must be an object");
  for (const auto& [key, value] : obj.items()) {
    bool known = false;
    for (auto a : allowed) known = known || key == a;
    if (!known) throw FakeError(std::string(where) + " has unknown key \"" + key + "\"");
  }
}

void checkString(const json& obj, std::string_view key, std::string_view where, bool required = false) {
  if (!obj.contains(key)) {
    if (required) throw FakeError(std::string(where) + "." + std::string(key) + " is missing");
    return;
  }
  if (!obj.at(key).is_string()) throw FakeError(std::string(where) + "." + std::string(key) + " must be a string");
}

void checkExit(const json& obj, std::string_view where) {
  if (!obj.contains("exit")) return;
  const json& v = obj.at("exit");
  if (!v.is_number_integer() || v.get<long long>() < 0 || v.get<long long>() > 255) {
    throw FakeError(std::string(where) + ".exit must be an integer from 0 to 255");
  }
}

// A text or a list of texts.
void checkTexts(const json& obj, std::string_view key, std::string_view where) {
  if (!obj.contains(key)) return;
  const json& v = obj.at(key);
  bool ok = v.is_string() || v.is_array();
  if (v.is_array()) {
    for (const auto& item : v) ok = ok && item.is_string();
  }
  if (!ok) throw FakeError(std::string(where) + "." + std::string(key) + " must be a string or a list of strings");
}

std::vector<std::string> texts(const json& obj, std::string_view key) {
  if (!obj.contains(key)) return {};
  const json& v = obj.at(key);
  if (v.is_string()) return {v.get<std::string>()};
  return v.get<std::vector<std::string>>();
}

// Checks every rule up front, so a typo in a rule that did not match is still reported.
void validateScript(const json& script) {
  checkKeys(script, "script", {"record", "env", "rules"});
  checkString(script, "record", "script", true);
  checkTexts(script, "env", "script");
  if (!script.contains("rules")) return;
  if (!script.at("rules").is_array()) throw FakeError("script.rules must be a list");
  const json& rules = script.at("rules");
  for (size_t i = 0; i < rules.size(); ++i) {
    std::string where = "rules[" + std::to_string(i) + "]";
    const json& rule = rules[i];
    checkKeys(rule, where, {"match", "times", "requireExecutable", "files", "stdout", "stderr", "exit"});
    if (rule.contains("times") && (!rule.at("times").is_number_integer() || rule.at("times").get<long long>() < 1)) {
      throw FakeError(where + ".times must be a positive integer");
    }
    if (rule.contains("match")) {
      checkKeys(rule.at("match"), where + ".match", {"arg", "argContains"});
      checkTexts(rule.at("match"), "arg", where + ".match");
      checkTexts(rule.at("match"), "argContains", where + ".match");
    }
    if (rule.contains("requireExecutable") && !rule.at("requireExecutable").is_string()) {
      std::string at = where + ".requireExecutable";
      checkKeys(rule.at("requireExecutable"), at, {"path", "stderr", "exit"});
      checkString(rule.at("requireExecutable"), "path", at, true);
      checkString(rule.at("requireExecutable"), "stderr", at);
      checkExit(rule.at("requireExecutable"), at);
    }
    if (rule.contains("files")) {
      if (!rule.at("files").is_array()) throw FakeError(where + ".files must be a list");
      for (size_t j = 0; j < rule.at("files").size(); ++j) {
        std::string at = where + ".files[" + std::to_string(j) + "]";
        const json& file = rule.at("files")[j];
        checkKeys(file, at, {"path", "content", "from"});
        checkString(file, "path", at, true);
        checkString(file, "content", at);
        checkString(file, "from", at);
        if (file.contains("content") && file.contains("from")) throw FakeError(at + " has both content and from");
      }
    }
    checkString(rule, "stdout", where);
    checkString(rule, "stderr", where);
    checkExit(rule, where);
  }
}

// ---- One call ----

struct Call {
  std::string program;
  std::vector<std::string> args;
  fs::path cwd;
  fs::path selfDir;
};

void recordCall(const json& script, const Call& call) {
  nlohmann::ordered_json line;
  line["program"] = call.program;
  line["args"] = call.args;
  line["cwd"] = text(call.cwd);
  line["env"] = nlohmann::ordered_json::object();
  for (const auto& name : texts(script, "env")) {
    const std::optional<std::string> value = envValue(name);
    line["env"][name] = value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
  }
  // Arguments are not always valid UTF-8; a replaced byte still shows in the record.
  appendToFile(pathOf(script.at("record").get<std::string>()),
               line.dump(-1, ' ', false, json::error_handler_t::replace) + "\n");
}

// The earlier calls of this program in the record file (which other fakes may share).
std::vector<Call> earlierCalls(const json& script, const Call& call) {
  std::vector<Call> calls;
  std::ifstream in(pathOf(script.at("record").get<std::string>()), std::ios::binary);
  for (std::string line; std::getline(in, line);) {
    json record = json::parse(line, nullptr, false);
    if (record.is_discarded() || record.value("program", "") != call.program) continue;
    calls.push_back(Call{call.program, record.at("args").get<std::vector<std::string>>(), {}, {}});
  }
  return calls;
}

bool matchesConditions(const json& rule, const Call& call) {
  if (!rule.contains("match")) return true;
  const json& m = rule.at("match");
  for (const auto& want : texts(m, "arg")) {
    bool found = false;
    for (const auto& a : call.args) found = found || a == want;
    if (!found) return false;
  }
  for (const auto& part : texts(m, "argContains")) {
    bool found = false;
    for (const auto& a : call.args) found = found || a.find(part) != std::string::npos;
    if (!found) return false;
  }
  return true;
}

// A rule with "times" answers only while fewer earlier calls met its conditions.
bool matches(const json& rule, const Call& call, const std::vector<Call>& earlier) {
  if (!matchesConditions(rule, call)) return false;
  if (!rule.contains("times")) return true;
  long long before = 0;
  for (const Call& e : earlier) before += matchesConditions(rule, e) ? 1 : 0;
  return before < rule.at("times").get<long long>();
}

std::string fillPlaceholder(std::string_view name, const Call& call) {
  if (name == "cwd") return text(call.cwd);
  if (name == "dir") return text(call.selfDir);
  if (name.starts_with("arg:")) {
    std::string digits(name.substr(4));
    char* end = nullptr;
    long n = std::strtol(digits.c_str(), &end, 10);
    if (digits.empty() || *end != '\0') throw FakeError("bad placeholder {" + std::string(name) + "}");
    long count = static_cast<long>(call.args.size());
    long index = n < 0 ? count + n : n;
    if (index < 0 || index >= count) {
      throw FakeError("{" + std::string(name) + "}: the call has " + std::to_string(count) + " arguments");
    }
    return call.args[index];
  }
  if (name.starts_with("after:")) {
    std::string_view flag = name.substr(6);
    for (size_t i = 0; i < call.args.size(); ++i) {
      if (call.args[i] != flag) continue;
      if (i + 1 == call.args.size()) throw FakeError("{" + std::string(name) + "}: nothing follows the flag");
      return call.args[i + 1];
    }
    throw FakeError("{" + std::string(name) + "}: the call has no argument " + std::string(flag));
  }
  throw FakeError("unknown placeholder {" + std::string(name) + "}");
}

// Fills the placeholders of a path pattern; a relative result stays relative to the working directory.
fs::path expandPath(const std::string& pattern, const Call& call) {
  std::string out;
  for (size_t i = 0; i < pattern.size();) {
    if (pattern[i] != '{') {
      out += pattern[i++];
      continue;
    }
    size_t close = pattern.find('}', i);
    if (close == std::string::npos) throw FakeError("unclosed placeholder in " + pattern);
    out += fillPlaceholder(std::string_view(pattern).substr(i + 1, close - i - 1), call);
    i = close + 1;
  }
  return pathOf(out);
}

void writeAll(std::FILE* stream, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

// One file of a rule with its placeholders filled.
struct FileToMake {
  fs::path path;
  std::optional<fs::path> from;
  std::string content;
};

void makeFile(const FileToMake& file) {
  std::error_code ec;
  if (file.path.has_parent_path()) fs::create_directories(file.path.parent_path(), ec);
  if (ec) throw FakeError("create folder " + text(file.path.parent_path()) + ": " + ec.message());
  if (file.from) {
    fs::copy_file(*file.from, file.path, fs::copy_options::overwrite_existing, ec);
    if (ec) throw FakeError("copy " + text(*file.from) + " to " + text(file.path) + ": " + ec.message());
    return;
  }
  std::ofstream out(file.path, std::ios::binary | std::ios::trunc);
  out << file.content;
  if (!out.flush()) throw FakeError("cannot write " + text(file.path));
}

int answer(const json& rule, const Call& call) {
  if (rule.contains("requireExecutable")) {
    const json& req = rule.at("requireExecutable");
    std::string pattern = req.is_string() ? req.get<std::string>() : req.at("path").get<std::string>();
    fs::path path = expandPath(pattern, call);
    if (!isExecutableFile(path)) {
      std::string message = req.is_object() && req.contains("stderr") ? req.at("stderr").get<std::string>()
                                                                     : text(path) + ": not an executable file\n";
      writeAll(stderr, message);
      return req.is_object() ? req.value("exit", 1) : 1;
    }
  }
  // Every placeholder is filled before anything is written, so a bad one leaves no partial output.
  std::vector<FileToMake> files;
  for (const auto& file : rule.value("files", json::array())) {
    FileToMake f{expandPath(file.at("path").get<std::string>(), call), std::nullopt, file.value("content", "")};
    if (file.contains("from")) f.from = expandPath(file.at("from").get<std::string>(), call);
    files.push_back(std::move(f));
  }
  for (const auto& file : files) makeFile(file);
  writeAll(stdout, rule.value("stdout", ""));
  writeAll(stderr, rule.value("stderr", ""));
  return rule.value("exit", 0);
}

int runAs(const fs::path& self, int argc, char** argv) {
  Call call;
  call.program = text(self.filename());
  call.selfDir = self.parent_path();
  call.args = programArgs(argc, argv);
  std::error_code ec;
  call.cwd = fs::current_path(ec);
  if (ec) throw FakeError("cannot read the working directory: " + ec.message());

  fs::path scriptPath = self;
  scriptPath += ".fake.json";
  // A copy that the tool under test installed itself (such as vpk from a downloaded archive) finds
  // its script in the folder the test names. (Not a VK_ name: Wine keeps those, Vulkan's, from
  // Windows programs.)
  const std::optional<std::string> scriptDir = envValue("FAKE_PROGRAM_SCRIPT_DIR");
  if (!fs::exists(scriptPath) && scriptDir && !scriptDir->empty())
    scriptPath = pathOf(*scriptDir) / pathOf(call.program + ".fake.json");
  json script = json::parse(readWholeFile(scriptPath), nullptr, false);
  if (script.is_discarded()) throw FakeError("script " + text(scriptPath) + " is not valid JSON");
  try {
    validateScript(script);
  } catch (const FakeError& e) {
    throw FakeError(text(scriptPath) + ": " + e.what());
  }

  const std::vector<Call> earlier = earlierCalls(script, call);
  recordCall(script, call);
  for (const auto& rule : script.value("rules", json::array())) {
    if (matches(rule, call, earlier)) return answer(rule, call);
  }
  return 0;
}

// Errors name the installed program: the tool under test often shows only the output it captured.
int run(int argc, char** argv) {
  fs::path self = selfPath(argc > 0 ? argv[0] : nullptr);
  try {
    return runAs(self, argc, argv);
  } catch (const std::exception& e) {
    throw FakeError(text(self.filename()) + ": " + e.what());
  }
}

}  // namespace
}  // namespace vk

int main(int argc, char** argv) {
  vk::prepareOutput();
  try {
    return vk::run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "fake: %s\n", e.what());
    return vk::kFakeErrorStatus;
  }
}
