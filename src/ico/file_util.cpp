/*
 * Turns system errors into lower-case reasons, cleans paths and reads whole files, returning
 * failures as text that names the path.
 */
#include "ico/file_util.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

namespace vk::ico {

namespace fs = std::filesystem;

namespace {

std::string lowerFirst(std::string text) {
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

}  // namespace

std::string errorText(const std::error_code& ec) { return lowerFirst(ec.message()); }

std::string errnoText(int err) { return lowerFirst(std::strerror(err)); }

Result<std::string> absolutePath(const std::string& path) {
  std::error_code ec;
  fs::path abs = fs::absolute(path.empty() ? fs::path(".") : fs::path(path), ec);
  if (ec) return std::unexpected("cannot make " + path + " absolute: " + errorText(ec));
  abs = abs.lexically_normal();
  // Normalizing "/cwd/a/../b/" gives "/cwd/b/", whose file name is empty; taking the parent drops
  // the slash. A bare root has no relative part and stays as it is.
  if (!abs.has_filename() && abs.has_relative_path()) abs = abs.parent_path();
  return abs.string();
}

Result<std::string> readWholeFile(const std::string& path) {
  errno = 0;
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) return std::unexpected("open " + path + ": " + errnoText(errno));
  std::string content;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, file.get())) > 0) content.append(buf, n);
  // fread returns 0 both at the end and on failure, so this check keeps a partly read file from
  // passing as complete.
  if (std::ferror(file.get())) return std::unexpected("read " + path + ": " + errnoText(errno));
  return content;
}

}  // namespace vk::ico
