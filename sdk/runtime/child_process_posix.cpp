/*
 * Starts a program with posix_spawnp, waits for it and turns the way it ended into an exit code.
 * Two atomics link the signal handler with the waiting code: while gChild holds a pid the handler
 * passes signals on, otherwise it keeps the first one in gPending. InstallSignalForwarding has to
 * run before RunChild for this to take effect.
 */
#include "child_process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <set>
#include <string_view>

extern char** environ;

namespace vk::stand_in {
namespace {

std::atomic<pid_t> gChild{0};
std::atomic<int> gPending{0};

void forward(int sig) {
  pid_t child = gChild.load();
  if (child > 0) {
    ::kill(child, sig);
  } else if (gPending.load() == 0) {
    gPending.store(sig);
  }
}

// An entry without "=" is taken whole as the name, since substr accepts npos as a length.
std::string_view envName(std::string_view entry) { return entry.substr(0, entry.find('=')); }

}  // namespace

void InstallSignalForwarding() {
  struct sigaction sa {};
  sa.sa_handler = forward;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(sig, &sa, nullptr);
}

int PendingSignal() { return gPending.load(); }

Result<int> RunChild(const std::string& program, const std::vector<std::string>& args,
                     const std::vector<std::string>& env) {
  std::set<std::string_view> replaced;
  for (const std::string& e : env) replaced.insert(envName(e));
  std::vector<char*> envp;
  for (char** e = environ; *e != nullptr; ++e)
    if (!replaced.contains(envName(*e))) envp.push_back(*e);
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  // The child starts with default signal handling, whatever the runtime installed.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&defaults, sig);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);

  pid_t pid = 0;
  int rc = ::posix_spawnp(&pid, program.c_str(), nullptr, &attr, argv.data(), envp.data());
  posix_spawnattr_destroy(&attr);
  // posix_spawnp returns the error number itself, so errno is not consulted here.
  if (rc != 0) return Err(SysError("start", program, rc));
  // Stored before the pending signal is collected: a signal landing before the store is remembered
  // and picked up below, one landing after it goes straight to the child. The other order would
  // leave a gap between the two.
  gChild.store(pid);
  // A signal that came in just before the child existed still reaches it.
  if (int sig = gPending.exchange(0); sig != 0) ::kill(pid, sig);

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    // An interrupted wait says nothing about the child, so it is repeated.
    if (errno != EINTR) {
      gChild.store(0);
      return Err(LastSysError("wait", program));
    }
  }
  gChild.store(0);
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // A child ended by SIGTERM, 15, gives 143.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 1;
}

}  // namespace vk::stand_in
