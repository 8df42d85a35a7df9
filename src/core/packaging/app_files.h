// The project's own data files that app.files puts into the archive beside out/.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/packaging/pack_links.h"
#include "util/error.h"

namespace vk {

struct AppFiles {
  std::vector<std::string> Files;     // project-relative, "/"-separated, sorted, each once
  std::vector<std::string> Warnings;  // patterns that match nothing
};

// The files that the app.files entries name below project (its real folder): each entry is a
// PathPattern (the grammar app.keepFiles shares: file-name patterns per segment, "**" for any
// number of folders); a folder that an entry names brings every file below it. Patterns never
// reach into node_modules folders or the project's out/ and build/, and package.json and
// vorkantel.conf.json are packed already: what lies there is left to the rest of the source set.
// Links to folders are searched while they stay inside the project. Errors name the entry: a
// malformed pattern, a matched file whose link leads outside the project.
// What links bring counts in links, the build's bound on what links may add.
Result<AppFiles> MatchAppFiles(const std::filesystem::path& project, const std::vector<std::string>& entries,
                               PackLinks& links);
Result<AppFiles> MatchAppFiles(const std::filesystem::path& project, const std::vector<std::string>& entries);

}  // namespace vk
