#include "os/http.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <httplib.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <random>
#include <thread>

#include "testing/host_testing.h"
#include "testing/http_server.h"
#include "testing/testing.h"
#include "util/path.h"

namespace vk {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using vk::testing::LocalHttpServer;
using vk::testing::TempDir;

// The fixed seed gives the same bytes on each run, so a failure can be repeated. Values range from
// 0 to 255, NUL and line ends included, so a save that handled the body as text would change it.
std::string randomBytes(size_t n) {
  std::mt19937 gen(42);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen() & 0xff);
  return s;
}

TEST(HttpGetTest, StreamsTheBodyIntoAFile) {
  LocalHttpServer server;
  // 3 MiB and 17 bytes make 3145745, an odd number, so the body does not end on the boundary of a
  // power-of-two buffer and a lost last piece would show.
  const std::string body = randomBytes(3 * 1024 * 1024 + 17);
  server.ServeText("/big.bin", body);
  TempDir tmp;

  auto resp = HttpGet(server.BaseUrl() + "/big.bin");
  ASSERT_TRUE(resp) << resp.error().Message();
  EXPECT_EQ(resp->StatusCode(), 200);
  EXPECT_EQ(resp->StatusText(), "200 OK");
  ASSERT_TRUE(resp->SaveBody(tmp / "big.bin"));
  EXPECT_EQ(vk::testing::ReadFile(tmp / "big.bin"), body);
}

TEST(HttpGetTest, FollowsRedirectsAndReportsTheFinalStatus) {
  LocalHttpServer server;
  server.ServeText("/final.txt", "payload");
  // The first hop names its target by path alone and the second by a full address, so both forms
  // of redirect target have to be resolved on the way to /final.txt.
  server.Redirect("/first", "/second", 301);
  server.Redirect("/second", server.BaseUrl() + "/final.txt", 302);
  TempDir tmp;

  auto resp = HttpGet(server.BaseUrl() + "/first");
  ASSERT_TRUE(resp) << resp.error().Message();
  EXPECT_EQ(resp->StatusCode(), 200);
  ASSERT_TRUE(resp->SaveBody(tmp / "out"));
  EXPECT_EQ(vk::testing::ReadFile(tmp / "out"), "payload");
  // One hit means that SaveBody reads on in the transfer HttpGet began; a second request for the
  // body would count as 2.
  EXPECT_EQ(server.Hits("/final.txt"), 1);
}

TEST(HttpGetTest, NotFoundIsAStatusNotAnError) {
  LocalHttpServer server;
  server.Redirect("/moved", "/gone");

  // /missing.7z gives 404 at once, while /moved gets there through a redirect to a path that is
  // not served. In both cases the caller sees the last response, not the redirect's own status.
  for (const char* path : {"/missing.7z", "/moved"}) {
    auto resp = HttpGet(server.BaseUrl() + path);
    ASSERT_TRUE(resp) << resp.error().Message();
    EXPECT_EQ(resp->StatusCode(), 404) << path;
    EXPECT_EQ(resp->StatusText(), "404 Not Found") << path;
  }
}

TEST(DownloadOkTest, AStatusOtherThan200FailsWithoutShowingCredentials) {
  LocalHttpServer server;
  server.ServeText("/ok.txt", "body");
  // http://127.0.0.1:<port> with credentials for the mirror
  const std::string base = "http://mirror-user:s3cr3t-pw@" + server.BaseUrl().substr(7);
  const std::string shown = "http://***@" + server.BaseUrl().substr(7);

  vk::testing::ScopedConsole verbose(vk::testing::ConsoleVerbose(true));
  vk::testing::CaptureStdout out;
  auto ok = DownloadOk(base + "/ok.txt", "Failed to download thing from", ". ");
  ASSERT_TRUE(ok) << ok.error().Message();
  EXPECT_EQ(ok->StatusCode(), 200);
  auto missing = DownloadOk(base + "/missing.7z", "failed to download docs from", "");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Message(),
            "failed to download docs from " + shown + "/missing.7z\nStatus: 404\nReason: 404 Not Found");
  // The capture began before the first download and ends after the second, so the check for the
  // password covers the log lines of the successful request as well as the failed one.
  const std::string log = out.Finish();
  EXPECT_THAT(log, HasSubstr("Downloading " + shown + "/ok.txt..."));
  EXPECT_THAT(log, ::testing::Not(HasSubstr("s3cr3t")));
}

TEST(CheckDownloadBaseTest, HttpsAlwaysHttpOnlyForLoopbackUnlessAllowed) {
  const std::string noScheme =
      "does not start with https:// or http://: set VORKANTEL_DOWNLOAD_BASE_URL to an address of the form "
      "https://host[:port]";
  const std::string plain =
      "uses plain HTTP, which only a loopback address may: set VORKANTEL_DOWNLOAD_BASE_URL to an address of the "
      "form https://host[:port], or set VORKANTEL_ALLOW_INSECURE_DOWNLOAD=1 to download over HTTP all the same";
  struct Case {
    std::string base;
    std::string strict;    // the error without the insecure switch, empty when accepted
    bool allowedInsecure;  // accepted with it
  };
  const Case cases[] = {
      {"https://downloads.vorkantel.dev", "", true},
      {"HTTPS://mirror.example.com:8443", "", true},
      {"http://127.0.0.1:8080", "", true},
      {"http://127.1.2.3", "", true},
      {"http://localhost:9", "", true},
      {"http://user:pw@[::1]:9", "", true},
      {"http://mirror.example.com", "the download base address \"http://mirror.example.com\" " + plain, true},
      {"http://127.0.0.1.example.com", "the download base address \"http://127.0.0.1.example.com\" " + plain, true},
      {"http://localhost@evil.example", "the download base address \"http://***@evil.example\" " + plain, true},
      {"http://127.0.0.256", "the download base address \"http://127.0.0.256\" " + plain, true},
      {"mirror.example.com", "the download base address \"mirror.example.com\" " + noScheme, false},
      {"127.0.0.1:8080", "the download base address \"127.0.0.1:8080\" " + noScheme, false},
      {"user:secret@mirror.example.com", "the download base address \"***@mirror.example.com\" " + noScheme, false},
      {"ftp://mirror.example.com", "the download base address \"ftp://mirror.example.com\" " + noScheme, false},
      {"", "the download base address \"\" " + noScheme, false},
  };
  for (const Case& c : cases) {
    Status strict = CheckDownloadBase(c.base, false);
    // Success is turned into an empty string, so one comparison covers both outcomes: an accepted
    // address must have an empty expectation, and a refused one must match its whole message.
    EXPECT_EQ(strict ? std::string() : strict.error().Message(), c.strict) << c.base;
    EXPECT_EQ(static_cast<bool>(CheckDownloadBase(c.base, true)), c.allowedInsecure) << c.base;
  }
}

TEST(HttpGetTest, EmptyBodyGivesAnEmptyFile) {
  LocalHttpServer server;
  server.ServeText("/empty", "");
  TempDir tmp;
  auto resp = HttpGet(server.BaseUrl() + "/empty");
  ASSERT_TRUE(resp) << resp.error().Message();
  ASSERT_TRUE(resp->SaveBody(tmp / "empty"));
  // No body byte arrives here, so the file has to be created by SaveBody itself rather than on the
  // first write.
  EXPECT_TRUE(std::filesystem::exists(tmp / "empty"));
  EXPECT_EQ(std::filesystem::file_size(tmp / "empty"), 0u);
}

TEST(HttpGetTest, RefusedConnectionIsTheClientsError) {
  std::string url;
  {
    // The server lives just long enough to be given a port. After the block nothing of this test
    // listens there, so the connection is refused at once instead of running into the connect
    // timeout.
    LocalHttpServer gone;
    url = gone.BaseUrl() + "/x.7z";
  }
  auto resp = HttpGet(url);
  ASSERT_FALSE(resp);
  // Just the start is compared, because the client's own detail about host and port follows it.
  EXPECT_THAT(resp.error().Message(), StartsWith("Get \"" + url + "\": Couldn't connect to server"));

  // Credentials in the address never reach the message.
  const std::string withCredentials = "http://user:s3cr3t@" + url.substr(7);
  resp = HttpGet(withCredentials);
  ASSERT_FALSE(resp);
  EXPECT_THAT(resp.error().Message(),
              StartsWith("Get \"http://***@" + url.substr(7) + "\": Couldn't connect to server"));
  EXPECT_THAT(resp.error().Message(), ::testing::Not(::testing::HasSubstr("s3cr3t")));
}

// Serves one path whose body comes at 2 bytes a second, for as long as the client listens.
class TricklingServer {
 public:
  // The port is bound before the thread starts, so port_ is already set when Url() is called. The
  // constructor then waits until the server reports that it runs, so that a request cannot come
  // too early and the destructor's stop() meets a running server.
  TricklingServer() {
    server_.Get("/slow.7z", [this](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/octet-stream", [this](size_t, httplib::DataSink& sink) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        // One byte per 500 ms makes 2 bytes a second. Returning false ends the body, either
        // because the destructor has set stopping_ or because the write failed once the client
        // hung up.
        return !stopping_ && sink.write("x", 1);
      });
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // stopping_ is set first so that a provider still in its loop gives up at its next wake-up,
  // within about half a second. The join has to come before the members go: the thread uses
  // server_, and destroying a joinable std::thread terminates the program.
  ~TricklingServer() {
    stopping_ = true;
    server_.stop();
    thread_.join();
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/slow.7z"; }

 private:
  httplib::Server server_;
  // Atomic because the test's thread sets it while a server thread reads it.
  std::atomic<bool> stopping_{false};
  int port_ = 0;
  std::thread thread_;
};

TEST(HttpGetTest, ATricklingDownloadIsStoppedWithAMessageThatSaysSo) {
  TricklingServer server;
  TempDir tmp;
  // The tool's limits are 1024 bytes/s for 60 s; a shorter time keeps the test short.
  auto resp = HttpGet(server.Url(), HttpLimits{.LowSpeedTime = std::chrono::seconds(2)});
  // The low-speed stop may strike while HttpGet still waits or later in SaveBody, so the error is
  // taken from whichever call failed.
  Status saved = resp ? resp->SaveBody(tmp / "slow.7z") : Status(std::unexpected(resp.error()));
  ASSERT_FALSE(saved);
  // The server sends 2 bytes a second; the rate is measured, so it may read 1 to 3.
  EXPECT_THAT(saved.error().Message(),
              ::testing::MatchesRegex("Get \"" + server.Url() +
                                      "\": the download was slower than 1024 bytes/s for 2 s \\(it ran at [0-3] "
                                      "bytes/s\\); stopped"));
}

TEST(DownloadProgressTextTest, SizesShareTheLargerUnit) {
  struct Case {
    uint64_t received;
    std::optional<uint64_t> total;
    std::optional<double> rate;
    std::string text;
  };
  // Both sizes use the unit of the larger: 512000 of 118000000 bytes reads "0.5 of 118.0 MB",
  // while the rate picks its own unit, so 900 stays "900 B/s". The percentage is cut, not rounded:
  // 48.2 of 118.0 is 40.8 percent and shows as 40. A total of 0 counts as 100 percent, which
  // avoids a division by zero. A rate of 0 prints "0 B/s"; only a missing rate prints "stalled".
  const Case cases[] = {
      {48'200'000, 118'000'000, 6'300'000, "48.2 of 118.0 MB (40%), 6.3 MB/s"},
      {512'000, 118'000'000, 900, "0.5 of 118.0 MB (0%), 900 B/s"},
      {118'000'000, 118'000'000, 12'345, "118.0 of 118.0 MB (100%), 12.3 kB/s"},
      {1'500, 2'000, 750, "1.5 of 2.0 kB (75%), 750 B/s"},
      {10, 0, 0, "10 of 0 B (100%), 0 B/s"},
      {48'200'000, std::nullopt, 2'000'000'000, "48.2 MB, 2.0 GB/s"},
      {999, std::nullopt, 0, "999 B, 0 B/s"},
      {48'200'000, 118'000'000, std::nullopt, "48.2 of 118.0 MB (40%), stalled"},
      {999, std::nullopt, std::nullopt, "999 B, stalled"},
  };
  for (const Case& c : cases) EXPECT_EQ(DownloadProgressText(c.received, c.total, c.rate), c.text);
}

TEST(HttpGetTest, VerboseModeLogsTheStartAndTheEndOfTheBody) {
  LocalHttpServer server;
  server.ServeText("/runtime.7z", std::string(2'500'000, 'r'));
  TempDir tmp;
  vk::testing::ScopedConsole verbose(vk::testing::ConsoleVerbose(true));
  vk::testing::CaptureStdout capture;
  auto resp = HttpGet(server.BaseUrl() + "/runtime.7z");
  ASSERT_TRUE(resp) << resp.error().Message();
  ASSERT_TRUE(resp->SaveBody(tmp / "runtime.7z"));
  const std::string out = capture.Finish();
  const std::string url = server.BaseUrl() + "/runtime.7z";
  // Units are decimal, so 2500000 bytes are exactly 2.5 MB; in units of 1024 the figure would be
  // about 2.4.
  EXPECT_THAT(out, HasSubstr("Receiving " + url + ": 2.5 MB\n"));
  // Time and rate differ from run to run, so they are matched by pattern, and the unit prefix is
  // optional to allow plain "B/s".
  EXPECT_THAT(out, ::testing::ContainsRegex("Received " + url + ": 2.5 MB in [0-9.]+ s, [0-9.]+ [kMG]?B/s\n"));
}

TEST(HttpGetTest, UnwritableTargetIsTheFileSystemsError) {
  LocalHttpServer server;
  server.ServeText("/a", "abc");
  TempDir tmp;
  auto resp = HttpGet(server.BaseUrl() + "/a");
  // The response arrives although the target cannot be written, because the path first matters in
  // SaveBody, which does not create missing parent folders.
  ASSERT_TRUE(resp) << resp.error().Message();
  const auto target = tmp / "no-such-dir" / "a";
  auto st = resp->SaveBody(target);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "open " + target.string() + ": no such file or directory");
}

// A real TLS server: openssl s_server with a certificate of its own for 127.0.0.1, answering every
// request with its status page.
class TlsServer {
 public:
  // The certificate and key must be on disk before openssl starts, as it reads them on startup.
  // The constructor then tries to connect up to 500 times with 20 ms between tries, so it waits
  // about 10 s at most for the port to open.
  explicit TlsServer(const fs::path& dir) : dir_(dir) {
    cert_ = makeCert("server");
    port_ = freePort();
    int log = ::open(PathText(dir / "s_server.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_ = vk::testing::StartProgram("openssl",
                                     {"s_server", "-quiet", "-www", "-accept", "127.0.0.1:" + std::to_string(port_),
                                      "-cert", PathText(cert_), "-key", PathText(dir / "server.key")},
                                     dir, {}, log, log);
    ::close(log);
    // Ready once it accepts connections.
    for (int i = 0; i < 500 && !accepts(); ++i) ::usleep(20000);
  }
  // Waiting for the child after the signal reaps it, and it means openssl has ended before the
  // folder with its key and log is removed.
  ~TlsServer() {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  // A self-signed certificate for 127.0.0.1 named `name`; returns its PEM file.
  fs::path makeCert(const std::string& name) const {
    // The command runs in dir_, so the bare names for key and certificate land there. -nodes
    // leaves the key without a passphrase, so the server can start unattended. The address stands
    // in subjectAltName as an IP entry, since the URL names an address and not a host name.
    auto r = vk::testing::RunProgram(
        "openssl",
        {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
         "subjectAltName=IP:127.0.0.1", "-keyout", name + ".key", "-out", name + ".pem"},
        dir_);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return dir_ / (name + ".pem");
  }
  std::string Url() const { return "https://127.0.0.1:" + std::to_string(port_) + "/"; }
  const fs::path& Cert() const { return cert_; }

 private:
  // Binding to port 0 lets the system choose a free port, and getsockname reads back which one.
  // The socket is closed so that openssl can bind the number itself.
  static int freePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
  }
  // Just the TCP connection is tried and closed again, without a TLS handshake; that is enough to
  // tell that the server listens.
  bool accepts() const {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port_));
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
  }
  fs::path dir_, cert_;
  int port_ = 0;
  pid_t pid_ = -1;
};

TEST(HttpsTest, VerifiesWithTheNamedStoreAndSaysWhichFileFailed) {
  HostOverride host("linux");
  vk::testing::ScopedEnv noDir("SSL_CERT_DIR", nullptr);
  TempDir tmp;
  // Declared after tmp and therefore destroyed before it, so the server is gone when its folder is
  // deleted.
  TlsServer server(tmp.path());
  // This certificate is for the same address but has another key. A refusal therefore comes from
  // the missing trust, not from a wrong host name.
  const fs::path other = server.makeCert("other");

  {
    // The three blocks name different stores within one process, so the store has to be looked up
    // for each request; one kept from the first block would make the second fail.
    vk::testing::ScopedEnv file("SSL_CERT_FILE", PathText(other).c_str());
    auto resp = HttpGet(server.Url());
    ASSERT_FALSE(resp);
    EXPECT_THAT(resp.error().Message(), HasSubstr("SSL peer certificate"));
    EXPECT_THAT(resp.error().Message(),
                HasSubstr("(CA certificates tried: " + PathText(other) + " (from SSL_CERT_FILE))"));
  }
  {
    // The server's own certificate as the store: the tool uses what it found, not a built-in path.
    vk::testing::ScopedEnv file("SSL_CERT_FILE", PathText(server.Cert()).c_str());
    auto resp = HttpGet(server.Url());
    ASSERT_TRUE(resp) << resp.error().Message();
    EXPECT_EQ(resp->StatusCode(), 200);
  }
  {
    // A bundle that is not there.
    vk::testing::ScopedEnv file("SSL_CERT_FILE", PathText(tmp / "missing.pem").c_str());
    auto resp = HttpGet(server.Url());
    ASSERT_FALSE(resp);
    EXPECT_THAT(resp.error().Message(), HasSubstr("CA certificates tried: " + PathText(tmp / "missing.pem")));
  }
}

}  // namespace
}  // namespace vk
