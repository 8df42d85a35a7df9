#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <optional>

#include "util/text.h"
#include "os/fs.h"
#include "os/host.h"
#include "os/runner_platform.h"

extern "C" char** environ;

namespace vk {

namespace {

struct Program {
  std::string path;     // what is executed
  std::string display;  // how errors name it
};

bool isExecutableFile(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  return (st.st_mode & 0111) != 0 && ::access(path.c_str(), X_OK) == 0;
}

Error notFound(const std::string& name, std::string_view reason) {
  return Error(fmt::format("exec: {}: {}", Quote(name), reason), ENOENT);
}

// A bare name is searched on the tool's own PATH; a name found through a relative PATH entry is
// refused, since it would depend on the working directory.
Result<Program> lookPath(const std::string& name) {
  if (!name.empty()) {
    const char* pathVar = std::getenv("PATH");
    for (std::string dir : Split(pathVar ? pathVar : "", ':')) {
      if (dir.empty()) dir = ".";
      std::string candidate = dir + "/" + name;
      if (!isExecutableFile(candidate)) continue;
      if (candidate.front() != '/')
        return Err(Error(fmt::format("exec: {}: cannot run executable found relative to current directory",
                                     Quote(name))));
      return Program{candidate, candidate};
    }
  }
  return Err(notFound(name, "executable file not found in $PATH"));
}

Result<Program> resolveProgram(const std::string& command, const std::string& workingDir) {
  if (command.find('/') == std::string::npos) return lookPath(command);
  if (command.front() == '/' || workingDir.empty()) return Program{command, command};
  // The child runs in workingDir, so the path is made absolute before the switch.
  fs::path joined = (fs::path(workingDir) / command).lexically_normal();
  fs::path absolute = AbsolutePath(joined);
  if (absolute.empty()) return Err(LastSysError("getwd", workingDir));
  return Program{absolute.string(), joined.string()};
}

// The inherited environment followed by the extra entries; a later entry replaces an earlier one
// of the same name, so the child sees exactly one value per name.
std::vector<std::string> childEnvironment(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) env.emplace_back(*e);
  auto nameOf = [](std::string_view entry) { return entry.substr(0, entry.find('=')); };
  for (const auto& entry : extra) {
    std::string_view name = nameOf(entry);
    std::erase_if(env, [&](const std::string& old) { return nameOf(old) == name; });
    env.push_back(entry);
  }
  return env;
}

std::vector<char*> cStrings(std::vector<std::string>& items) {
  std::vector<char*> out;
  out.reserve(items.size() + 1);
  for (auto& s : items) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

std::string signalName(int sig) {
  switch (sig) {
    case SIGHUP: return "hangup";
    case SIGINT: return "interrupt";
    case SIGQUIT: return "quit";
    case SIGILL: return "illegal instruction";
    case SIGTRAP: return "trace/breakpoint trap";
    case SIGABRT: return "aborted";
    case SIGBUS: return "bus error";
    case SIGFPE: return "floating point exception";
    case SIGKILL: return "killed";
    case SIGUSR1: return "user defined signal 1";
    case SIGSEGV: return "segmentation fault";
    case SIGUSR2: return "user defined signal 2";
    case SIGPIPE: return "broken pipe";
    case SIGALRM: return "alarm clock";
    case SIGTERM: return "terminated";
    default: return fmt::format("signal {}", sig);
  }
}

Status exitStatus(int status) {
  if (WIFEXITED(status)) {
    if (WEXITSTATUS(status) == 0) return {};
    return Errf("exit status {}", WEXITSTATUS(status));
  }
  if (WIFSIGNALED(status)) {
    std::string text = "signal: " + signalName(WTERMSIG(status));
#ifdef WCOREDUMP
    if (WCOREDUMP(status)) text += " (core dumped)";
#endif
    return Err(text);
  }
  return Errf("exit status {}", status);
}

Status makePipe(int fds[2]) {
#if defined(__linux__)
  if (::pipe2(fds, O_CLOEXEC) != 0) return Err(LastSysError("pipe", ""));
#else
  if (::pipe(fds) != 0) return Err(LastSysError("pipe", ""));
  ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
  ::fcntl(fds[1], F_SETFD, FD_CLOEXEC);
#endif
  return {};
}

// Passing the tool's stop signals on to a child's process group while the tool waits for it.
constexpr int kForwardedSignals[] = {SIGINT, SIGTERM, SIGHUP};
std::atomic<pid_t> gForwardGroup{0};
std::atomic<int> gForwarded{0};

void forwardSignal(int sig) {
  const int saved = errno;
  if (pid_t group = gForwardGroup.load(); group > 0) ::kill(-group, sig);
  gForwarded.store(sig);
  errno = saved;
}

// Installs the forwarding for the signals the tool does not ignore; the destructor puts the old
// actions back. Signals that come in before the group is known are held, then passed on.
class SignalForwarding {
 public:
  SignalForwarding() {
    gForwarded.store(0);
    gForwardGroup.store(0);
    struct sigaction sa {};
    sa.sa_handler = forwardSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (size_t i = 0; i < std::size(kForwardedSignals); ++i) {
      struct sigaction old {};
      ::sigaction(kForwardedSignals[i], nullptr, &old);
      installed_[i] = old.sa_handler != SIG_IGN;
      if (installed_[i]) ::sigaction(kForwardedSignals[i], &sa, &old_[i]);
    }
  }
  ~SignalForwarding() {
    gForwardGroup.store(0);
    for (size_t i = 0; i < std::size(kForwardedSignals); ++i)
      if (installed_[i]) ::sigaction(kForwardedSignals[i], &old_[i], nullptr);
  }
  SignalForwarding(const SignalForwarding&) = delete;
  SignalForwarding& operator=(const SignalForwarding&) = delete;

  // The child leads its own group from here on; a signal that came before goes to it now.
  void Forward(pid_t group) {
    gForwardGroup.store(group);
    if (int sig = gForwarded.load(); sig != 0) ::kill(-group, sig);
  }
  bool Stopped() const { return gForwarded.load() != 0; }

 private:
  bool installed_[std::size(kForwardedSignals)] = {};
  struct sigaction old_[std::size(kForwardedSignals)] = {};
};

class SpawnSetup {
 public:
  SpawnSetup() {
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawnattr_init(&attr);
  }
  ~SpawnSetup() {
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attr);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
};

}  // namespace

Status runChild(const std::string& command, const std::vector<std::string>& args, const ExecOptions& options,
                ByteSink& out) {
  // An emulated Windows hands a whole command line to its interpreter the way the real one does:
  // `cmd` from the search path receives "/c" and the line in double quotes, inner quotes unchanged.
  if (IsWindows && args.empty()) return runChild("cmd", {"/c", "\"" + command + "\""}, options, out);
  VK_ASSIGN_OR_RETURN(Program program, resolveProgram(command, options.WorkingDir));
  if (!options.WorkingDir.empty()) {
    struct stat st {};
    if (::stat(options.WorkingDir.c_str(), &st) != 0) return Err(LastSysError("chdir", options.WorkingDir));
  }

  std::vector<std::string> argv{command};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> argvC = cStrings(argv);
  std::vector<std::string> env;
  std::vector<char*> envC;
  if (!options.EnvVariables.empty()) {
    env = childEnvironment(options.EnvVariables);
    envC = cStrings(env);
  }

  int fds[2];
  VK_TRY(makePipe(fds));

  SpawnSetup setup;
  int rc = ::posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
  if (rc == 0) rc = ::posix_spawn_file_actions_adddup2(&setup.actions, fds[1], 1);
  if (rc == 0) rc = ::posix_spawn_file_actions_adddup2(&setup.actions, fds[1], 2);
  if (rc == 0 && !options.WorkingDir.empty())
    rc = ::posix_spawn_file_actions_addchdir_np(&setup.actions, options.WorkingDir.c_str());
  // The child starts with no blocked signals and the default broken-pipe action, whatever the
  // tool itself uses.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  // A tree that is waited for and stopped as a whole gets its own process group.
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (options.CancelOnInterrupt) {
    flags |= POSIX_SPAWN_SETPGROUP;
    if (rc == 0) rc = ::posix_spawnattr_setpgroup(&setup.attr, 0);
  }
  if (rc == 0) rc = ::posix_spawnattr_setsigmask(&setup.attr, &none);
  if (rc == 0) rc = ::posix_spawnattr_setsigdefault(&setup.attr, &defaults);
  if (rc == 0) rc = ::posix_spawnattr_setflags(&setup.attr, flags);
  std::optional<SignalForwarding> forwarding;
  if (options.CancelOnInterrupt) forwarding.emplace();

  pid_t pid = -1;
  if (rc == 0)
    rc = ::posix_spawn(&pid, program.path.c_str(), &setup.actions, &setup.attr, argvC.data(),
                       envC.empty() ? environ : envC.data());
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    return Err(SysError("fork/exec", program.display, rc));
  }
  if (forwarding) forwarding->Forward(pid);

  // Reading until every writer has closed the pipe also waits for output of the child's children
  // that share it. A sink error does not stop the draining, so the child never blocks on a full pipe.
  char buf[65536];
  while (true) {
    ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (n == 0) break;
    (void)out.Write(std::string_view(buf, static_cast<size_t>(n)));
  }
  ::close(fds[0]);

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return Err(LastSysError("wait", program.display));
  }
  // Told to stop, the run ends well once the child has ended, as Ctrl-C does on Windows.
  if (forwarding && forwarding->Stopped()) return {};
  return exitStatus(status);
}

}  // namespace vk
