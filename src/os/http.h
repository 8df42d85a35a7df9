// Plain HTTP GET downloads from the download host (libcurl), with the body streamed to a file.
#pragma once

#include <filesystem>
#include <memory>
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
  Status SaveBody(const fs::path& file);

 private:
  std::unique_ptr<Transfer> transfer_;
};

// Starts a GET of `url`. No overall time limit; a connection that cannot be made in 30 s, or
// that delivers nothing for 60 s, fails. Errors are the client's text, naming the URL without
// its credentials (RedactUrl), for example
// Get "http://127.0.0.1:9/x": Couldn't connect to server: Failed to connect to 127.0.0.1 port 9 ...
Result<HttpResponse> HttpGet(const std::string& url);

// Creates `dir` (0755) and saves the body there under the last segment of `url`; returns the file.
Result<fs::path> SaveBodyInFolder(HttpResponse& response, const std::string& url, const fs::path& dir);

}  // namespace vk
