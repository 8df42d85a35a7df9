// A program started in the background whose combined output the test reads as it comes, for
// scenarios where two runs meet.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "testing/testing.h"

namespace vk::testing {

class RunningProgram {
 public:
  // Starts program with args in cwd, with extra environment entries as RunProgram takes them;
  // standard input is the null device, standard output and error share one pipe.
  RunningProgram(const std::string& program, const std::vector<std::string>& args, const std::filesystem::path& cwd,
                 const std::vector<std::string>& env = {}) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    pid_ = StartProgram(program, args, cwd, env, fds[1], fds[1]);
    ::close(fds[1]);
    out_ = fds[0];
  }
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;
  ~RunningProgram() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
  }

  pid_t Pid() const { return pid_; }

  // Reads until the output holds `text` (true) or ends (false). A run that stays silent for
  // two minutes fails the test rather than hanging it.
  bool ReadUntil(const std::string& text) {
    while (output_.find(text) == std::string::npos) {
      if (!readSome()) return false;
    }
    return true;
  }

  // Reads the rest of the output and waits for the program; exitCode as RunProgram gives it.
  RunResult Wait() {
    while (readSome()) {
    }
    RunResult r;
    int status = 0;
    rusage usage{};
    ::wait4(pid_, &status, 0, &usage);
    peakMemoryKb_ = usage.ru_maxrss;
    pid_ = -1;
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = output_;
    return r;
  }

  const std::string& Output() const { return output_; }
  // After Wait: the largest resident memory of the program or of a process it waited for, in KiB.
  long PeakMemoryKb() const { return peakMemoryKb_; }

 private:
  bool readSome() {
    if (out_ < 0) return false;
    pollfd p{out_, POLLIN, 0};
    if (::poll(&p, 1, 120000) <= 0) {
      ADD_FAILURE() << "no output for two minutes; so far:\n" << output_;
      ::close(out_);
      out_ = -1;
      return false;
    }
    char buf[4096];
    const ssize_t n = ::read(out_, buf, sizeof buf);
    if (n <= 0) {
      ::close(out_);
      out_ = -1;
      return false;
    }
    output_.append(buf, static_cast<size_t>(n));
    return true;
  }

  pid_t pid_ = -1;
  int out_ = -1;
  std::string output_;
  long peakMemoryKb_ = 0;
};

// Polls until pred holds; a minute without it fails the test rather than hanging it.
inline bool eventually(const std::function<bool()>& pred) {
  for (int i = 0; i < 60000; ++i) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ADD_FAILURE() << "waited a minute in vain";
  return false;
}

// True when the process has ended: gone, or a zombie waiting to be reaped.
inline bool processEnded(pid_t pid) {
  if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
  return ReadFile("/proc/" + std::to_string(pid) + "/stat").find(") Z ") != std::string::npos;
}

}  // namespace vk::testing
