// Serves a folder over plain HTTP on 127.0.0.1, laid out like the download host, and remembers
// which paths were asked for.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "util/error.h"

namespace httplib {
class Server;
}

namespace vk::mirror {

struct Request {
  std::string Method;
  std::string Path;
  int Status = 0;
};

class MirrorServer {
 public:
  using RequestHook = std::function<void(const Request&)>;

  // Serves root (which must be a folder; empty: no folder, only the routes below) on
  // 127.0.0.1:port, 0 meaning any free port, from a background thread; onRequest, when set, sees
  // each request on the thread that answers it. Only GET and HEAD of files are answered (200);
  // everything else, and any path with a ".." segment, is 404.
  // Errors: root missing, port taken.
  static Result<std::unique_ptr<MirrorServer>> Start(const std::filesystem::path& root, int port = 0,
                                                     RequestHook onRequest = {});
  ~MirrorServer();
  MirrorServer(const MirrorServer&) = delete;
  MirrorServer& operator=(const MirrorServer&) = delete;

  int Port() const { return port_; }
  // "http://127.0.0.1:<port>", the value for VORKANTEL_DOWNLOAD_BASE_URL.
  std::string Url() const;
  // Requests answered so far, in the order they were answered (concurrent requests in any order).
  std::vector<Request> Requests() const;
  // How many requests asked for path ("/vorkantel-docs/1.0.0.zip").
  int Hits(const std::string& path) const;
  void ClearRequests();

  // Answers registered for one exact path; they take precedence over the folder.
  void ServeText(const std::string& path, const std::string& body);
  // The file is read when it is requested.
  void ServeFile(const std::string& path, const std::filesystem::path& file);
  void Redirect(const std::string& from, const std::string& to, int status = 302);

  // Stops serving and waits for the thread; also done by the destructor.
  void Stop();

 private:
  struct Route {
    int status = 200;
    std::string body;
    std::filesystem::path file;
    std::string location;
  };

  MirrorServer() = default;
  // The route for path, if one is registered.
  bool findRoute(const std::string& path, Route& route) const;

  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mu_;
  std::vector<Request> requests_;
  std::map<std::string, Route> routes_;
};

}  // namespace vk::mirror
