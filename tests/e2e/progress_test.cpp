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
#include "testing/screen.h"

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
                               [this, paused = false](size_t offset, size_t length, httplib::DataSink& sink) mutable {
                                 std::this_thread::sleep_for(std::chrono::milliseconds(50));
                                 if (!paused && offset >= body_.size() / 2) {
                                   paused = true;
                                   for (long waited = 0; waited < pauseMs_ && !stopping_; waited += 50)
                                     std::this_thread::sleep_for(std::chrono::milliseconds(50));
                                 }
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
  // From now on each body stops this long once half of it is out.
  void PauseHalfway(std::chrono::milliseconds pause) { pauseMs_ = static_cast<long>(pause.count()); }

 private:
  std::string body_;
  httplib::Server server_;
  std::atomic<bool> stopping_{false};
  std::atomic<long> pauseMs_{0};
  int port_ = 0;
  std::thread thread_;
};

// Runs the program with a pseudo-terminal as its standard output and error (of `columns` when
// given, else of a size it does not report); returns what the terminal received.
RunResult RunOnTerminal(const std::string& program, const std::vector<std::string>& args, const fs::path& cwd,
                        const std::vector<std::string>& env, unsigned short columns = 0) {
  int master = -1, slave = -1;
  struct winsize size {};
  size.ws_row = 24;
  size.ws_col = columns;
  if (::openpty(&master, &slave, nullptr, nullptr, columns ? &size : nullptr) != 0)
    throw std::runtime_error("openpty failed");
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

  RunResult build(const std::vector<std::string>& args, bool onTerminal, unsigned short columns = 0) {
    fs::remove_all(sdk_ / "runtime");
    return onTerminal ? RunOnTerminal(tool_.string(), args, project_.path(), slowEnv(), columns)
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

// Characters on screen of one written piece of a line: UTF-8 lead bytes without the ESC "[...<letter>"
// sequences.
size_t shownWidth(std::string_view piece) {
  size_t width = 0;
  for (size_t i = 0; i < piece.size(); ++i) {
    if (piece[i] == '\x1b') {
      while (i < piece.size() && !std::isalpha(static_cast<unsigned char>(piece[i]))) ++i;
      continue;
    }
    if ((static_cast<unsigned char>(piece[i]) & 0xC0) != 0x80) ++width;
  }
  return width;
}

TEST_F(DownloadProgressE2E, OnAnEightyColumnTerminalTheLineNeverWrapsAndLeavesNothingBehind) {
  RunResult r = build({"build"}, true, 80);
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_THAT(r.out, ContainsRegex("Downloading and extracting runtime files\\.\\.\\. [0-9.]+ of [0-9.]+ [kMG]?B"))
      << "the progress still shows, cut to fit";
  // Every piece written between two line starts fits the width.
  size_t start = 0;
  for (size_t i = 0; i <= r.out.size(); ++i) {
    if (i == r.out.size() || r.out[i] == '\r' || r.out[i] == '\n') {
      const std::string_view piece(r.out.data() + start, i - start);
      EXPECT_LT(shownWidth(piece), 80u) << piece;
      start = i + 1;
    }
  }
  // On a terminal that wraps at 80 columns, the step leaves exactly its final line.
  const std::vector<std::string> screen = ScreenLines(r.out, 80);
  const auto count = std::count_if(screen.begin(), screen.end(), [](const std::string& line) {
    return line.find("Downloading and extracting runtime files") != std::string::npos;
  });
  EXPECT_EQ(count, 1) << ::testing::PrintToString(screen);
}

TEST_F(DownloadProgressE2E, ADownloadWithoutBytesForThreeSecondsSaysItStalled) {
  slow_.PauseHalfway(std::chrono::milliseconds(4500));
  RunResult r = build({"build"}, true, 100);
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_THAT(r.out, ContainsRegex("[0-9.]+ of [0-9.]+ [kMG]?B \\([0-9]+%\\), stalled"));
  // Once bytes come again, the rate is back.
  const size_t stalled = r.out.rfind("stalled");
  EXPECT_THAT(r.out.substr(stalled), ContainsRegex("\\([0-9]+%\\), [0-9.]+ [kMG]?B/s"));
}

}  // namespace
}  // namespace vk::testing
