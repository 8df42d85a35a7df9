#include "mirror.h"

#include <httplib.h>
#include <sys/socket.h>

#include <chrono>
#include <system_error>

#include "os/fs.h"
#include "util/text.h"

namespace vk::mirror {
namespace {

// The file below root that a request path names, or empty when the path is not one the host
// could serve (a ".." segment, a folder, nothing there).
std::filesystem::path fileFor(const std::filesystem::path& root, const std::string& urlPath) {
  std::filesystem::path rel;
  for (const std::string& seg : Split(urlPath, '/')) {
    // Skipping empty segments also keeps rel relative: "/a//./b" becomes "a/b", whereas appending
    // a segment with a leading slash would replace root.
    if (seg.empty() || seg == ".") continue;
    if (seg == ".." || seg.find('\\') != std::string::npos) return {};
    rel /= seg;
  }
  if (rel.empty()) return {};
  std::error_code ec;
  const std::filesystem::path file = root / rel;
  return std::filesystem::is_regular_file(file, ec) ? file : std::filesystem::path();
}

}  // namespace

Result<std::unique_ptr<MirrorServer>> MirrorServer::Start(const std::filesystem::path& root, int port,
                                                          RequestHook onRequest) {
  std::error_code ec;
  // An empty root is accepted and means that only registered routes are served.
  if (!root.empty() && !std::filesystem::is_directory(root, ec))
    return Errf("mirror: {} is not a folder", root.string());

  std::unique_ptr<MirrorServer> m(new MirrorServer());
  // The handler and the thread keep this raw pointer; it stays valid when the unique_ptr moves to
  // the caller, since the object itself doesn't move.
  MirrorServer* self = m.get();
  m->server_ = std::make_unique<httplib::Server>();
  // httplib's default SO_REUSEPORT would let a second server share a port that is in use.
  m->server_->set_socket_options([](int sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
  });
  // Requests are recorded before the answer goes out, so a client that has its answer finds its
  // request in Requests().
  m->server_->Get(".*", [self, root, onRequest](const httplib::Request& req, httplib::Response& res) {
    Route route;
    const bool routed = self->findRoute(req.path, route);
    if (routed && !route.location.empty()) {
      res.status = route.status;
      res.set_header("Location", route.location);
    } else {
      // Starting from an error makes an unknown path and an unreadable file end in the same 404.
      Result<std::string> content = Err("not found");
      if (routed) {
        content = route.file.empty() ? Result<std::string>(route.body) : ReadFile(route.file);
      } else if (const std::filesystem::path file = root.empty() ? root : fileFor(root, req.path); !file.empty()) {
        content = ReadFile(file);
      }
      if (content) {
        res.status = 200;
        res.set_content(std::move(*content), "application/octet-stream");
      } else {
        res.status = 404;
        res.set_content("404 Not Found\n", "text/plain");
      }
    }
    Request r{req.method, req.path, res.status};
    {
      std::lock_guard lock(self->mu_);
      self->requests_.push_back(r);
    }
    // Called after the lock is released, so the hook may itself call Requests() or Hits().
    if (onRequest) onRequest(r);
  });

  // Binding happens before the thread starts, so a port in use is reported to the caller and Url()
  // already has the real port when 0 was asked for.
  if (port == 0) {
    m->port_ = m->server_->bind_to_any_port("127.0.0.1");
    if (m->port_ < 0) return Err("mirror: no free port on 127.0.0.1");
  } else {
    if (!m->server_->bind_to_port("127.0.0.1", port)) return Errf("mirror: cannot listen on 127.0.0.1:{}", port);
    m->port_ = port;
  }
  m->thread_ = std::thread([self] { self->server_->listen_after_bind(); });
  // stop() only reaches a server that is running, so Start returns once it is.
  for (int i = 0; i < 5000 && !m->server_->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (!m->server_->is_running()) return Err("mirror: the server did not start");
  return m;
}

MirrorServer::~MirrorServer() { Stop(); }

std::string MirrorServer::Url() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::vector<Request> MirrorServer::Requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

int MirrorServer::Hits(const std::string& path) const {
  std::lock_guard lock(mu_);
  int n = 0;
  // Counts every recorded answer for the exact path, redirects and 404s included.
  for (const Request& r : requests_) n += r.Path == path ? 1 : 0;
  return n;
}

void MirrorServer::ClearRequests() {
  std::lock_guard lock(mu_);
  requests_.clear();
}

void MirrorServer::ServeText(const std::string& path, const std::string& body) {
  std::lock_guard lock(mu_);
  routes_[path] = Route{.status = 200, .body = body, .file = {}, .location = {}};
}

void MirrorServer::ServeFile(const std::string& path, const std::filesystem::path& file) {
  std::lock_guard lock(mu_);
  // Only the path is stored; the file is read anew for each request, so later changes to it show
  // up.
  routes_[path] = Route{.status = 200, .body = {}, .file = file, .location = {}};
}

void MirrorServer::Redirect(const std::string& from, const std::string& to, int status) {
  std::lock_guard lock(mu_);
  // The target must not be empty: the handler recognises a redirect by its location, and would
  // answer 200 with an empty body instead.
  routes_[from] = Route{.status = status, .body = {}, .file = {}, .location = to};
}

bool MirrorServer::findRoute(const std::string& path, Route& route) const {
  std::lock_guard lock(mu_);
  auto it = routes_.find(path);
  if (it == routes_.end()) return false;
  // Copied out so that the handler can read files and build the answer without holding the lock.
  route = it->second;
  return true;
}

void MirrorServer::Stop() {
  // Stopping comes first because the join waits for listen_after_bind to return. The joinable test
  // covers a failed bind, where no thread was started, and a second call from the destructor.
  if (server_) server_->stop();
  if (thread_.joinable()) thread_.join();
}

}  // namespace vk::mirror
