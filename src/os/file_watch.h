// Watching folders for changes, for the development loop: one seam over the system's own
// notifications (inotify on Linux, ReadDirectoryChangesW on Windows), so the tool needs no event
// library of its own on any platform it is built for. Where the tool has no such half (macOS),
// the watched folders are walked every interval instead.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "util/error.h"

namespace vk {

namespace fs = std::filesystem;

enum class WatchScope {
  Tree,     // the folder and everything below it, folders created later included
  Folder,   // the folder's own entries: created, removed, renamed or written
  Entries,  // the folder's own entries created, removed or renamed only
};

class FileWatcher {
 public:
  // A watcher with nothing watched yet. Fails with the system's error when it has no room for
  // one ("inotify_init: too many open files").
  static Result<std::unique_ptr<FileWatcher>> Create();
  // The portable half, which lists the watched folders every `interval` and compares each entry's
  // kind, size, modification time and identity (and, for files written within the last moments,
  // their bytes). It reports as the others do, at most one interval late; a tree's every folder
  // is listed each time, an Entries folder's files are never looked up.
  static constexpr std::chrono::milliseconds kPollInterval{250};
  static std::unique_ptr<FileWatcher> CreatePolling(std::chrono::milliseconds interval = kPollInterval);
  virtual ~FileWatcher() = default;

  // Watches dir as scope says. Links below a tree are not followed. Watching the same folder
  // again widens what is reported. A folder that cannot be watched fails with the system's error
  // ("watch <dir>: no such file or directory"); a folder below a tree that vanishes while it is
  // walked is left out.
  virtual Status Add(const fs::path& dir, WatchScope scope) = 0;

  // Waits up to `timeout` (none: without end) for changes and returns the changed paths, each
  // the watched folder joined with the path below it, in the order seen (a path may repeat).
  // Empty when the time ran out or Wake was called. When the system lost events, the watched
  // folders themselves are reported.
  virtual Result<std::vector<fs::path>> Wait(std::optional<std::chrono::milliseconds> timeout) = 0;

  // From any thread: makes the current Wait, or the next one, return.
  virtual void Wake() = 0;
};

}  // namespace vk
