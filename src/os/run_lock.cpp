#include "os/run_lock.h"

#include <fmt/format.h>

#include "os/process.h"
#include "util/console.h"

namespace vk {

namespace {

constexpr size_t kMaxHolderText = 200;

}  // namespace

std::string WaitingForRunText(std::string_view place, const std::string& heldBy) {
  return fmt::format("Waiting for another vorkantel run to finish with {}{}...", place,
                     heldBy.empty() ? "" : " (" + heldBy + ")");
}

std::string ReadLockHolder(const fs::path& path) {
  auto text = ReadFile(path);
  if (!text) return "";
  std::string line = text->substr(0, text->find('\n'));
  // The file is ours, but anyone may write into it; nothing of it reaches the terminal raw.
  std::erase_if(line, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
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
  const std::string text = fmt::format("PID {}: {}\n", CurrentProcessId(), holder);
  VK_TRY(file.Truncate(0));
  VK_TRY(file.WriteAt(text.data(), text.size(), 0));
  return RunLock(std::move(file));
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
