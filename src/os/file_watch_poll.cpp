// The portable half of the watcher: the watched folders are listed again every interval and
// compared with the last listing. It needs nothing but the file-system unit, so it runs wherever
// the tool does; it is the watcher where the tool has no half over the system's notifications.
#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>

#include "os/file_watch.h"
#include "os/file_watch_platform.h"
#include "os/fs.h"

namespace vk {

namespace {

// A file written again within the timestamp's granularity keeps its time (Linux takes file times
// from a clock that moves a tick at a time, HFS+ keeps whole seconds): a file whose time is this
// close to the walk that saw it also keeps a digest of its bytes until it is older.
constexpr int64_t kRecentNanos = 2'000'000'000;
// Larger recent files are compared by size, time and identity alone.
constexpr uint64_t kLargestDigested = uint64_t{1} << 20;

struct EntryState {
  FileKind kind = FileKind::Other;
  uint64_t size = 0;
  int64_t modTime = 0;
  uint64_t inode = 0;  // a file replaced by a rename is another file, even with the same time
  std::string digest;  // recent files only
};

struct Folder {
  WatchScope scope = WatchScope::Entries;
  std::map<std::string, EntryState> entries;
};

bool isBelow(const fs::path& path, const fs::path& dir) {
  auto [d, p] = std::mismatch(dir.begin(), dir.end(), path.begin(), path.end());
  return d == dir.end() && p != path.end();
}

int64_t nowNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

class PollingWatcher : public FileWatcher {
 public:
  explicit PollingWatcher(std::chrono::milliseconds interval) : interval_(interval) {}

  Status Add(const fs::path& dir, WatchScope scope) override {
    VK_ASSIGN_OR_RETURN(FileInfo info, Stat(dir, "watch"));
    if (!info.IsDir()) return Err(PathError("watch", PathText(dir), "not a directory", ENOTDIR));
    auto it = folders_.find(dir);
    if (it == folders_.end() || ScopeRank(scope) > ScopeRank(it->second.scope)) {
      // A wider scope needs more of each entry than the last listing kept.
      Folder folder{scope, {}};
      if (it != folders_.end()) folder.entries = std::move(it->second.entries);
      VK_TRY(list(dir, folder, nullptr));
      folders_.insert_or_assign(dir, std::move(folder));
    }
    if (scope == WatchScope::Tree) addBelow(dir);
    return {};
  }

  Result<std::vector<fs::path>> Wait(std::optional<std::chrono::milliseconds> timeout) override {
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = timeout ? start + *timeout : std::chrono::steady_clock::time_point::max();
    while (true) {
      bool woken = false;
      {
        std::unique_lock lock(mu_);
        const auto tick = std::chrono::steady_clock::now() + interval_;
        wake_.wait_until(lock, std::min(tick, deadline), [&] { return woken_; });
        woken = woken_;
        woken_ = false;
      }
      std::vector<fs::path> changed = walk();
      if (!changed.empty() || woken || std::chrono::steady_clock::now() >= deadline) return changed;
    }
  }

  void Wake() override {
    {
      std::lock_guard lock(mu_);
      woken_ = true;
    }
    wake_.notify_all();
  }

 private:
  // Every folder below dir, watched as part of its tree; what vanishes meanwhile is left out.
  void addBelow(const fs::path& dir) {
    visitFoldersBelow(dir, [this](const fs::path& sub) {
      auto it = folders_.find(sub);
      if (it != folders_.end() && it->second.scope == WatchScope::Tree) return;
      Folder folder{WatchScope::Tree, {}};
      if (list(sub, folder, nullptr)) folders_.insert_or_assign(sub, std::move(folder));
    });
  }

  // Lists dir into folder.entries; with `changed`, what differs from the entries it had is added
  // there (and folders made or removed below a tree are watched or forgotten).
  Status list(const fs::path& dir, Folder& folder, std::vector<fs::path>* changed) {
    VK_ASSIGN_OR_RETURN(std::vector<DirEntry> listed, ListDir(dir));
    const int64_t now = nowNanos();
    std::map<std::string, EntryState> next;
    for (DirEntry& e : listed) {
      EntryState state;
      state.kind = e.Kind;
      const fs::path path = dir / e.Name;
      auto old = folder.entries.find(e.Name);
      const EntryState* before = old == folder.entries.end() ? nullptr : &old->second;
      // A folder's own entries are its own watch's; Entries only sees names come and go.
      if (folder.scope != WatchScope::Entries && e.Kind != FileKind::Directory) {
        auto info = Lstat(path);
        if (!info) continue;  // gone since the listing: seen as removed
        state.size = info->Size;
        state.modTime = info->ModTime;
        state.inode = info->Inode;
      }
      const bool sameState = before != nullptr && before->kind == state.kind && before->size == state.size &&
                             before->modTime == state.modTime && before->inode == state.inode;
      // A time well in the future (a clock set wrong, an unpacked archive) differs from any write.
      const bool recent = state.kind == FileKind::Regular && state.size <= kLargestDigested &&
                          state.modTime > now - kRecentNanos && state.modTime < now + kRecentNanos;
      std::string digest;
      if (folder.scope != WatchScope::Entries && (recent || (sameState && !before->digest.empty()))) {
        if (auto hex = Sha256FileHex(path)) digest = std::move(*hex);
      }
      if (changed != nullptr && (!sameState || (!before->digest.empty() && digest != before->digest))) {
        changed->push_back(path);
        const bool wasFolder = before != nullptr && before->kind == FileKind::Directory;
        if (folder.scope == WatchScope::Tree && wasFolder && state.kind != FileKind::Directory) forget(path);
        // A folder made below a tree: watched from now on.
        if (folder.scope == WatchScope::Tree && !wasFolder && state.kind == FileKind::Directory) {
          Folder made{WatchScope::Tree, {}};
          if (list(path, made, nullptr)) folders_.insert_or_assign(path, std::move(made));
          addBelow(path);
        }
      }
      if (recent) state.digest = std::move(digest);
      next.emplace(std::move(e.Name), std::move(state));
    }
    if (changed != nullptr) {
      for (const auto& [name, state] : folder.entries) {
        if (next.contains(name)) continue;
        changed->push_back(dir / name);
        if (folder.scope == WatchScope::Tree && state.kind == FileKind::Directory) forget(dir / name);
      }
    }
    folder.entries = std::move(next);
    return {};
  }

  // A folder below a tree that is gone, with the folders below it.
  void forget(const fs::path& dir) {
    std::erase_if(folders_, [&](const auto& f) { return f.first == dir || isBelow(f.first, dir); });
  }

  std::vector<fs::path> walk() {
    std::vector<fs::path> changed;
    std::vector<fs::path> dirs;
    dirs.reserve(folders_.size());
    for (const auto& [dir, folder] : folders_) dirs.push_back(dir);
    for (const fs::path& dir : dirs) {
      // Forgotten earlier in this walk, with the folder above it.
      auto it = folders_.find(dir);
      if (it == folders_.end()) continue;
      Folder folder = std::move(it->second);
      if (Status listed = list(dir, folder, &changed); !listed) {
        // The folder itself went away (or cannot be read any more): that is a change, and it is
        // not watched from now on.
        changed.push_back(dir);
        if (folder.scope == WatchScope::Tree) forget(dir);
        folders_.erase(dir);
        continue;
      }
      folders_.insert_or_assign(dir, std::move(folder));
    }
    return changed;
  }

  const std::chrono::milliseconds interval_;
  // Only the thread that adds and waits uses these.
  std::map<fs::path, Folder> folders_;
  std::mutex mu_;
  std::condition_variable wake_;
  bool woken_ = false;
};

}  // namespace

std::unique_ptr<FileWatcher> FileWatcher::CreatePolling(std::chrono::milliseconds interval) {
  return std::make_unique<PollingWatcher>(interval);
}

}  // namespace vk
