// Plain HTTP GET downloads from the download host (libcurl), with the body streamed to a file.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "util/error.h"

namespace vk {

namespace fs = std::filesystem;

// One GET in progress. HttpGet returns once the final response's status line and headers are in
// (redirects followed), before any body byte is stored, so callers check the status first and
// only then prepare the place for the body. Destroying it closes the transfer.
class HttpResponse {
 public:
  struct Transfer;
  explicit HttpResponse(std::unique_ptr<Transfer> transfer);
  ~HttpResponse();
  HttpResponse(HttpResponse&&) noexcept;
  HttpResponse& operator=(HttpResponse&&) noexcept;

  int StatusCode() const;
  // Code and reason phrase of the final response: "404 Not Found". The standard phrase stands in
  // when the server sent none (HTTP/2).
  const std::string& StatusText() const;

  // Creates or truncates `file` (0666 before the umask) and streams the rest of the body into it.
  // Errors: the file system's, or the client's for a transfer that breaks off. Call at most once.
  // While it runs, how far it is shows on the spinner line (console::SetStepDetail), "stalled"
  // after 3 s without a byte; in verbose mode it logs a line when the body starts (address and
  // size), every 10 s, and when it ends.
  Status SaveBody(const fs::path& file);

 private:
  std::unique_ptr<Transfer> transfer_;
};

// When a download gives up. There is no overall time limit: a slow mirror may take long, but a
// transfer that trickles below the low speed for the whole low-speed time is stopped.
struct HttpLimits {
  std::chrono::seconds ConnectTimeout{30};
  long LowSpeedBytesPerSecond = 1024;
  std::chrono::seconds LowSpeedTime{60};
};

// Starts a GET of `url`. A connection that cannot be made within the connect timeout fails, and
// so does a transfer slower than the low speed for the low-speed time, with the rate it ran at
// over that time:
// Get "<url>": the download was slower than 1024 bytes/s for 60 s (it ran at 312 bytes/s); stopped
// Other errors are the client's text, naming the URL without its credentials (RedactUrl):
// Get "http://127.0.0.1:9/x": Couldn't connect to server: Failed to connect to 127.0.0.1 port 9 ...
Result<HttpResponse> HttpGet(const std::string& url, const HttpLimits& limits = {});

// Logs "Downloading <url>...", then gets `url`. A final status other than 200 fails with
// "<failedFrom> <url><afterUrl>\nStatus: <code>\nReason: <code and phrase>". The URL is shown
// without its credentials (RedactUrl) in the log line and in every error.
Result<HttpResponse> DownloadOk(const std::string& url, std::string_view failedFrom, std::string_view afterUrl);

// As DownloadOk, but a 404 means the file is not published: the result is then empty.
Result<std::optional<HttpResponse>> DownloadIfPublished(const std::string& url, std::string_view failedFrom,
                                                        std::string_view afterUrl);

// Whether the tool may download from a base address: "https://" always; "http://" only for a
// loopback host (127.0.0.0/8, [::1], localhost: tests and mirrors on this machine) unless
// allowInsecure; nothing else. The refusal names VORKANTEL_DOWNLOAD_BASE_URL and the expected form.
Status CheckDownloadBase(std::string_view base, bool allowInsecure);

// How far a download is: "48.2 of 118.0 MB (41%), 6.3 MB/s", or without a known total
// "48.2 MB, 6.3 MB/s"; "stalled" in place of the rate when there is none (no byte for a while).
// Decimal units (B, kB, MB, GB); both sizes take the unit of the larger.
std::string DownloadProgressText(uint64_t received, std::optional<uint64_t> total,
                                 std::optional<double> bytesPerSecond);

// Creates `dir` (0755) and saves the body there under the last segment of `url`; returns the file.
Result<fs::path> SaveBodyInFolder(HttpResponse& response, const std::string& url, const fs::path& dir);

}  // namespace vk
