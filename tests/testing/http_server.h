// A real HTTP server on 127.0.0.1 for tests (cpp-httplib), started on a free port in-process.
// It serves registered texts and files, redirects, and answers 404 for everything else.
#pragma once

#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

namespace vk::testing {

class LocalHttpServer {
 public:
  LocalHttpServer() {
    server_.Get(".*", [this](const httplib::Request& req, httplib::Response& res) { answer(req, res); });
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("cannot bind a test HTTP server on 127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    for (int i = 0; i < 500 && !server_.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ~LocalHttpServer() {
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }
  LocalHttpServer(const LocalHttpServer&) = delete;
  LocalHttpServer& operator=(const LocalHttpServer&) = delete;

  // "http://127.0.0.1:<port>"
  std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

  void ServeText(const std::string& path, const std::string& body) {
    std::lock_guard lock(mu_);
    routes_[path] = Route{.status = 200, .body = body, .file = {}, .location = {}};
  }
  // The file is read when it is requested.
  void ServeFile(const std::string& path, const std::filesystem::path& file) {
    std::lock_guard lock(mu_);
    routes_[path] = Route{.status = 200, .body = {}, .file = file, .location = {}};
  }
  void Redirect(const std::string& from, const std::string& to, int status = 302) {
    std::lock_guard lock(mu_);
    routes_[from] = Route{.status = status, .body = {}, .file = {}, .location = to};
  }
  // Requests seen for a path, whatever the answer.
  int Hits(const std::string& path) {
    std::lock_guard lock(mu_);
    return hits_[path];
  }

 private:
  struct Route {
    int status = 200;
    std::string body;
    std::filesystem::path file;
    std::string location;
  };

  void answer(const httplib::Request& req, httplib::Response& res) {
    Route route;
    {
      std::lock_guard lock(mu_);
      ++hits_[req.path];
      auto it = routes_.find(req.path);
      if (it == routes_.end()) {
        res.status = 404;
        res.set_content("404 page not found\n", "text/plain");
        return;
      }
      route = it->second;
    }
    res.status = route.status;
    if (!route.location.empty()) {
      res.set_header("Location", route.location);
      return;
    }
    if (!route.file.empty()) {
      std::ifstream in(route.file, std::ios::binary);
      std::ostringstream ss;
      ss << in.rdbuf();
      res.set_content(ss.str(), "application/octet-stream");
      return;
    }
    res.set_content(route.body, "application/octet-stream");
  }

  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mu_;
  std::map<std::string, Route> routes_;
  std::map<std::string, int> hits_;
};

}  // namespace vk::testing
