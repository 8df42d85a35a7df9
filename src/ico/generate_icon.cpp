#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <vector>

#include "ico/file_util.h"
#include "ico/ico.h"
#include "ico/images_directory.h"

namespace vk::ico {

namespace fs = std::filesystem;

namespace {

constexpr auto kGroupOtherWrite = fs::perms::group_write | fs::perms::others_write;

// Creates folder and its missing parents, each 0755 before the process's mask.
Status makeDirs(const fs::path& folder) {
  std::vector<fs::path> missing;
  fs::path p = folder;
  for (;;) {
    std::error_code ec;
    fs::file_status status = fs::status(p, ec);
    if (fs::exists(status)) {
      if (!fs::is_directory(status)) return std::unexpected("mkdir " + p.string() + ": " + errnoText(ENOTDIR));
      break;
    }
    missing.push_back(p);
    if (!p.has_relative_path() || p.parent_path() == p) break;
    p = p.parent_path();
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    std::error_code ec;
    if (!fs::create_directory(*it, ec) && ec) return std::unexpected("mkdir " + it->string() + ": " + errorText(ec));
    fs::permissions(*it, kGroupOtherWrite, fs::perm_options::remove, ec);
  }
  return {};
}

Status prepareOutputFolder(const fs::path& folder) {
  std::error_code ec;
  fs::file_status status = fs::status(folder, ec);
  if (fs::exists(status)) {
    if (fs::is_directory(status)) return {};
    return std::unexpected("the icon output path is invalid: " + folder.string() + " is not a directory");
  }
  if (auto made = makeDirs(folder); !made) {
    return std::unexpected("error creating directory " + folder.string() + " : " + made.error());
  }
  return {};
}

std::string randomSuffix() {
  std::random_device rd;
  std::uniform_int_distribution<uint32_t> dist;
  char text[9];
  std::snprintf(text, sizeof text, "%08x", dist(rd));
  return text;
}

// Writes bytes to a new file beside target and renames it over target, so target is never
// left truncated or half-written. A symbolic link is written through, an existing file keeps
// its permission bits.
Status replaceFile(const fs::path& path, const Bytes& bytes) {
  std::error_code ec;
  fs::path target = path;
  if (fs::is_symlink(fs::symlink_status(path, ec))) {
    target = fs::weakly_canonical(path, ec);
    if (ec) return std::unexpected("cannot write " + path.string() + ": " + errorText(ec));
  }
  auto fail = [&](const std::string& reason) -> Status {
    return std::unexpected("cannot write " + target.string() + ": " + reason);
  };
  fs::file_status existing = fs::status(target, ec);
  if (fs::is_directory(existing)) return fail(errnoText(EISDIR));

  fs::path temp;
  std::unique_ptr<FILE, int (*)(FILE*)> file(nullptr, &std::fclose);
  for (int attempt = 0; !file; ++attempt) {
    temp = target.parent_path() / ("." + target.filename().string() + ".tmp-" + randomSuffix());
    errno = 0;
    file.reset(std::fopen(temp.string().c_str(), "wbx"));
    if (!file && (errno != EEXIST || attempt >= 16)) return fail(errnoText(errno));
  }
  auto discard = [&](const std::string& reason) -> Status {
    file.reset();
    std::error_code ignored;
    fs::remove(temp, ignored);
    return fail(reason);
  };
  if (std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size() || std::fflush(file.get()) != 0) {
    return discard(errnoText(errno));
  }
  if (std::fclose(file.release()) != 0) return discard(errnoText(errno));
  if (fs::exists(existing)) fs::permissions(temp, existing.permissions(), ec);
  if (fs::rename(temp, target, ec); ec) return discard(errorText(ec));
  return {};
}

}  // namespace

Status GenerateIcon(const std::string& sourceDir, const std::string& outputFile) {
  auto output = absolutePath(outputFile);
  if (!output) return std::unexpected(output.error());
  if (auto ready = prepareOutputFolder(fs::path(*output).parent_path()); !ready) return ready;

  auto ico = CreateIcoFromDirectory(sourceDir);
  if (!ico) return std::unexpected(ico.error());
  if (auto written = replaceFile(*output, ico->AsBytes()); !written) return written;

  std::printf("\x1b[32micon has been generated successfully and written to %s\x1b[0m\n", output->c_str());
  std::fflush(stdout);
  return {};
}

}  // namespace vk::ico
