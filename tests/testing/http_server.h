// A real HTTP server on 127.0.0.1 for tests: the download mirror's server with no folder, started
// on a free port in-process. It serves registered texts and files, redirects, and answers 404 for
// everything else.
#pragma once

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "mirror.h"

namespace vk::testing {

class LocalHttpServer {
 public:
  LocalHttpServer() {
    auto started = mirror::MirrorServer::Start({});
    if (!started) throw std::runtime_error(started.error().Message());
    server_ = std::move(*started);
  }

  // "http://127.0.0.1:<port>"
  std::string BaseUrl() const { return server_->Url(); }
  void ServeText(const std::string& path, const std::string& body) { server_->ServeText(path, body); }
  void ServeFile(const std::string& path, const std::filesystem::path& file) { server_->ServeFile(path, file); }
  void Redirect(const std::string& from, const std::string& to, int status = 302) {
    server_->Redirect(from, to, status);
  }
  // Requests seen for a path, whatever the answer.
  int Hits(const std::string& path) const { return server_->Hits(path); }

 private:
  std::unique_ptr<mirror::MirrorServer> server_;
};

}  // namespace vk::testing
