#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string_view>

#include "ico/ico.h"
#include "ico/images_directory.h"
#include "util/console.h"
#include "util/file.h"
#include "util/output_file.h"
#include "util/path.h"

namespace vk::ico {

namespace fs = std::filesystem;

namespace {

Status prepareOutputFolder(const fs::path& folderIn) {
  const fs::path folder = NativePath(folderIn);
  std::error_code ec;
  fs::file_status status = fs::status(folder, ec);
  if (fs::exists(status)) {
    if (fs::is_directory(status)) return {};
    return Err("the icon output path is invalid: " + PathText(folder) + " is not a directory");
  }
  if (auto made = MakeDirs(folder, 0755); !made) {
    return Wrapf("error creating directory " + PathText(folder) + " ", std::move(made).error());
  }
  return {};
}

// Replaces the file in one step as creating or truncating it would: a symbolic link is written
// through, an existing file keeps its permission bits. Errors read "cannot write <file>: <reason>".
Status replaceFile(const fs::path& pathIn, const Bytes& bytes) {
  const fs::path path = NativePath(pathIn);
  std::error_code ec;
  fs::path target = path;
  if (fs::is_symlink(fs::symlink_status(path, ec))) {
    target = fs::weakly_canonical(path, ec);
    if (ec) return Err(SysError("cannot write", PathText(path), ec));
  }
  if (fs::is_directory(fs::status(target, ec))) return Err(SysError("cannot write", PathText(target), EISDIR));
  const std::string_view data(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (Status st = WriteFileAtomic(target, data, std::nullopt); !st) {
    if (st.error().SysCode() != 0) return Err(SysError("cannot write", PathText(target), st.error().SysCode()));
    return Err("cannot write " + PathText(target) + ": " + st.error().Message());
  }
  return {};
}

}  // namespace

Status GenerateIcon(const std::string& sourceDir, const std::string& outputFile) {
  VK_ASSIGN_OR_RETURN(const std::string output, absolutePath(outputFile));
  VK_TRY(prepareOutputFolder(fs::path(output).parent_path()));
  VK_ASSIGN_OR_RETURN(WindowsIco ico, CreateIcoFromDirectory(sourceDir));
  VK_TRY(replaceFile(output, ico.AsBytes()));

  WriteOut(Green("icon has been generated successfully and written to " + output) + "\n");
  return {};
}

}  // namespace vk::ico
