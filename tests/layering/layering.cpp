/*
 * Checks a source tree against a fixed table of layers by reading its text line by line, without
 * compiling it. CheckTree maps each file to a layer with LayerOf, then tests each line for system
 * headers, file-system calls and quoted includes, and asks EdgeAllowed about the layer an include
 * leads to. Test files, known by their suffix alone, skip the header and call checks but still
 * obey the edges between layers. The table and the patterns are built on first use and not changed
 * afterwards. Problems are returned as text in a stable order.
 */
#include "layering/layering.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <set>

namespace vk::layering {

namespace fs = std::filesystem;

namespace {

// Each layer and the layers it may use besides itself; arrows point down only.
const std::map<std::string, std::set<std::string>>& edges() {
  // Edges are not followed through: main may use cmd and cmd may use project, yet main may not
  // include project, so a layer must list each one it uses. A new folder needs a key of its own
  // here, or its files are reported as outside any layer.
  static const std::map<std::string, std::set<std::string>> table = {
      {"main", {"cmd", "os", "util"}},
      {"cmd",
       {"core/pipeline", "core/packaging", "core/branding", "core/signing", "core/installer", "project", "os", "util",
        "ico"}},
      {"core/pipeline", {"core/packaging", "core/branding", "core/signing", "core/installer", "project", "os", "util"}},
      {"core/installer", {"core/signing", "project", "os", "util"}},
      {"core/packaging", {"project", "os", "util"}},
      {"core/branding", {"project", "os", "util"}},
      {"core/signing", {"project", "os", "util"}},
      {"project", {"os", "util"}},
      {"os", {"util"}},
      {"util", {}},
      {"ico", {"util"}},
  };
  return table;
}

// Headers of the operating system itself; only os/ may use them.
const std::set<std::string>& osHeaders() {
  static const std::set<std::string> headers = {"unistd.h", "sys/stat.h", "dirent.h", "fcntl.h", "windows.h"};
  return headers;
}

// A call that reaches the file system without the file-system unit: a std::filesystem operation
// (the path type and its lexical members are fine) or a C/C++ stream opened on a narrow name.
const std::regex& fileSystemCall() {
  // The word boundary at the end makes names match whole: in fs::copy_options the text after
  // "copy" is a word character, so nothing matches. The one before fopen likewise rules out
  // zip_fopen_index. The lookahead requires a parenthesis but leaves it out of the match, so the
  // report says just "fopen".
  static const std::regex call(
      R"re(\b(?:std::filesystem|fs)::(?:absolute|canonical|weakly_canonical|relative|proximate|copy|copy_file|)re"
      R"re(copy_symlink|create_directory|create_directories|create_directory_symlink|create_symlink|create_hard_link|)re"
      R"re(current_path|temp_directory_path|exists|equivalent|file_size|hard_link_count|last_write_time|permissions|)re"
      R"re(read_symlink|remove|remove_all|rename|resize_file|space|status|symlink_status|is_block_file|)re"
      R"re(is_character_file|is_directory|is_empty|is_fifo|is_other|is_regular_file|is_socket|is_symlink|)re"
      R"re(directory_iterator|recursive_directory_iterator|directory_entry)\b|)re"
      R"re(\b(?:fopen|freopen|_wfopen)(?=\s*\()|\bstd::(?:ifstream|ofstream|fstream)\b)re");
  return call;
}

// A library call that resolves links, which mingw-w64's standard library does as if there were
// none: only the POSIX half of the file-system unit may make it.
const std::regex& linkResolvingCall() {
  static const std::regex call(R"re(\b(?:std::filesystem|fs)::(?:canonical|weakly_canonical)\b)re");
  return call;
}

bool isTestFile(const std::string& rel) {
  return rel.ends_with("_test.cpp") || rel.ends_with("_testing.h");
}

}  // namespace

std::string LayerOf(const std::string& relPath) {
  if (relPath.find('/') == std::string::npos) return "main";
  std::string best;
  // The slash keeps a folder such as cmdline/ from counting as cmd. If layers nest, the longest
  // name wins, whatever the order of the table. A path below no layer gives "".
  for (const auto& [layer, _] : edges()) {
    if (layer == "main") continue;
    if (relPath.starts_with(layer + "/") && layer.size() > best.size()) best = layer;
  }
  return best;
}

bool EdgeAllowed(const std::string& from, const std::string& to) {
  // Comes before the lookup, as the table does not list a layer among its own targets.
  if (from == to) return true;
  auto it = edges().find(from);
  return it != edges().end() && it->second.contains(to);
}

std::vector<std::string> CheckTree(const fs::path& srcRoot) {
  static const std::regex quoted(R"re(^\s*#\s*include\s+"([^"]+)")re");
  static const std::regex angled(R"(^\s*#\s*include\s+<([^>]+)>)");
  std::vector<std::string> problems;
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(srcRoot)) {
    const std::string ext = entry.path().extension().string();
    if (entry.is_regular_file() && (ext == ".cpp" || ext == ".h")) files.push_back(entry.path());
  }
  // Directory iteration has no set order; sorting makes the list of problems the same on each run
  // and machine.
  std::sort(files.begin(), files.end());
  for (const fs::path& file : files) {
    const std::string rel = file.lexically_relative(srcRoot).generic_string();
    const std::string from = LayerOf(rel);
    if (from.empty()) {
      problems.push_back(rel + ": not in any layer");
      // Without a layer there is no edge to check, so the file gives this one problem and its
      // lines are not read.
      continue;
    }
    std::ifstream in(file);
    std::string line;
    int lineNo = 0;
    while (std::getline(in, line)) {
      ++lineNo;
      std::smatch m;
      const std::string where = rel + ":" + std::to_string(lineNo) + ": ";
      if (std::regex_search(line, m, angled)) {
        if (from != "os" && !isTestFile(rel) && osHeaders().contains(m[1].str()))
          problems.push_back(where + "<" + m[1].str() + "> outside os/");
        continue;
      }
      if (!isTestFile(rel)) {
        // What follows "//" is a comment or text in quotes, neither of which touches a file.
        const std::string code = line.substr(0, line.find("//"));
        // Outside os/ this wider pattern also covers canonical, so the link check below matters
        // for files in os/. One problem at most is reported here per line.
        if (from != "os" && std::regex_search(code, m, fileSystemCall())) {
          problems.push_back(where + m[0].str() + " outside os/: use the file-system unit");
        } else if (!rel.ends_with("_posix.cpp") && std::regex_search(code, m, linkResolvingCall())) {
          problems.push_back(where + m[0].str() + " where Windows builds it, which sees no links: use RealPath");
        }
      }
      if (!std::regex_search(line, m, quoted)) continue;
      const std::string inc = m[1].str();
      if (inc.starts_with("vk/")) continue;  // generated settings
      // Must come before the layer lookup: os/clock_testing.h lies in os, which most layers may
      // use, so the edge check would let production code include it.
      if (inc.starts_with("testing/") || inc.ends_with("_testing.h")) {
        if (!isTestFile(rel)) problems.push_back(where + "test helper " + inc + " in production code");
        continue;
      }
      if (inc.find('/') == std::string::npos) {
        problems.push_back(where + inc + " without its folder");
        continue;
      }
      const std::string to = LayerOf(inc);
      if (to.empty() || to == "main") {
        problems.push_back(where + inc + " is in no layer");
      } else if (!EdgeAllowed(from, to)) {
        problems.push_back(where + from + " may not include " + inc);
      }
    }
  }
  return problems;
}

}  // namespace vk::layering
