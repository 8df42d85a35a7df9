// Where the links met while packing may lead, and how much they may add to one build: a link
// never brings a file from outside the project into the application, and links that branch at
// every level cannot make a build run for ever.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "util/error.h"

namespace vk {

class PackLinks {
 public:
  static constexpr size_t kMaxEntries = 100000;
  static constexpr uint64_t kMaxBytes = uint64_t{4} << 30;

  explicit PackLinks(std::filesystem::path project) : project_(std::move(project)) {}

  // A link to a file inside `holder` (a package's real folder, or out/): packed when its target
  // lies inside holder, the project or the project's workspace root; otherwise "<link> links to
  // <target>, outside <holder> and the project: ...". realParent, when given, is the real path of
  // the link's folder (cheaper to resolve from than a path through many links).
  Status CheckFileLink(const std::filesystem::path& link, const std::filesystem::path& holder,
                       const std::filesystem::path& realParent = {});
  // A link to a folder inside holder: its target (returned) must lie inside holder and must not
  // hold the link. `package` says the holder is a package, in the message ("outside its package").
  Result<std::filesystem::path> CheckFolderLink(const std::filesystem::path& link, const std::filesystem::path& holder,
                                                const std::filesystem::path& realParent = {}, bool package = false);
  // Counts one entry (a file of `bytes`, a folder, a link) added through a link: past kMaxEntries
  // entries or kMaxBytes in one build, "<holder>: links add more than ...".
  Status Count(uint64_t bytes, const std::filesystem::path& holder);

 private:
  std::filesystem::path project_;
  std::optional<std::filesystem::path> workspace_;
  size_t entries_ = 0;
  uint64_t bytes_ = 0;
};

}  // namespace vk
