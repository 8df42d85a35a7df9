#include "os/run_lock.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <mutex>
#include <vector>

#include "os/process.h"
#include "util/console.h"
#include "util/text.h"

namespace vk {

namespace {

constexpr size_t kMaxHolderText = 200;

// The process group an earlier holder recorded ("group <id>" on a line of its own), or 0.
long recordedGroup(std::string_view text) {
  for (size_t at = 0; at < text.size();) {
    const size_t end = std::min(text.find('\n', at), text.size());
    std::string_view line = text.substr(at, end - at);
    if (line.starts_with("group ")) {
      long group = 0;
      const auto digits = line.substr(6);
      auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), group);
      if (ec == std::errc() && ptr == digits.data() + digits.size()) return group;
    }
    at = end + 1;
  }
  return 0;
}

// The locks this process holds, for recording the group of a child.
std::mutex gHeldMu;
std::vector<std::weak_ptr<RunLock::Held>> gHeld;

}  // namespace

struct RunLock::Held {
  File file;
  std::string text;  // "PID <id>: <holder>\n"
};

void RunLock::Release() {
  if (!held_) return;
  (void)held_->file.Close();
  held_.reset();
}

void RecordChildProcessGroup(long group) {
  std::lock_guard lock(gHeldMu);
  std::erase_if(gHeld, [](const std::weak_ptr<RunLock::Held>& h) { return h.expired(); });
  for (const auto& weak : gHeld) {
    const auto held = weak.lock();
    if (!held || !held->file.IsOpen()) continue;
    const std::string text = held->text + fmt::format("group {}\n", group);
    if (held->file.Truncate(0)) (void)held->file.WriteAt(text.data(), text.size(), 0);
  }
}

std::string WaitingForRunText(std::string_view place, const std::string& heldBy) {
  return fmt::format("Waiting for another vorkantel run to finish with {}{}...", place,
                     heldBy.empty() ? "" : " (" + heldBy + ")");
}

std::string ReadLockHolder(const fs::path& path) {
  auto text = ReadFile(path);
  if (!text) return "";
  std::string line = text->substr(0, text->find('\n'));
  // The file is ours, but anyone may write into it; nothing of it reaches the terminal raw.
  std::erase_if(line, IsControl);
  if (line.size() > kMaxHolderText) line.resize(kMaxHolderText);
  return line;
}

Result<RunLock> RunLock::Acquire(const fs::path& path, std::string_view holder,
                                 const std::function<void(const std::string& heldBy)>& onWait) {
  VK_TRY(MakeDirs(path.parent_path(), 0755));
  // A link there is refused rather than followed: taking the lock empties the file.
  VK_ASSIGN_OR_RETURN(File file, File::Open(path, OpenMode::CreateOrOpenNoLink, 0666));
  VK_ASSIGN_OR_RETURN(FileInfo info, file.Info());
  if (!info.IsRegular()) return Errf("lock {}: not a regular file", file.Shown());
  VK_ASSIGN_OR_RETURN(bool locked, file.TryLock());
  if (!locked) {
    onWait(ReadLockHolder(path));
    VK_TRY(file.Lock());
  }
  // A program an earlier run started may outlive it where the system does not end it.
  if (auto before = ReadFile(path); before) {
    if (const long group = recordedGroup(*before); group > 0 && ProcessGroupExists(group)) {
      const std::string heldBy = ReadLockHolder(path);
      Println(Yellow("Warning: ") +
              fmt::format("process group {} that an earlier run{} started is still running; it may hold files "
                          "this run needs (end it with: kill -- -{})",
                          group, heldBy.empty() ? "" : " (" + heldBy + ")", group));
    }
  }
  const std::string text = fmt::format("PID {}: {}\n", CurrentProcessId(), holder);
  VK_TRY(file.Truncate(0));
  VK_TRY(file.WriteAt(text.data(), text.size(), 0));
  auto held = std::make_shared<Held>(Held{std::move(file), text});
  {
    std::lock_guard lock(gHeldMu);
    gHeld.push_back(held);
  }
  return RunLock(std::move(held));
}

Result<std::optional<RunLock>> RunLock::AcquireShared(const fs::path& path, std::string_view holder,
                                                      std::string_view place) {
  auto lock = Acquire(path, holder, [&](const std::string& heldBy) { Println(WaitingForRunText(place, heldBy)); });
  if (lock) return std::optional<RunLock>(std::move(*lock));
  const int code = lock.error().SysCode();
  if (code == EACCES || code == EPERM || code == EROFS) {
    Log(fmt::format("{} is not locked: {}", place, lock.error().Message()));
    return std::nullopt;
  }
  return Err(std::move(lock).error());
}

}  // namespace vk
