// What the halves of the file watcher share.
#pragma once

#include <filesystem>
#include <functional>

#include "os/file_watch.h"

namespace vk {

// Wider scopes report more; Tree is the widest.
int ScopeRank(WatchScope scope);

// Calls visit for every folder below dir, a folder before those inside it; links are not
// followed, and what vanishes while it is walked is left out.
void visitFoldersBelow(const std::filesystem::path& dir, const std::function<void(const std::filesystem::path&)>& visit);

}  // namespace vk
