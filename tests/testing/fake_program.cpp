/*
 * Sets up fake programs for tests and reads back how they were called. FakeRule methods fill in
 * parts of a JSON object and return the rule, so calls chain; FakeProgram copies the built fake to
 * a path, keeps the whole script in memory and rewrites the script file after each change. A
 * running fake is a separate process, so the two sides meet in files: the script, and the record
 * that ReadFakeCalls parses.
 */
#include "testing/fake_program.h"

#include <cstdlib>
#include <sstream>
#include <stdexcept>

#ifndef VK_FAKE_PROGRAM_PATH
#error "VK_FAKE_PROGRAM_PATH must name the built fake program"
#endif

namespace vk::testing {

using nlohmann::json;

namespace {

#ifdef _WIN32
constexpr char kPathListSeparator = ';';
#else
constexpr char kPathListSeparator = ':';
#endif

std::string pathWithFront(const fs::path& dir) {
  const char* old = std::getenv("PATH");
  std::string value = dir.string();
  // An unset or empty PATH adds no separator, since POSIX reads an empty entry as the current
  // directory.
  if (old && *old) value += kPathListSeparator + std::string(old);
  return value;
}

// Keeps one text or grows a list, so a single condition reads as plain text in the script.
void addText(json& obj, const char* key, const std::string& text) {
  if (!obj.contains(key)) {
    obj[key] = text;
    return;
  }
  // A second text turns the string into a list: "a" becomes ["a"], then ["a", "b"].
  if (obj[key].is_string()) obj[key] = json::array({obj[key]});
  obj[key].push_back(text);
}

}  // namespace

FakeRule& FakeRule::WhenArg(const std::string& arg) {
  addText(json_["match"], "arg", arg);
  return *this;
}

FakeRule& FakeRule::WhenArgContains(const std::string& part) {
  addText(json_["match"], "argContains", part);
  return *this;
}

FakeRule& FakeRule::Times(int n) {
  json_["times"] = n;
  return *this;
}

FakeRule& FakeRule::RequireExecutable(const std::string& path) {
  json_["requireExecutable"] = path;
  return *this;
}

FakeRule& FakeRule::RequireExecutable(const std::string& path, const std::string& stderrText, int exitCode) {
  json_["requireExecutable"] = {{"path", path}, {"stderr", stderrText}, {"exit", exitCode}};
  return *this;
}

FakeRule& FakeRule::MakeFile(const std::string& path, const std::string& content) {
  // push_back turns the missing key's null into an array. MakeFileFrom appends to the same one, so
  // files keep the order of the calls.
  json_["files"].push_back({{"path", path}, {"content", content}});
  return *this;
}

FakeRule& FakeRule::MakeFileFrom(const std::string& path, const std::string& from) {
  json_["files"].push_back({{"path", path}, {"from", from}});
  return *this;
}

FakeRule& FakeRule::Stdout(const std::string& text) {
  json_["stdout"] = text;
  return *this;
}

FakeRule& FakeRule::Stderr(const std::string& text) {
  json_["stderr"] = text;
  return *this;
}

FakeRule& FakeRule::Exit(int status) {
  json_["exit"] = status;
  return *this;
}

FakeProgram::FakeProgram(const fs::path& installPath) {
  // The folder must exist before the record path can be named, so a complete object is built and
  // moved in; its shared pointer keeps the folder alive after this local goes.
  auto recordDir = std::make_shared<TempDir>();
  *this = FakeProgram(installPath, recordDir->path() / "calls.jsonl", recordDir, true);
}

FakeProgram::FakeProgram(const fs::path& installPath, const fs::path& recordFile)
    : FakeProgram(installPath, recordFile, nullptr, true) {}

FakeProgram FakeProgram::ScriptOnly(const fs::path& scriptDir, const std::string& name) {
  // With install false the private constructor creates no parent folder, so it is done here.
  fs::create_directories(scriptDir);
  auto recordDir = std::make_shared<TempDir>();
  return FakeProgram(scriptDir / name, recordDir->path() / "calls.jsonl", recordDir, false);
}

// Both paths are made absolute because a fake may run in another working directory than the test.
FakeProgram::FakeProgram(const fs::path& path, const fs::path& recordFile, std::shared_ptr<TempDir> recordDir,
                         bool install)
    : recordDir_(std::move(recordDir)), path_(fs::absolute(path)), recordFile_(fs::absolute(recordFile)) {
  if (install) {
    if (path_.has_parent_path()) fs::create_directories(path_.parent_path());
    fs::copy_file(VK_FAKE_PROGRAM_PATH, path_, fs::copy_options::overwrite_existing);
    fs::permissions(path_, fs::perms(0755), fs::perm_options::replace);
  }
  script_ = {{"record", recordFile_.string()}, {"env", json::array()}, {"rules", json::array()}};
  writeScript();
}

fs::path FakeProgram::scriptPath() const {
  fs::path p = path_;
  // Appending keeps the extension: rcedit.exe gives rcedit.exe.fake.json.
  p += ".fake.json";
  return p;
}

FakeProgram& FakeProgram::AddRule(const FakeRule& rule) { return AddRule(rule.Json()); }

FakeProgram& FakeProgram::AddRule(const json& rule) {
  script_["rules"].push_back(rule);
  writeScript();
  return *this;
}

FakeProgram& FakeProgram::RecordEnv(const std::string& name) {
  script_["env"].push_back(name);
  writeScript();
  return *this;
}

std::vector<FakeCall> FakeProgram::Calls() const { return ReadFakeCalls(recordFile_); }

void FakeProgram::writeScript() const { WriteFile(scriptPath(), script_.dump(2) + "\n"); }

// Members start in the order the class declares them, root_, bin_, path_, and each needs the one
// before.
FakeProgramsOnPath::FakeProgramsOnPath() : bin_(root_ / "bin"), path_("PATH", pathWithFront(bin_).c_str()) {
  fs::create_directories(bin_);
}

FakeProgram& FakeProgramsOnPath::Install(const std::string& name) {
  // Each fake has its own heap allocation, so the returned reference survives growth of the
  // vector.
  programs_.push_back(std::make_unique<FakeProgram>(bin_ / name, root_ / "calls.jsonl"));
  return *programs_.back();
}

std::vector<FakeCall> FakeProgramsOnPath::Calls() const { return ReadFakeCalls(root_ / "calls.jsonl"); }

std::vector<FakeCall> ReadFakeCalls(const fs::path& recordFile) {
  std::vector<FakeCall> calls;
  if (!fs::exists(recordFile)) return calls;
  std::istringstream lines(ReadFile(recordFile));
  for (std::string line; std::getline(lines, line);) {
    // One line holds one JSON object; parse throws on a malformed line, and at throws on a missing
    // key.
    json record = json::parse(line);
    FakeCall call;
    call.program = record.at("program").get<std::string>();
    call.args = record.at("args").get<std::vector<std::string>>();
    call.cwd = record.at("cwd").get<std::string>();
    for (const auto& [name, value] : record.at("env").items()) {
      // A null marks an unset variable and becomes nullopt, while one set to empty text stays an
      // empty string.
      call.env[name] = value.is_null() ? std::nullopt : std::optional<std::string>(value.get<std::string>());
    }
    calls.push_back(std::move(call));
  }
  return calls;
}

}  // namespace vk::testing
