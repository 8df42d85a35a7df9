#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/prctl.h>
#include <sys/syscall.h>
#endif

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <optional>
#include <thread>

#include "util/text.h"
#include "os/fs.h"
#include "os/host.h"
#include "os/run_lock.h"
#include "os/runner_platform.h"
#include "os/stop_signals.h"
#include "os/tree_stop.h"
#include "util/console.h"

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
  return Error(fmt::format("cannot start {}: {}", Quote(name), reason), ENOENT);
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
        return Err(Error(fmt::format("cannot start {}: it was found through a relative folder of PATH, which "
                                     "depends on the working directory",
                                     Quote(name))));
      return Program{candidate, candidate};
    }
  }
  return Err(notFound(name, "no program of that name on the PATH"));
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

Status exitStatus(int status) {
  if (WIFEXITED(status)) {
    if (WEXITSTATUS(status) == 0) return {};
    return Errf("exit status {}", WEXITSTATUS(status));
  }
  if (WIFSIGNALED(status)) {
    std::string text = "signal: " + StopSignalName(WTERMSIG(status));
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

// Waits for the child itself on a thread of its own and says so through a pipe, so that the
// reading loop can watch the output and the child's end together.
class ChildWaiter {
 public:
  Status Start(pid_t pid) {
    VK_TRY(makePipe(notify_));
    thread_ = std::thread([this, pid] {
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
          error_ = errno;
          break;
        }
      }
      status_ = status;
      ::close(notify_[1]);
    });
    return {};
  }
  ~ChildWaiter() {
    if (thread_.joinable()) thread_.join();
    if (notify_[0] >= 0) ::close(notify_[0]);
  }
  ChildWaiter() = default;
  ChildWaiter(const ChildWaiter&) = delete;
  ChildWaiter& operator=(const ChildWaiter&) = delete;

  int Fd() const { return notify_[0]; }
  // The child's wait status once Fd() has reported its end; the waitpid errno, or 0.
  int Join() {
    if (thread_.joinable()) thread_.join();
    return error_;
  }
  int WaitStatus() const { return status_; }

 private:
  int notify_[2] = {-1, -1};
  std::thread thread_;
  int status_ = 0;
  int error_ = 0;
};

#if defined(__linux__)

// Starts children on a thread of its own that lives as long as the tool: the kernel's parent-death
// signal follows the thread that forked, so a child started from a step's worker thread would be
// killed when that thread ends, even though the tool goes on.
class Spawner {
 public:
  static Spawner& Get() {
    // Never destroyed: its thread serves until the process ends.
    static Spawner* spawner = new Spawner;
    return *spawner;
  }

  template <typename F>
  auto Run(F&& start) -> decltype(start()) {
    // Shared with the queue: the spawner thread may still be inside the task when the result is in.
    auto task = std::make_shared<std::packaged_task<decltype(start())()>>(std::forward<F>(start));
    auto result = task->get_future();
    {
      std::lock_guard lock(mu_);
      tasks_.emplace_back([task] { (*task)(); });
    }
    ready_.notify_one();
    return result.get();
  }

 private:
  Spawner() {
    std::thread([this] {
      while (true) {
        std::function<void()> next;
        {
          std::unique_lock lock(mu_);
          ready_.wait(lock, [&] { return !tasks_.empty(); });
          next = std::move(tasks_.front());
          tasks_.pop_front();
        }
        next();
      }
    }).detach();
  }

  std::mutex mu_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> tasks_;
};

// Everything the child needs between fork and exec, prepared before the fork: the child of a
// threaded process may only make calls that are safe in a signal handler.
struct ForkedExec {
  const char* path;
  char* const* argv;
  char* const* envp;
  int outFd;
  const char* workingDir;  // nullptr: the tool's own
  bool ownGroup;
  pid_t parent;
  int errorFd;  // the child writes its errno here when it cannot start the program
  int gateFd = -1;  // when set, the child waits for one byte here before it runs the program
};

// One read, made again when a signal cuts it short; safe between fork and exec.
ssize_t readRetrying(int fd, void* buf, size_t size) {
  ssize_t n;
  do {
    n = ::read(fd, buf, size);
  } while (n < 0 && errno == EINTR);
  return n;
}

[[noreturn]] void failInChild(int errorFd) {
  const int err = errno;
  (void)!::write(errorFd, &err, sizeof err);
  ::_exit(127);
}

[[noreturn]] void execInChild(const ForkedExec& c) {
  // Killed by the kernel when the thread that started it ends, and with it the tool, however the
  // tool ends (kill -9 included); a tool that is gone already is not waited for.
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) failInChild(c.errorFd);
  if (::getppid() != c.parent) ::_exit(127);
  if (c.ownGroup && ::setpgid(0, 0) != 0) failInChild(c.errorFd);
  // No blocked signals and the default broken-pipe action, whatever the tool itself uses.
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(SIGPIPE, &dfl, nullptr);
  const int in = ::open("/dev/null", O_RDONLY);
  if (in < 0 || ::dup2(in, 0) < 0 || ::dup2(c.outFd, 1) < 0 || ::dup2(c.outFd, 2) < 0) failInChild(c.errorFd);
  if (c.workingDir != nullptr && ::chdir(c.workingDir) != 0) failInChild(c.errorFd);
  if (c.gateFd >= 0) {
    char go = 0;
    if (readRetrying(c.gateFd, &go, 1) != 1) ::_exit(127);  // the tool gave up on this start
  }
  ::execve(c.path, c.argv, c.envp);
  failInChild(c.errorFd);
}

// Forks and executes; the result is the child's pid, or the errno of what failed (the fork, or in
// the child the exec or a step before it). beforeExec, when given, runs with the child's pid while
// the child waits just before it runs the program; its failure ends the child and is returned.
Result<pid_t> forkExec(ForkedExec c, const std::string& display,
                       const std::function<Status(pid_t)>& beforeExec = {}) {
  int errorPipe[2];
  VK_TRY(makePipe(errorPipe));
  int gate[2] = {-1, -1};
  if (beforeExec) {
    if (Status made = makePipe(gate); !made) {
      ::close(errorPipe[0]);
      ::close(errorPipe[1]);
      return Err(made.error());
    }
  }
  c.errorFd = errorPipe[1];
  c.gateFd = gate[0];
  const pid_t pid = ::fork();
  if (pid == 0) execInChild(c);
  const int forkErr = errno;
  ::close(errorPipe[1]);
  if (gate[0] >= 0) ::close(gate[0]);
  if (pid < 0) {
    ::close(errorPipe[0]);
    if (gate[1] >= 0) ::close(gate[1]);
    return Err(SysError("cannot start", display, forkErr));
  }
  // Set here too, so the group exists before the tool may signal it.
  if (c.ownGroup) (void)::setpgid(pid, pid);
  if (beforeExec) {
    Status ready = beforeExec(pid);
    // One byte lets the child go on; without it the child ends at the gate.
    const char go = 1;
    const bool released = ready && ::write(gate[1], &go, 1) == 1;
    ::close(gate[1]);
    if (!released) {
      ::close(errorPipe[0]);
      (void)::waitpid(pid, nullptr, 0);
      if (!ready) return Err(ready.error());
      return Err(LastSysError("cannot start", display));
    }
  }
  int childErr = 0;
  const ssize_t n = readRetrying(errorPipe[0], &childErr, sizeof childErr);
  ::close(errorPipe[0]);
  if (n > 0) {
    (void)::waitpid(pid, nullptr, 0);
    return Err(SysError("cannot start", display, childErr));
  }
  return pid;
}

// Ends the child's process group if the tool dies while the child runs: the parent-death signal
// reaches the child alone, not what it started. A forked process of its own (no exec) waits on a
// pipe that only the tool holds open; its end of file means the tool is gone, and it kills the
// group. When the run ends the tool writes one byte, and the guard leaves the group alone.
class GroupGuard {
 public:
  Status Start(pid_t group) {
    int life[2];
    VK_TRY(makePipe(life));
    pid_ = ::fork();
    if (pid_ == 0) watch(life[0], group);
    ::close(life[0]);
    if (pid_ < 0) {
      const Error e = LastSysError("fork", "");
      ::close(life[1]);
      return Err(e);
    }
    lifeFd_ = life[1];
    return {};
  }
  ~GroupGuard() {
    if (pid_ <= 0) return;
    const char done = 1;
    (void)!::write(lifeFd_, &done, 1);
    ::close(lifeFd_);
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  GroupGuard() = default;
  GroupGuard(const GroupGuard&) = delete;
  GroupGuard& operator=(const GroupGuard&) = delete;

 private:
  [[noreturn]] static void watch(int lifeFd, pid_t group) {
    // Only the pipe stays open, so the guard holds no output pipe or lock of the tool; the
    // terminal's signals to the tool's group leave it running.
    if (::dup2(lifeFd, 0) < 0) ::_exit(1);
#if defined(SYS_close_range)
    const bool closed = ::syscall(SYS_close_range, 1u, ~0u, 0u) == 0;
#else
    const bool closed = false;
#endif
    if (!closed) {
      for (int fd = 1; fd < 4096; ++fd) ::close(fd);
    }
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) ::sigaction(sig, &ignore, nullptr);
    char byte;
    if (readRetrying(0, &byte, 1) == 0) ::kill(-group, SIGKILL);
    ::_exit(0);
  }

  pid_t pid_ = -1;
  int lifeFd_ = -1;
};

#endif

#if !defined(__linux__)

// What posix_spawn is told: standard input from the null device, both output streams on the pipe,
// the working folder, the child's own group, and no blocked signals and the default broken-pipe
// action, whatever the tool itself uses. Rc() is the error of the first step that failed, or 0.
class SpawnSetup {
 public:
  SpawnSetup(int outFd, const std::string& workingDir, bool ownGroup) {
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawnattr_init(&attr);
    rc_ = ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (rc_ == 0) rc_ = ::posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    if (rc_ == 0) rc_ = ::posix_spawn_file_actions_adddup2(&actions, outFd, 2);
    if (rc_ == 0 && !workingDir.empty()) rc_ = ::posix_spawn_file_actions_addchdir_np(&actions, workingDir.c_str());
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (ownGroup) {
      flags |= POSIX_SPAWN_SETPGROUP;
      if (rc_ == 0) rc_ = ::posix_spawnattr_setpgroup(&attr, 0);
    }
    if (rc_ == 0) rc_ = ::posix_spawnattr_setsigmask(&attr, &none);
    if (rc_ == 0) rc_ = ::posix_spawnattr_setsigdefault(&attr, &defaults);
    if (rc_ == 0) rc_ = ::posix_spawnattr_setflags(&attr, flags);
  }
  ~SpawnSetup() {
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attr);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  int Rc() const { return rc_; }
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;

 private:
  int rc_ = 0;
};

#endif

void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// One child from its start to its end: Start prepares and starts it, Pump copies what it writes
// into the sink until its output is done, Finish waits for it and says how it ended. Finish is
// called only after a Start that succeeded.
class ChildProcess {
 public:
  ChildProcess(const ExecOptions& options, ByteSink& out) : options_(options), out_(out) {}
  ~ChildProcess() {
    closeFd(readFd_);
    closeFd(writeFd_);
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  Status Start(const std::string& command, const std::vector<std::string>& args);
  void Pump();
  Status Finish();

 private:
  Status prepare(const std::string& command, const std::vector<std::string>& args);
  Status spawn();
  Status attachWatchers();
  std::optional<int> pollTimeout() const;
  bool readReady();
  Status endStatus() const;

  const ExecOptions& options_;
  ByteSink& out_;
  Program program_;
  std::vector<std::string> argv_;
  std::vector<char*> argvC_;
  std::vector<std::string> env_;
  std::vector<char*> envC_;  // empty: the tool's own environment
  int readFd_ = -1;
  int writeFd_ = -1;
  bool ownGroup_ = false;
  pid_t pid_ = -1;
  // Destroyed in this order from the last: the waiter, the guard, the signal actions.
  std::optional<SignalForwarding> forwarding_;
#if defined(__linux__)
  GroupGuard groupGuard_;
#endif
  ChildWaiter waiter_;
  bool childEnded_ = false;
  bool heldOpen_ = false;
  std::chrono::steady_clock::time_point graceEnd_ = std::chrono::steady_clock::time_point::max();
};

Status ChildProcess::Start(const std::string& command, const std::vector<std::string>& args) {
  // An emulated Windows hands a whole command line to its interpreter the way the real one does:
  // `cmd` from the search path receives "/c" and the line in double quotes, inner quotes unchanged.
  if (IsWindows && args.empty()) return Start("cmd", {"/c", "\"" + command + "\""});
  VK_TRY(prepare(command, args));
  int fds[2];
  VK_TRY(makePipe(fds));
  readFd_ = fds[0];
  writeFd_ = fds[1];
  // A child that is stopped as a whole gets its own process group: a tree run always, any other
  // once the tool's stop signals are watched for the run.
  ownGroup_ = options_.WholeTree || StopSignalsWatched();
  // With the tool's stop signals watched for the whole run the watcher passes a stop on; without,
  // a tree run forwards them itself for the time of the call.
  if (options_.WholeTree && !StopSignalsWatched()) forwarding_.emplace();
  const Status started = spawn();
  closeFd(writeFd_);
  if (!started) return started;
  return attachWatchers();
}

// The program, its arguments and its environment, and a check that the working folder exists.
Status ChildProcess::prepare(const std::string& command, const std::vector<std::string>& args) {
  VK_ASSIGN_OR_RETURN(program_, resolveProgram(command, options_.WorkingDir));
  if (!options_.WorkingDir.empty()) {
    struct stat st {};
    if (::stat(options_.WorkingDir.c_str(), &st) != 0) return Err(LastSysError("chdir", options_.WorkingDir));
  }
  argv_ = {command};
  argv_.insert(argv_.end(), args.begin(), args.end());
  argvC_ = cStrings(argv_);
  if (!options_.Environment.empty()) {
    env_ = childEnvironment(options_.Environment);
    envC_ = cStrings(env_);
  }
  return {};
}

#if defined(__linux__)

// Forks on the spawner's thread and guards the child's group against the tool's own death.
Status ChildProcess::spawn() {
  const ForkedExec forked{.path = program_.path.c_str(),
                          .argv = argvC_.data(),
                          .envp = envC_.empty() ? environ : envC_.data(),
                          .outFd = writeFd_,
                          .workingDir = options_.WorkingDir.empty() ? nullptr : options_.WorkingDir.c_str(),
                          .ownGroup = ownGroup_,
                          .parent = ::getpid(),
                          .errorFd = -1};
  // The guard is in place before the program runs, so no moment of its run is unguarded.
  std::function<Status(pid_t)> guard;
  if (ownGroup_) guard = [this](pid_t group) { return groupGuard_.Start(group); };
  return StartStoppable([&]() -> Result<StopHandle> {
    VK_ASSIGN_OR_RETURN(pid_, Spawner::Get().Run([&] { return forkExec(forked, program_.display, guard); }));
    return StopHandle{pid_};
  });
}

#else

Status ChildProcess::spawn() {
  SpawnSetup setup(writeFd_, options_.WorkingDir, ownGroup_);
  return StartStoppable([&]() -> Result<StopHandle> {
    int rc = setup.Rc();
    if (rc == 0)
      rc = ::posix_spawn(&pid_, program_.path.c_str(), &setup.actions, &setup.attr, argvC_.data(),
                         envC_.empty() ? environ : envC_.data());
    if (rc != 0) return Err(SysError("cannot start", program_.display, rc));
    return StopHandle{pid_};
  });
}

#endif

// What watches the started child: the forwarded stops, the lock's record, the waiter and the
// dev loop's stop.
Status ChildProcess::attachWatchers() {
  if (forwarding_) forwarding_->Forward(pid_);
  // Nothing on macOS ends the child with the tool: the lock says which group to look for.
  if (IsMac && ownGroup_) RecordChildProcessGroup(pid_);
  if (Status w = waiter_.Start(pid_); !w) {
    closeFd(readFd_);
    ::kill(pid_, SIGKILL);
    (void)::waitpid(pid_, nullptr, 0);
    StoppableEnded();
    return w;
  }
  // The child leads its own group (a tree run always has one).
  if (options_.Stop != nullptr && options_.WholeTree) options_.Stop->Attach(pid_);
  return {};
}

// A tree run reads until every writer has closed the pipe, which waits for the output of the
// child's children too. Any other run waits for the child itself: a program it left running in the
// background (a watcher) may hold the pipe for good, so after the child's end what is left is read
// for a short while only.
void ChildProcess::Pump() {
  while (true) {
    const std::optional<int> timeout = pollTimeout();
    if (!timeout) {
      heldOpen_ = true;
      break;
    }
    pollfd fdsToWatch[2] = {{readFd_, POLLIN, 0}, {childEnded_ ? -1 : waiter_.Fd(), POLLIN, 0}};
    if (::poll(fdsToWatch, 2, *timeout) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fdsToWatch[1].revents != 0) {
      childEnded_ = true;
      graceEnd_ = std::chrono::steady_clock::now() + kOutputGraceAfterExit;
    }
    if (fdsToWatch[0].revents != 0 && !readReady()) break;
  }
  closeFd(readFd_);
}

// How long the next poll may wait (-1: no limit); nothing once the grace after the child's end is
// over.
std::optional<int> ChildProcess::pollTimeout() const {
  if (!childEnded_ || options_.WholeTree) return -1;
  auto left = std::chrono::ceil<std::chrono::milliseconds>(graceEnd_ - std::chrono::steady_clock::now());
  if (left.count() <= 0) return std::nullopt;
  return static_cast<int>(left.count());
}

// Moves what the pipe holds into the sink; false once the output has ended. A sink error does not
// stop the draining, so the child never blocks on a full pipe.
bool ChildProcess::readReady() {
  char buf[65536];
  const ssize_t n = ::read(readFd_, buf, sizeof buf);
  if (n < 0) return errno == EINTR || errno == EAGAIN;
  if (n == 0) return false;
  (void)out_.Write(std::string_view(buf, static_cast<size_t>(n)));
  return true;
}

Status ChildProcess::Finish() {
  const int waitError = waiter_.Join();
  StoppableEnded();
  if (options_.Stop != nullptr && options_.WholeTree) options_.Stop->Detach();
  if (heldOpen_ && options_.Echo) WriteOut(outputHeldOpenText(program_.display));
  if (waitError != 0) return Err(SysError("wait", program_.display, waitError));
  return endStatus();
}

// Told to stop, a tree run ends well once the child has ended, as Ctrl-C does on Windows; any other
// run reports the stop, whatever the child made of the signal.
Status ChildProcess::endStatus() const {
  const bool stopped = (forwarding_ && forwarding_->Stopped()) || StopSignalReceived() != 0;
  if (stopped && options_.WholeTree) return {};
  if (stopped && StopSignalsWatched()) return Err("stopped by signal: " + StopSignalName(StopSignalReceived()));
  return exitStatus(waiter_.WaitStatus());
}

}  // namespace

Status runChild(const std::string& command, const std::vector<std::string>& args, const ExecOptions& options,
                ByteSink& out) {
  ChildProcess child(options, out);
  VK_TRY(child.Start(command, args));
  child.Pump();
  return child.Finish();
}

}  // namespace vk
