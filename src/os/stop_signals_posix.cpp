/*
 * Takes the stop signals with sigwait on a detached thread, so onStopSignal runs as ordinary code
 * that may lock a mutex and delete folders, unlike a signal handler.
 */
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <thread>

#include "os/stop_signals.h"
#include "os/stop_signals_platform.h"

namespace vk {

void installStopWatcher() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction current {};
    ::sigaction(sig, nullptr, &current);
    // A signal already ignored, such as SIGHUP under nohup, is left out and stays ignored.
    if (current.sa_handler != SIG_IGN) sigaddset(&set, sig);
  }
  // Blocked here and so in every thread started later; only the watcher takes them.
  ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread([set] {
    while (true) {
      int sig = 0;
      if (::sigwait(&set, &sig) == 0) onStopSignal(sig);
    }
  }).detach();
}

// A negative pid addresses a process group: handle 4711 becomes kill(-4711, sig). Zero would hit
// the tool's own group; onStopSignal excludes it.
void stopChild(StopHandle handle, int sig) { ::kill(static_cast<pid_t>(-handle), sig); }

// Skips atexit handlers and static destructors, as other threads may still be running.
void exitNow(int status) { ::_exit(status); }

std::string StopSignalName(int sig) {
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
    default: return "signal " + std::to_string(sig);
  }
}

}  // namespace vk
