#include "os/file_watch.h"

#if defined(__linux__)

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>

#include "os/file_watch_platform.h"
#include "os/fs.h"

namespace vk {

namespace {

constexpr uint32_t kEntryEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
constexpr uint32_t kWriteEvents = IN_MODIFY | IN_CLOSE_WRITE;

uint32_t maskOf(WatchScope scope) {
  const uint32_t base = IN_ONLYDIR | IN_EXCL_UNLINK | IN_DELETE_SELF | IN_MOVE_SELF;
  return scope == WatchScope::Entries ? base | kEntryEvents : base | kEntryEvents | kWriteEvents;
}

// inotify watches one folder per descriptor: a tree is a descriptor per folder, and folders made
// below a tree later get theirs when their creation is read.
class InotifyWatcher : public FileWatcher {
 public:
  InotifyWatcher(int fd, int wake) : fd_(fd), wake_(wake) {}
  ~InotifyWatcher() override {
    ::close(fd_);
    ::close(wake_);
  }
  InotifyWatcher(const InotifyWatcher&) = delete;
  InotifyWatcher& operator=(const InotifyWatcher&) = delete;

  Status Add(const fs::path& dir, WatchScope scope) override {
    VK_TRY(addOne(dir, scope, true));
    if (scope == WatchScope::Tree) addBelow(dir);
    return {};
  }

  Result<std::vector<fs::path>> Wait(std::optional<std::chrono::milliseconds> timeout) override {
    std::vector<fs::path> changed;
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_, POLLIN, 0}};
    const int ms = timeout ? static_cast<int>(std::max<int64_t>(0, timeout->count())) : -1;
    int ready = ::poll(fds, 2, ms);
    if (ready < 0) {
      if (errno == EINTR) return changed;
      return Err(LastSysError("poll", "inotify"));
    }
    if (fds[1].revents != 0) {
      uint64_t count = 0;
      (void)!::read(wake_, &count, sizeof count);
    }
    if (fds[0].revents != 0) VK_TRY(readEvents(changed));
    return changed;
  }

  void Wake() override {
    const uint64_t one = 1;
    (void)!::write(wake_, &one, sizeof one);
  }

 private:
  struct Watched {
    fs::path dir;
    WatchScope scope;
  };

  Status addOne(const fs::path& dir, WatchScope scope, bool reportErrors) {
    uint32_t mask = maskOf(scope);
    // The same folder comes back with the descriptor it has; its scope only grows.
    int wd = ::inotify_add_watch(fd_, dir.c_str(), mask | IN_MASK_ADD);
    if (wd < 0) {
      if (!reportErrors) return {};
      if (errno == ENOSPC)
        return Err(Error(fmt::format("watch {}: the system's limit of watched folders is reached (raise "
                                     "fs.inotify.max_user_watches)",
                                     dir.string()),
                         ENOSPC));
      return Err(LastSysError("watch", dir.string()));
    }
    auto [at, added] = watched_.try_emplace(wd, Watched{dir, scope});
    if (!added && ScopeRank(scope) > ScopeRank(at->second.scope)) at->second.scope = scope;
    return {};
  }

  // Every folder below dir, watched as part of its tree.
  void addBelow(const fs::path& dir) {
    visitFoldersBelow(dir, [this](const fs::path& sub) { (void)addOne(sub, WatchScope::Tree, false); });
  }

  Status readEvents(std::vector<fs::path>& changed) {
    alignas(inotify_event) char buf[64 * 1024];
    while (true) {
      const ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n < 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN) return {};
        return Err(LastSysError("read", "inotify"));
      }
      if (n == 0) return {};
      for (ssize_t at = 0; at < n;) {
        const auto* ev = reinterpret_cast<const inotify_event*>(buf + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
        handle(*ev, changed);
      }
    }
  }

  void handle(const inotify_event& ev, std::vector<fs::path>& changed) {
    if (ev.mask & IN_Q_OVERFLOW) {
      for (const auto& [wd, w] : watched_) changed.push_back(w.dir);
      return;
    }
    auto it = watched_.find(ev.wd);
    if (it == watched_.end()) return;
    if (ev.mask & IN_IGNORED) {
      watched_.erase(it);
      return;
    }
    const Watched& w = it->second;
    if (ev.mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
      changed.push_back(w.dir);
      return;
    }
    if (ev.len == 0) return;
    if (w.scope == WatchScope::Entries && !(ev.mask & kEntryEvents)) return;
    const fs::path path = w.dir / std::string(ev.name, ::strnlen(ev.name, ev.len));
    changed.push_back(path);
    if (w.scope == WatchScope::Tree && (ev.mask & IN_ISDIR) && (ev.mask & (IN_CREATE | IN_MOVED_TO))) {
      // A folder made below a tree: watched from now on, and what was put into it before the
      // watch counts as part of this change.
      const WatchScope scope = w.scope;
      (void)addOne(path, scope, false);
      addBelow(path);
    }
  }

  int fd_;
  int wake_;
  std::map<int, Watched> watched_;
};

}  // namespace

Result<std::unique_ptr<FileWatcher>> FileWatcher::Create() {
  const int fd = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (fd < 0) return Err(LastSysError("inotify_init", ""));
  const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake < 0) {
    const Error e = LastSysError("eventfd", "");
    ::close(fd);
    return Err(e);
  }
  return std::unique_ptr<FileWatcher>(new InotifyWatcher(fd, wake));
}

}  // namespace vk

#else

namespace vk {

// macOS: the folders are walked (FSEvents would need a half that cannot be built or run where
// the tool is made and tested; the walk of a project's watched folders takes a millisecond or so).
Result<std::unique_ptr<FileWatcher>> FileWatcher::Create() { return CreatePolling(); }

}  // namespace vk

#endif
