/*
 * Turns a list of packages into the packed.json text and writes it to disk. WritePackedJson
 * renders through PackedJsonText, which sorts the packages and hands each free-text reason to
 * ParsePackReason to be split into a kind and a source. Objects are built with nlohmann's
 * ordered_json, so keys appear in the order they are assigned here.
 */
#include "core/packaging/packed_json.h"

#include <algorithm>
#include <array>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/packaging/source_set.h"
#include "os/fs.h"
#include "util/text.h"

namespace vk {

PackReason ParsePackReason(const std::string& text) {
  // Longer prefixes first: "peer dependency of" before "dependency of".
  static const std::array<std::pair<std::string_view, std::string_view>, 7> forms = {{
      {"imported by ", "imported"},
      {"peer dependency of ", "peer"},
      {"peer of ", "peer"},
      {"dependency of ", "dependency"},
      {"declared in ", "declared"},
      {"configured in ", "configured"},
      {"the framework's package", "configured"},
  }};
  for (const auto& [prefix, reason] : forms) {
    // What follows the prefix becomes By: "imported by x.js" loses 12 characters and leaves
    // "x.js", while "the framework's package" is consumed whole and leaves By empty.
    if (StartsWith(text, prefix)) return {std::string(reason), text.substr(std::min(prefix.size(), text.size()))};
  }
  if (text == "declared" || text == "configured") return {text, ""};
  return {"dependency", text};
}

std::string PackedJsonText(const std::vector<PackedPackage>& packages) {
  // Pointers are sorted, so the caller's vector keeps its order and no package is copied.
  std::vector<const PackedPackage*> sorted;
  for (const PackedPackage& pkg : packages) sorted.push_back(&pkg);
  std::stable_sort(sorted.begin(), sorted.end(), [](const PackedPackage* a, const PackedPackage* b) {
    return std::tie(a->ArchivePath, a->Name) < std::tie(b->ArchivePath, b->Name);
  });

  using Json = nlohmann::ordered_json;
  auto reasonJson = [](const PackReason& r) {
    Json j = Json::object();
    j["reason"] = r.Reason;
    if (!r.By.empty()) j["by"] = r.By;
    return j;
  };
  Json list = Json::array();
  for (const PackedPackage* pkg : sorted) {
    Json j = Json::object();
    j["name"] = pkg->Name;
    j["version"] = pkg->Version;
    j["path"] = pkg->ArchivePath;
    j["size"] = pkg->Size;
    // A package without recorded reasons is reported as a dependency with no "by" key.
    PackReason first = pkg->Reasons.empty() ? PackReason{"dependency", ""} : ParsePackReason(pkg->Reasons.front());
    j["reason"] = first.Reason;
    if (!first.By.empty()) j["by"] = first.By;
    if (pkg->Reasons.size() > 1) {
      Json more = Json::array();
      for (size_t i = 1; i < pkg->Reasons.size(); ++i) more.push_back(reasonJson(ParsePackReason(pkg->Reasons[i])));
      j["otherReasons"] = std::move(more);
    }
    Json classes = Json::object();
    // Classes come out in LeftOut's own iteration order, since ordered_json does not sort keys.
    for (const auto& [name, bytes] : pkg->LeftOut) classes[name] = bytes;
    j["leftOut"] = Json{{"size", pkg->LeftOutSize}, {"classes", std::move(classes)}};
    list.push_back(std::move(j));
  }
  Json doc = Json::object();
  doc["packages"] = std::move(list);
  return doc.dump(2) + "\n";
}

Status WritePackedJson(const std::filesystem::path& file, const std::vector<PackedPackage>& packages) {
  return WriteFileAtomic(file, PackedJsonText(packages));
}

}  // namespace vk
