// One walk of the portable file watcher over what the development loop watches in a project:
// the folders of its rules, listed and their files looked up as every interval does. Prints
//   folders <n> entries <n>
//   walk <median ms> <fastest> <slowest> <walks>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "core/pipeline/dev_watch.h"
#include "os/file_watch.h"
#include "os/fs.h"
#include "os/host.h"
#include "project/config.h"

int main(int argc, char** argv) {
  using namespace vk;
  if (argc != 2) {
    std::fprintf(stderr, "usage: vk_watch_walk_bench <project folder>\n");
    return 2;
  }
  const fs::path project = AbsolutePath(argv[1]);
  auto app = ReadProjectConfig(project, [](const std::string&) {});
  if (!app) {
    std::fprintf(stderr, "%s\n", app.error().Message().c_str());
    return 1;
  }
  SetHostPlatform();
  auto host = RequireHostPlatform();
  if (!host) {
    std::fprintf(stderr, "%s\n", host.error().Message().c_str());
    return 1;
  }
  const DevWatchRules rules(*host, project, project / "node_modules/@vorkantel/sdk", **app);
  // A first watcher only counts what a walk lists; its interval never passes.
  size_t folders = 0, entries = 0;
  for (const auto& [dir, scope] : rules.Folders()) {
    const auto count = [&](const fs::path& d) {
      ++folders;
      if (auto listed = ListDir(d)) entries += listed->size();
    };
    count(dir);
    if (scope == WatchScope::Tree)
      (void)WalkTree(dir, [&](const WalkEntry& e) -> Result<WalkStep> {
        if (!e.Rel.empty() && e.Kind == FileKind::Directory) count(e.Path);
        return WalkStep::Continue;
      });
  }
  std::printf("folders %zu entries %zu\n", folders, entries);

  auto watcher = FileWatcher::CreatePolling(std::chrono::hours(1));
  for (const auto& [dir, scope] : rules.Folders()) {
    if (Status st = watcher->Add(dir, scope); !st) {
      std::fprintf(stderr, "%s\n", st.error().Message().c_str());
      return 1;
    }
  }
  constexpr int kWalks = 200;
  std::vector<double> ms;
  for (int i = 0; i < kWalks; ++i) {
    const auto start = std::chrono::steady_clock::now();
    // A timeout of nothing: one walk, then the answer.
    auto changed = watcher->Wait(std::chrono::milliseconds(0));
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    if (!changed || !changed->empty()) {
      std::fprintf(stderr, "the tree changed while it was walked\n");
      return 1;
    }
  }
  std::ranges::sort(ms);
  std::printf("walk %.3f %.3f %.3f %d\n", ms[ms.size() / 2], ms.front(), ms.back(), kWalks);
  return 0;
}
