#include "os/run_temp.h"

#include <cstdlib>
#include <mutex>
#include <optional>

#include "os/fs.h"
#include "os/process.h"
#include "os/stop_signals.h"

namespace vk {

namespace {

std::mutex gMu;
std::optional<fs::path> gRunDir;

void removeRunDir() {
  std::lock_guard lock(gMu);
  if (gRunDir) (void)RemoveDirectory(*gRunDir);
}

}  // namespace

Result<fs::path> SystemTempDir() {
#if defined(_WIN32)
  std::error_code ec;
  const fs::path base = fs::temp_directory_path(ec);
  if (ec) return Err(SysError("mkdir", "temporary folder", ec));
  return base;
#else
  // An empty TMPDIR means the system's default, as for other programs; the library would take it
  // for the folder itself and name no folder in its error.
  const char* tmpdir = std::getenv("TMPDIR");
  const fs::path base = tmpdir != nullptr && *tmpdir != '\0' ? fs::path(tmpdir) : fs::path("/tmp");
  if (!IsDirectory(base)) {
    return Errf("the temporary folder {}{} is missing or not a folder", PathText(base),
                tmpdir != nullptr && *tmpdir != '\0' ? " (TMPDIR)" : "");
  }
  return base;
#endif
}

Result<fs::path> RunTempDir() {
  std::lock_guard lock(gMu);
  if (gRunDir) return *gRunDir;
  VK_ASSIGN_OR_RETURN(const fs::path base, SystemTempDir());
  VK_ASSIGN_OR_RETURN(fs::path dir, MakeUniqueDir(base, fmt::format("{}{}-", kRunTempPrefix, CurrentProcessId())));
  gRunDir = dir;
  RemoveOnStop(dir);
  static std::once_flag registered;
  std::call_once(registered, [] { std::atexit(removeRunDir); });
  return dir;
}

long RunTempDirOwner(std::string_view name) {
  if (!name.starts_with(kRunTempPrefix)) return 0;
  name.remove_prefix(kRunTempPrefix.size());
  long pid = 0;
  size_t digits = 0;
  for (; digits < name.size() && name[digits] >= '0' && name[digits] <= '9' && digits < 10; ++digits)
    pid = pid * 10 + (name[digits] - '0');
  if (digits == 0 || digits >= name.size() || name[digits] != '-') return 0;
  return pid;
}

void RemoveStaleRunTempDirs() {
  auto temp = SystemTempDir();
  if (!temp) return;
  const fs::path base = *temp;
  auto entries = ListDir(base);
  if (!entries) return;
  for (const DirEntry& e : *entries) {
    if (e.Kind != FileKind::Directory) continue;
    const long pid = RunTempDirOwner(e.Name);
    // This process has made none yet, so one under its own id is a leftover too.
    if (pid == 0 || (pid != CurrentProcessId() && ProcessExists(pid))) continue;
    {
      std::lock_guard lock(gMu);
      if (gRunDir && gRunDir->filename() == e.Name) continue;
    }
    (void)RemoveDirectory(base / e.Name);
  }
}

}  // namespace vk
