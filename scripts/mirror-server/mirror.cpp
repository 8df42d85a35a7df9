#include "mirror.h"

#include <httplib.h>

#include <system_error>

namespace vk::mirror {

Result<std::unique_ptr<MirrorServer>> MirrorServer::Start(const std::filesystem::path& root, int port,
                                                          RequestHook onRequest) {
  std::error_code ec;
  if (!std::filesystem::is_directory(root, ec)) return Errf("mirror: {} is not a folder", root.string());

  std::unique_ptr<MirrorServer> m(new MirrorServer());
  m->server_ = std::make_unique<httplib::Server>();
  // The mount refuses paths that climb out of root.
  if (!m->server_->set_mount_point("/", root.string())) return Errf("mirror: cannot serve {}", root.string());
  MirrorServer* self = m.get();
  m->server_->set_logger([self, onRequest](const httplib::Request& req, const httplib::Response& res) {
    Request r{req.method, req.path, res.status};
    {
      std::lock_guard lock(self->mu_);
      self->requests_.push_back(r);
    }
    if (onRequest) onRequest(r);
  });

  if (port == 0) {
    m->port_ = m->server_->bind_to_any_port("127.0.0.1");
    if (m->port_ < 0) return Err("mirror: no free port on 127.0.0.1");
  } else {
    if (!m->server_->bind_to_port("127.0.0.1", port)) return Errf("mirror: cannot listen on 127.0.0.1:{}", port);
    m->port_ = port;
  }
  // The socket listens from bind on, so requests made before the thread runs wait in its queue.
  m->thread_ = std::thread([self] { self->server_->listen_after_bind(); });
  return m;
}

MirrorServer::~MirrorServer() { Stop(); }

std::string MirrorServer::Url() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::vector<Request> MirrorServer::Requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

void MirrorServer::ClearRequests() {
  std::lock_guard lock(mu_);
  requests_.clear();
}

void MirrorServer::Stop() {
  if (server_) server_->stop();
  if (thread_.joinable()) thread_.join();
}

}  // namespace vk::mirror
