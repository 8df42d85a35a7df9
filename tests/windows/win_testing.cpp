// The test helpers of testing/testing.h that the Windows tests use, on the standard library and
// the file-system unit (wide paths, read-only files).
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "os/fs.h"
#include "os/process.h"
#include "testing/testing.h"

namespace vk::testing {

TempDir::TempDir() {
  static std::atomic<int> counter{0};
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  // The process id keeps parallel test processes apart, and the counter two folders made within
  // one clock tick.
  path_ = fs::temp_directory_path() /
          ("vk-test-" + std::to_string(CurrentProcessId()) + "-" + std::to_string(stamp) + "-" +
           std::to_string(counter++));
  fs::create_directories(path_);
}

TempDir::~TempDir() { (void)vk::RemoveDirectory(path_); }

void WriteFile(const fs::path& path, const std::string& content) {
  if (path.has_parent_path()) {
    if (!vk::MakeDirs(path.parent_path())) throw std::runtime_error("cannot create the folder of " + path.string());
  }
  if (!vk::WriteFile(path, content)) throw std::runtime_error("cannot write " + path.string());
}

std::string ReadFile(const fs::path& path) {
  auto file = vk::File::Open(path, OpenMode::Read);
  if (!file) throw std::runtime_error(file.error().Message());
  std::string out;
  char buf[65536];
  while (true) {
    auto n = file->ReadSome(buf, sizeof buf);
    if (!n) throw std::runtime_error(n.error().Message());
    // Zero bytes read is the end of the file; a short read is not, so 70000 bytes take at least
    // two reads before it.
    if (*n == 0) return out;
    out.append(buf, *n);
  }
}

std::vector<std::string> ListFolder(const fs::path& dir) {
  std::vector<std::string> names;
  auto entries = vk::ListDir(dir);
  // A folder that cannot be listed looks the same as an empty one.
  if (!entries) return names;
  for (const auto& e : *entries) names.push_back(e.Name);
  return names;
}

// What the file-system unit makes of the read-only attribute; tests check modes only where
// HasPermissionBits.
unsigned FileMode(const fs::path& path) {
  auto info = vk::Lstat(path);
  if (!info) throw std::runtime_error(info.error().Message());
  return info->Mode;
}

bool HasPermissionBits() { return false; }

// The current folder is read before the change and belongs to the whole process, so nested scopes
// must end in reverse order.
ScopedCwd::ScopedCwd(const fs::path& dir) : previous_(fs::current_path()) { fs::current_path(dir); }
ScopedCwd::~ScopedCwd() { fs::current_path(previous_); }

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
  const char* old = std::getenv(name);
  had_ = old != nullptr;
  // Copied now, since the _putenv_s below may invalidate the pointer from getenv.
  if (had_) previous_ = old;
  // An empty value removes the variable here.
  _putenv_s(name, value != nullptr ? value : "");
}

// A variable that was absent before is removed again by the empty value.
ScopedEnv::~ScopedEnv() { _putenv_s(name_.c_str(), had_ ? previous_.c_str() : ""); }

// Descriptor 1 goes to a file in the temporary folder; stdio writes through it.
CaptureStdout::CaptureStdout() {
  static std::atomic<int> counter{0};
  file_ = fs::temp_directory_path() /
          ("vk-stdout-" + std::to_string(CurrentProcessId()) + "-" + std::to_string(counter++) + ".txt");
  // Binary mode keeps "\n" from becoming "\r\n" in the captured text.
  const int fd = _wopen(file_.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
  if (fd < 0) throw std::runtime_error("cannot create " + file_.string());
  // Text buffered so far belongs to the old output; unflushed, it would land in the file.
  std::fflush(stdout);
  saved_ = _dup(1);
  _dup2(fd, 1);
  _close(fd);
}

std::string CaptureStdout::Finish() {
  // The first call restores the output and keeps the text; later ones, the destructor's included,
  // find it done.
  if (!done_) {
    // The flush must come before descriptor 1 is switched back, or the last captured text would go
    // to the real output.
    std::fflush(stdout);
    _dup2(saved_, 1);
    _close(saved_);
    text_ = ReadFile(file_);
    (void)vk::RemoveFile(file_);
    done_ = true;
  }
  return text_;
}

CaptureStdout::~CaptureStdout() { Finish(); }

}  // namespace vk::testing
