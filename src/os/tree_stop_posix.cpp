#include <dirent.h>
#include <signal.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "os/process.h"
#include "os/tree_stop.h"

namespace vk {

namespace {

#if defined(__linux__)
// Whether a process that is not a zombie is in the group. An ended process whose parent does not
// reap it (an orphan in a container whose first process never waits) still counts for kill().
bool groupHasLiveProcess(pid_t group) {
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return true;
  bool live = false;
  while (!live) {
    const dirent* e = ::readdir(proc);
    if (e == nullptr) break;
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    const std::string path = std::string("/proc/") + e->d_name + "/stat";
    FILE* f = std::fopen(path.c_str(), "re");
    if (f == nullptr) continue;
    char buf[512];
    const size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    buf[n] = '\0';
    // "pid (name) state ppid pgrp ...": the name may hold anything, so the last ")" ends it.
    const char* close = std::strrchr(buf, ')');
    char state = 0;
    int ppid = 0, pgrp = 0;
    if (close == nullptr || std::sscanf(close + 1, " %c %d %d", &state, &ppid, &pgrp) != 3) continue;
    live = pgrp == group && state != 'Z' && state != 'X';
  }
  ::closedir(proc);
  return live;
}
#endif

}  // namespace

// The handle is the process group; its leader's id is the group's.
void endTree(StopHandle handle, bool, bool hard) {
  ::kill(static_cast<pid_t>(-handle), hard ? SIGKILL : SIGTERM);
}

bool treeGone(StopHandle handle) {
  const pid_t group = static_cast<pid_t>(handle);
  if (!ProcessGroupExists(group)) return true;
#if defined(__linux__)
  return !groupHasLiveProcess(group);
#else
  return false;
#endif
}

}  // namespace vk
