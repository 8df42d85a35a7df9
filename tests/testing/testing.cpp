/*
 * Gives tests temporary folders, scoped changes to process-wide state, and child programs whose
 * output is collected in files. ScopedCwd, ScopedEnv and CaptureStdout save the old state when
 * built and put it back when destroyed, so nested ones have to end in reverse order. RunProgram
 * ties the helpers together: it makes two files in a TempDir, hands their descriptors to
 * StartProgram, waits for the child and reads the files back.
 */
#include "testing/testing.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace vk::testing {

TempDir::TempDir() {
  std::string tmpl = (fs::temp_directory_path() / "vk-test-XXXXXX").string();
  // mkdtemp fills in the X's in place, so path_ can be taken from the buffer only afterwards.
  if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Make read-only folders made by tests removable again.
  for (auto it = fs::recursive_directory_iterator(path_, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // The bits are added before the iterator descends into the folder, so one without read
    // permission is still walked. Links are left out because fs::permissions follows them and
    // would change a target that may lie elsewhere.
    if (it->is_directory(ec) && !it->is_symlink(ec)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

void WriteFile(const fs::path& path, const std::string& content) {
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream ss;
  // For an empty file this sets the fail bit on ss, not on in; str() still returns "".
  ss << in.rdbuf();
  return ss.str();
}

std::vector<std::string> ListFolder(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    names.push_back(it->path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

unsigned FileMode(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    ADD_FAILURE() << "lstat " << path << " failed";
    return 0;
  }
  // The mask drops the file type: 0100644 becomes 0644.
  return static_cast<unsigned>(st.st_mode & 07777);
}

unsigned CurrentUmask() {
  // The mask can be read only by setting it, so it is briefly 0 and then put back.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return static_cast<unsigned>(mask);
}

bool HasPermissionBits() { return true; }

ScopedCwd::ScopedCwd(const fs::path& dir) : previous_(fs::current_path()) { fs::current_path(dir); }
ScopedCwd::~ScopedCwd() {
  std::error_code ec;
  fs::current_path(previous_, ec);
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
  const char* old = std::getenv(name);
  // had_ tells an unset variable from an empty one. The value is copied because setenv may
  // invalidate the pointer from getenv.
  had_ = old != nullptr;
  if (had_) previous_ = old;
  if (value) ::setenv(name, value, 1);
  else ::unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
  if (had_) ::setenv(name_.c_str(), previous_.c_str(), 1);
  else ::unsetenv(name_.c_str());
}

int StartProgram(const std::string& program, const std::vector<std::string>& args, const fs::path& cwd,
                 const std::vector<std::string>& env, int outFd, int errFd) {
  std::vector<std::string> envStore;
  for (char** e = environ; *e; ++e) envStore.emplace_back(*e);
  for (const auto& entry : env) {
    std::string name = entry.substr(0, entry.find('='));
    // Comparing up to and including "=" keeps longer names: "FOO" removes "FOO=1" but not
    // "FOOBAR=1".
    std::erase_if(envStore, [&](const std::string& s) { return s.compare(0, name.size() + 1, name + "=") == 0; });
    if (entry.find('=') != std::string::npos) envStore.push_back(entry);
  }

  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // The child changes folder before the exec, so a relative program path is resolved from cwd.
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    int in = ::open("/dev/null", O_RDONLY);
    ::dup2(in, 0);
    ::dup2(outFd, 1);
    ::dup2(errFd, 2);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);
    ::execvpe(program.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  return pid;
}

RunResult RunProgram(const std::string& program, const std::vector<std::string>& args, const fs::path& cwd,
              const std::vector<std::string>& env) {
  TempDir tmp;
  fs::path outFile = tmp / "out", errFile = tmp / "err";
  // Files need no draining while the child runs, as pipes would. The close-on-exec flag is not
  // inherited by the child's dup2 copies on 1 and 2, so only those survive the exec.
  int out = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const pid_t pid = StartProgram(program, args, cwd, env, out, err);
  ::close(out);
  ::close(err);
  int status = 0;
  ::waitpid(pid, &status, 0);
  RunResult r;
  // A signal is reported as shells do: SIGKILL (9) gives 137.
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.out = ReadFile(outFile);
  r.err = ReadFile(errFile);
  return r;
}

fs::path InstallTool(const fs::path& toolPath, const fs::path& sdkDir, const std::string& version) {
  fs::create_directories(sdkDir / "bin");
  WriteFile(sdkDir / "package.json", "{\n  \"name\": \"@vorkantel/sdk-linux-x64\",\n  \"version\": \"" + version + "\"\n}\n");
  fs::path dest = sdkDir / "bin" / "vorkantel";
  std::error_code ec;
  // create_hard_link fails on an existing name, so an earlier tool goes first.
  fs::remove(dest, ec);
  fs::create_hard_link(toolPath, dest, ec);
  if (ec) fs::copy_file(toolPath, dest, fs::copy_options::overwrite_existing);
  return dest;
}

CaptureStdout::CaptureStdout() {
  char tmpl[] = "/tmp/vk-stdout-XXXXXX";
  int fd = ::mkstemp(tmpl);
  if (fd < 0) throw std::runtime_error("mkstemp failed");
  file_ = tmpl;
  // Text buffered before the capture must reach the old standard output, not the file.
  std::fflush(stdout);
  saved_ = ::dup(1);
  ::dup2(fd, 1);
  ::close(fd);
}

std::string CaptureStdout::Finish() {
  if (!done_) {
    // Flushed while descriptor 1 is still the file, or the buffered rest would miss the capture.
    std::fflush(stdout);
    ::dup2(saved_, 1);
    ::close(saved_);
    text_ = ReadFile(file_);
    std::error_code ec;
    fs::remove(file_, ec);
    done_ = true;
  }
  return text_;
}

CaptureStdout::~CaptureStdout() { Finish(); }

}  // namespace vk::testing
