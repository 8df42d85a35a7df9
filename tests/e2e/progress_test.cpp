// How far a download is, as a user sees it: on a terminal, piped, and in verbose mode.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <httplib.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>

#include "e2e/support/e2e_project.h"

namespace vk::testing {
namespace {

using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::Not;

// Serves one file with its length, in 40 pieces a twentieth of a second apart: slow enough for
// the spinner to show progress, fast enough for a test.
class SlowServer {
 public:
  SlowServer(const std::string& path, const fs::path& file) : body_(ReadFile(file)) {
    server_.Get(path, [this](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(body_.size(), "application/octet-stream",
                               [this](size_t offset, size_t length, httplib::DataSink& sink) {
                                 std::this_thread::sleep_for(std::chrono::milliseconds(50));
                                 const size_t piece = std::min(length, body_.size() / 40 + 1);
                                 return !stopping_ && sink.write(body_.data() + offset, piece);
                               });
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~SlowServer() {
    stopping_ = true;
    server_.stop();
    thread_.join();
  }
  std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  std::string body_;
  httplib::Server server_;
  std::atomic<bool> stopping_{false};
  int port_ = 0;
  std::thread thread_;
};

// Runs the program with a pseudo-terminal as its standard output and error; returns what the
// terminal received.
RunResult RunOnTerminal(const std::string& program, const std::vector<std::string>& args, const fs::path& cwd,
                        const std::vector<std::string>& env) {
  int master = -1, slave = -1;
  if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) throw std::runtime_error("openpty failed");
  const int pid = StartProgram(program, args, cwd, env, slave, slave);
  ::close(slave);
  RunResult result;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(master, buf, sizeof buf);
    if (n > 0) {
      result.out.append(buf, static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // EIO once the last writer has gone
    }
  }
  ::close(master);
  int status = 0;
  ::waitpid(pid, &status, 0);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

class DownloadProgressE2E : public E2EProject {
 protected:
  // The tool's environment with the slow server as the download host and nothing that turns the
  // spinner off (the test may itself run under CI).
  std::vector<std::string> slowEnv() const {
    return {"VORKANTEL_DOWNLOAD_BASE_URL=" + slow_.BaseUrl(),
            "VORKANTEL_TEST_ENV",
            "VORKANTEL_NO_SPINNER",
            "VORKANTEL_FORCE_SPINNER",
            "CI",
            "CONTINUOUS_INTEGRATION",
            "GITHUB_ACTIONS",
            "GITLAB_CI",
            "CIRCLECI",
            "BUILDKITE",
            "TF_BUILD"};
  }

  RunResult build(const std::vector<std::string>& args, bool onTerminal) {
    fs::remove_all(sdk_ / "runtime");
    return onTerminal ? RunOnTerminal(tool_.string(), args, project_.path(), slowEnv())
                      : RunProgram(tool_.string(), args, project_.path(), slowEnv());
  }

  SlowServer slow_{StandInRuntimeUrlPath(), StandInMirrorDir() / StandInRuntimeUrlPath().substr(1)};
};

// "48.2 of 118.0 MB (41%), 6.3 MB/s"
constexpr const char* kProgress = "[0-9.]+ of [0-9.]+ [kMG]?B \\([0-9]+%\\), [0-9.]+ [kMG]?B/s";

TEST_F(DownloadProgressE2E, ATerminalSeesHowFarTheRuntimeDownloadIsAndPipesSeeNothingNew) {
  RunResult terminal = build({"build"}, true);
  ASSERT_EQ(terminal.exitCode, 0) << terminal.out;
  EXPECT_THAT(terminal.out, ContainsRegex(std::string("Downloading and extracting runtime files\\.\\.\\. ") + kProgress));
  // The final line is the step's usual one.
  EXPECT_THAT(terminal.out, ContainsRegex("✓.* Downloading and extracting runtime files \x1b\\[90m\\[[0-9.]+s\\]"));

  RunResult piped = build({"build"}, false);
  ASSERT_EQ(piped.exitCode, 0) << piped.out << piped.err;
  EXPECT_THAT(piped.out, Not(ContainsRegex(kProgress)));
  EXPECT_THAT(piped.out, Not(HasSubstr("Receiving")));
}

TEST_F(DownloadProgressE2E, VerboseModeLogsWhereADownloadStartsAndEnds) {
  RunResult r = build({"build", "--verbose"}, false);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  const std::string url = slow_.BaseUrl() + StandInRuntimeUrlPath();
  EXPECT_THAT(r.out, ContainsRegex("Receiving " + url + ": [0-9.]+ [kMG]?B\n"));
  EXPECT_THAT(r.out, ContainsRegex("Received " + url + ": [0-9.]+ [kMG]?B in [0-9.]+ s, [0-9.]+ [kMG]?B/s\n"));
  EXPECT_THAT(r.out, Not(ContainsRegex(kProgress))) << "no animation in verbose mode";
}

}  // namespace
}  // namespace vk::testing
