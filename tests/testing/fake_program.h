// Fake outside programs for tests: copies of one recording program (tests/fakes/fake_program.cpp)
// installed under the names the tool runs (rcedit.exe, vpk, vpk.exe, codesign, powershell, cmd,
// create-dmg). Each copy records every call and answers from a script. The Wine run
// (scripts/wine-e2e.sh) uses the same program built for Windows, with scripts in the same format.
//
// The script is the JSON file "<installed path>.fake.json"; a copy without one reads
// "<installed name>.fake.json" in the folder named by the environment variable
// FAKE_PROGRAM_SCRIPT_DIR (for copies the tool under test installs itself, such as vpk from the
// Velopack download):
//
//   {
//     "record": "/abs/calls.jsonl",  required: each call appends one line
//                                    {"program": installed name, "args": [...], "cwd": "...",
//                                     "env": {"NAME": "value" or null, ...}}
//     "env": ["NAME", ...],          variables to record (a name alone is allowed too)
//     "rules": [                     the first rule that matches answers; no match: no output, status 0
//       {
//         "match": {"arg": "X", "argContains": "Y"},   every text listed must be found: "arg" equal to
//                                    a whole argument, "argContains" inside one; each takes a text or
//                                    a list of texts; without "match" the rule matches every call
//         "requireExecutable": "P" or {"path": "P", "stderr": "...", "exit": 1},
//                                    checked first: when P is not an executable regular file (on
//                                    Windows, which has no execute bit: not a regular file), prints
//                                    the stderr text (default "P: not an executable file\n"), ends
//                                    with the exit status (default 1) and does nothing else
//         "files": [{"path": "P", "content": "..."}, {"path": "P", "from": "P2"}],
//                                    written next (parent folders created); "from" copies a file,
//                                    for binary outputs such as zips
//         "stdout": "...", "stderr": "...",   printed as given, stdout first
//         "exit": 0                  status, 0 to 255
//       }
//     ]
//   }
//
// Paths (P) may hold placeholders, and a relative result is relative to the working directory:
//   {cwd}         the working directory of the call
//   {dir}         the folder the fake is installed in
//   {arg:N}       argument N, counted from 0; negative N counts from the end ({arg:-1} is the last)
//   {after:FLAG}  the argument after the first one equal to FLAG (e.g. {after:--outputDir})
// Braces in a path always start a placeholder. Texts and file contents are used literally.
//
// Problems of the fake itself (no script, bad JSON, an unknown key, a placeholder that the call
// cannot fill) print "fake: <program>: ..." on stderr and end with status 97.
#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "testing/testing.h"

namespace vk::testing {

// One recorded call of a fake.
struct FakeCall {
  std::string program;  // the name the fake was installed as
  std::vector<std::string> args;
  std::string cwd;
  std::map<std::string, std::optional<std::string>> env;  // the recorded variables; unset ones are nullopt
};

// Builds one script rule; converts to the JSON above.
class FakeRule {
 public:
  // Matches only calls with an argument equal to the text (all such conditions must hold).
  FakeRule& WhenArg(const std::string& arg);
  // Matches only calls with an argument containing the text.
  FakeRule& WhenArgContains(const std::string& part);
  // Answers only the first n calls that meet the conditions; later ones go on to the next rules.
  FakeRule& Times(int n);
  FakeRule& RequireExecutable(const std::string& path);
  // On failure prints stderrText and ends with exitCode instead of the defaults.
  FakeRule& RequireExecutable(const std::string& path, const std::string& stderrText, int exitCode);
  FakeRule& MakeFile(const std::string& path, const std::string& content = "");
  // Makes the file as a copy of another (for binary outputs).
  FakeRule& MakeFileFrom(const std::string& path, const std::string& from);
  FakeRule& Stdout(const std::string& text);
  FakeRule& Stderr(const std::string& text);
  FakeRule& Exit(int status);

  const nlohmann::json& Json() const { return json_; }

 private:
  nlohmann::json json_ = nlohmann::json::object();
};

// The fake installed at one path (parent folders created, mode 0755) with its script beside it.
// Every change to the script rewrites the file at once, so it holds for the next call.
class FakeProgram {
 public:
  // Records into a private file that lives as long as this object.
  explicit FakeProgram(const fs::path& installPath);
  // Records into the given file, which several fakes may share to keep the order of their calls.
  FakeProgram(const fs::path& installPath, const fs::path& recordFile);
  // Only the script of a copy named `name` that something else installs: written as
  // "<name>.fake.json" in scriptDir, the folder to pass as FAKE_PROGRAM_SCRIPT_DIR.
  static FakeProgram ScriptOnly(const fs::path& scriptDir, const std::string& name);

  FakeProgram(FakeProgram&&) = default;
  FakeProgram& operator=(FakeProgram&&) = default;

  const fs::path& path() const { return path_; }
  fs::path scriptPath() const;
  const fs::path& recordFile() const { return recordFile_; }

  // Appends a rule; earlier rules win.
  FakeProgram& AddRule(const FakeRule& rule);
  FakeProgram& AddRule(const nlohmann::json& rule);
  // Records the variable's value (or its absence) with every call.
  FakeProgram& RecordEnv(const std::string& name);

  // The calls recorded in the record file, oldest first (all fakes sharing it); none when it is missing.
  std::vector<FakeCall> Calls() const;

 private:
  // Installs the fake at path unless told not to, and writes its script; recordDir, when given,
  // holds the record file and lives as long as this object.
  FakeProgram(const fs::path& path, const fs::path& recordFile, std::shared_ptr<TempDir> recordDir, bool install);
  void writeScript() const;

  std::shared_ptr<TempDir> recordDir_;
  fs::path path_;
  fs::path recordFile_;
  nlohmann::json script_;
};

// A private folder put at the front of PATH while this object lives, for fakes the tool finds by
// name (cmd, powershell, codesign). All fakes installed through it share one record file.
class FakeProgramsOnPath {
 public:
  FakeProgramsOnPath();

  const fs::path& dir() const { return bin_; }
  // Installs the fake under the name in the folder; the reference stays valid while this object lives.
  FakeProgram& Install(const std::string& name);
  // Every call to the fakes installed here, in order.
  std::vector<FakeCall> Calls() const;

 private:
  TempDir root_;
  fs::path bin_;
  ScopedEnv path_;
  std::vector<std::unique_ptr<FakeProgram>> programs_;
};

// Reads a record file; none when it is missing.
std::vector<FakeCall> ReadFakeCalls(const fs::path& recordFile);

}  // namespace vk::testing
