// Helpers for tests: temporary folders, small files, and running programs.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "util/console.h"
#include "util/error.h"

namespace vk::testing {

namespace fs = std::filesystem;

// A fresh folder below the system's temporary folder, removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }
  fs::path operator/(const fs::path& rel) const { return path_ / rel; }

 private:
  fs::path path_;
};

// Writes a file, creating its parent folders.
void WriteFile(const fs::path& path, const std::string& content);
std::string ReadFile(const fs::path& path);

// The names in a folder, sorted byte-wise; empty when it cannot be listed.
std::vector<std::string> ListFolder(const fs::path& dir);

// The permission bits (07777) of path itself, not following a link; a failed test when it cannot
// be looked up.
unsigned FileMode(const fs::path& path);
// The process's file-creation mask.
unsigned CurrentUmask();
// Whether files here carry POSIX permission bits (not on Windows): tests of modes check them only
// where they exist.
bool HasPermissionBits();

// Changes the working directory for one scope.
class ScopedCwd {
 public:
  explicit ScopedCwd(const fs::path& dir);
  ~ScopedCwd();

 private:
  fs::path previous_;
};

// Sets (or, with nullptr, unsets) one environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value);
  ~ScopedEnv();

 private:
  std::string name_;
  bool had_;
  std::string previous_;
};

struct RunResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Runs a program with arguments in a working directory, with extra environment entries
// (NAME=value; a bare NAME unsets it); standard input is the null device.
RunResult RunProgram(const std::string& program, const std::vector<std::string>& args, const fs::path& cwd,
              const std::vector<std::string>& env = {});

// Starts the same in the background with standard output and error on the given descriptors;
// returns the child's process id.
int StartProgram(const std::string& program, const std::vector<std::string>& args, const fs::path& cwd,
                 const std::vector<std::string>& env, int outFd, int errFd);

// Lays out an SDK package at sdkDir (package.json with the version, bin/ with the tool) the way
// npm installs it, and returns the tool's path there. The tool is hard-linked when possible.
fs::path InstallTool(const fs::path& toolPath, const fs::path& sdkDir, const std::string& version);

// Captures what the calling code writes to standard output (through stdio) while it lives.
class CaptureStdout {
 public:
  CaptureStdout();
  ~CaptureStdout();
  // Stops capturing (once) and returns everything written.
  std::string Finish();

 private:
  int saved_ = -1;
  fs::path file_;
  bool done_ = false;
  std::string text_;
};

// The error's message, or "<ok>": for comparing a result with the exact text a user would see.
template <class T>
std::string ErrorText(const Result<T>& result) {
  return result ? std::string("<ok>") : result.error().Message();
}

// An environment from a table, answered as getenv would (nullptr for a name not in it); the
// lookup keeps its own copy.
inline EnvLookup EnvOf(std::map<std::string, std::string> env) {
  return [env = std::move(env)](const char* name) -> const char* {
    auto it = env.find(name);
    return it == env.end() ? nullptr : it->second.c_str();
  };
}

// Gives the console other settings for one scope (the command handler's choice in a real run).
class ScopedConsole {
 public:
  explicit ScopedConsole(const console::Settings& settings) : saved_(console::Configure(settings)) {}
  ~ScopedConsole() { console::Configure(saved_); }
  ScopedConsole(const ScopedConsole&) = delete;
  ScopedConsole& operator=(const ScopedConsole&) = delete;

 private:
  console::Settings saved_;
};

// The console of a run with or without --verbose, without animation, in colour.
inline console::Settings ConsoleVerbose(bool verbose) { return {.Verbose = verbose}; }

}  // namespace vk::testing
