#include <windows.h>

#include <cstring>
#include <map>
#include <memory>

#include "os/file_watch.h"
#include "os/file_watch_platform.h"
#include "os/fs.h"
#include "os/wide_path.h"

namespace vk {

namespace {

constexpr ULONG_PTR kWakeKey = 0;
constexpr DWORD kBufferBytes = 16 * 1024;

DWORD filterOf(WatchScope scope) {
  const DWORD entries = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME;
  return scope == WatchScope::Entries ? entries : entries | FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_SIZE;
}

// One handle per folder, trees included (as inotify does): the system's own subtree watch is not
// reported by every implementation of the interface (Wine's is not), and folders made below a
// tree get their handle when their creation is read. Each folder reads its changes into its own
// buffer, and one completion port tells which folder has some.
class DirectoryChangesWatcher : public FileWatcher {
 public:
  explicit DirectoryChangesWatcher(HANDLE port) : port_(port) {}
  ~DirectoryChangesWatcher() override {
    for (auto& [key, w] : watched_) {
      ::CancelIoEx(w->handle, &w->overlapped);
      DWORD n = 0;
      ::GetOverlappedResult(w->handle, &w->overlapped, &n, TRUE);
      ::CloseHandle(w->handle);
    }
    ::CloseHandle(port_);
  }
  DirectoryChangesWatcher(const DirectoryChangesWatcher&) = delete;
  DirectoryChangesWatcher& operator=(const DirectoryChangesWatcher&) = delete;

  Status Add(const fs::path& dir, WatchScope scope) override {
    VK_TRY(addOne(dir, scope));
    if (scope == WatchScope::Tree) addBelow(dir);
    return {};
  }

  Status addOne(const fs::path& dir, WatchScope scope) {
    // A folder watched before keeps its handle; a second one for the wider scope reports the rest.
    for (auto& [key, w] : watched_) {
      if (w->dir == dir && (w->scope == scope || w->scope == WatchScope::Tree)) return {};
    }
    auto w = std::make_unique<Watched>();
    w->dir = dir;
    w->scope = scope;
    w->handle = ::CreateFileW(WidePath(dir).c_str(), FILE_LIST_DIRECTORY,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
    if (w->handle == INVALID_HANDLE_VALUE) return Err(LastWinError("watch", ShownPath(dir)));
    const ULONG_PTR key = nextKey_++;
    if (::CreateIoCompletionPort(w->handle, port_, key, 0) == nullptr || !arm(*w)) {
      const Error e = LastWinError("watch", ShownPath(dir));
      ::CloseHandle(w->handle);
      return Err(e);
    }
    watched_.emplace(key, std::move(w));
    return {};
  }

  Result<std::vector<fs::path>> Wait(std::optional<std::chrono::milliseconds> timeout) override {
    std::vector<fs::path> changed;
    DWORD ms = timeout ? static_cast<DWORD>(std::max<int64_t>(0, timeout->count())) : INFINITE;
    while (true) {
      DWORD bytes = 0;
      ULONG_PTR key = 0;
      OVERLAPPED* overlapped = nullptr;
      const BOOL ok = ::GetQueuedCompletionStatus(port_, &bytes, &key, &overlapped, ms);
      if (overlapped == nullptr) {
        // Timed out, or the wake packet.
        return changed;
      }
      auto it = watched_.find(key);
      if (it != watched_.end()) {
        Watched& w = *it->second;
        if (!ok) {
          // The folder went away: that is a change, and it is not watched any more.
          changed.push_back(w.dir);
          ::CloseHandle(w.handle);
          watched_.erase(it);
        } else {
          std::vector<fs::path> madeFolders;
          collect(w, bytes, changed, madeFolders);
          if (!arm(w)) changed.push_back(w.dir);
          for (const fs::path& dir : madeFolders) {
            (void)addOne(dir, WatchScope::Tree);
            addBelow(dir);
          }
        }
      }
      // Whatever else is already queued is read without waiting.
      ms = 0;
    }
  }

  void Wake() override { ::PostQueuedCompletionStatus(port_, 0, kWakeKey, nullptr); }

 private:
  struct Watched {
    fs::path dir;
    WatchScope scope = WatchScope::Folder;
    HANDLE handle = INVALID_HANDLE_VALUE;
    OVERLAPPED overlapped{};
    alignas(DWORD) char buffer[kBufferBytes];
  };

  // Every folder below dir, watched as part of its tree.
  void addBelow(const fs::path& dir) {
    visitFoldersBelow(dir, [this](const fs::path& sub) { (void)addOne(sub, WatchScope::Tree); });
  }

  static bool arm(Watched& w) {
    std::memset(&w.overlapped, 0, sizeof w.overlapped);
    return ::ReadDirectoryChangesW(w.handle, w.buffer, kBufferBytes, FALSE, filterOf(w.scope), nullptr, &w.overlapped,
                                   nullptr) != 0;
  }

  static void collect(const Watched& w, DWORD bytes, std::vector<fs::path>& changed,
                      std::vector<fs::path>& madeFolders) {
    if (bytes == 0) {
      // More changed than the buffer holds.
      changed.push_back(w.dir);
      return;
    }
    for (DWORD at = 0; at < bytes;) {
      const auto* info = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(w.buffer + at);
      const std::wstring name(info->FileName, info->FileNameLength / sizeof(WCHAR));
      const bool entryChange = info->Action != FILE_ACTION_MODIFIED;
      if (w.scope != WatchScope::Entries || entryChange) {
        const fs::path path = w.dir / fs::path(Narrow(name)).generic_string();
        changed.push_back(path);
        const bool made = info->Action == FILE_ACTION_ADDED || info->Action == FILE_ACTION_RENAMED_NEW_NAME;
        if (w.scope == WatchScope::Tree && made && IsDirectory(path)) madeFolders.push_back(path);
      }
      if (info->NextEntryOffset == 0) break;
      at += info->NextEntryOffset;
    }
  }

  HANDLE port_;
  ULONG_PTR nextKey_ = kWakeKey + 1;
  std::map<ULONG_PTR, std::unique_ptr<Watched>> watched_;
};

}  // namespace

Result<std::unique_ptr<FileWatcher>> FileWatcher::Create() {
  HANDLE port = ::CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1);
  if (port == nullptr) return Err(LastWinError("watch", "completion port"));
  return std::unique_ptr<FileWatcher>(new DirectoryChangesWatcher(port));
}

}  // namespace vk
