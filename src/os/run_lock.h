// One run of the tool at a time over a place (a project, an SDK package): an exclusive lock on a
// lock file of ours, which also says which run holds it. The system holds the lock, so a run that
// crashes or is killed never leaves a stale one behind.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "os/fs.h"
#include "util/error.h"

namespace vk {

class RunLock {
 public:
  // Locks the file at path, creating it and its folders when missing. When another run holds it,
  // calls onWait once with that run's description as it wrote it ("PID 42: vorkantel dev"; empty
  // when it wrote none) and waits until the lock is free. The holder then writes
  // "PID <this process>: <holder>" into the file. A link at path is never followed ("open <path>:
  // is a symbolic link"), nor is anything but a regular file used. Errors: "mkdir|open|lock|write <path>: ...".
  static Result<RunLock> Acquire(const fs::path& path, std::string_view holder,
                                 const std::function<void(const std::string& heldBy)>& onWait);

  // For a place several projects share (an SDK package): Acquire, printing WaitingForRunText of
  // place while it waits. A place this user may not write into is not locked (nothing can be
  // changed there either): the result is then empty, and verbose mode says so.
  static Result<std::optional<RunLock>> AcquireShared(const fs::path& path, std::string_view holder,
                                                      std::string_view place);

  // Gives the lock up now; destroying the object does the same.
  void Release();
  ~RunLock() { Release(); }
  RunLock(RunLock&&) noexcept = default;
  RunLock& operator=(RunLock&&) noexcept = default;

  struct Held;

 private:
  explicit RunLock(std::shared_ptr<Held> held) : held_(std::move(held)) {}
  std::shared_ptr<Held> held_;
};

// Where the system does not end a run's children with it (macOS: no parent-death signal, no job
// objects), every lock this process holds also records the process group of the child the run
// started, as the line "group <id>". A later run that takes such a lock while that group still
// has members names it in a warning; it does not end it.
void RecordChildProcessGroup(long group);

// "Waiting for another vorkantel run to finish with <place> (<heldBy>)...", without the brackets
// when heldBy is empty.
std::string WaitingForRunText(std::string_view place, const std::string& heldBy);

// The description a holder wrote into a lock file: its first line, without control characters,
// at most 200 bytes; empty when the file cannot be read.
std::string ReadLockHolder(const fs::path& path);

}  // namespace vk
