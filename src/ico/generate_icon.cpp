/*
 * Builds an icon from a directory of images and writes it to one output file. The output path is
 * made absolute and its folder prepared before the images are read, so an unusable folder fails
 * early. File access for these steps goes through the FileAccess passed in, and the first error
 * ends the run.
 */
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string_view>

#include "ico/ico.h"
#include "ico/images_directory.h"
#include "util/console.h"
#include "util/path.h"

namespace vk::ico {

namespace fs = std::filesystem;

namespace {

Status prepareOutputFolder(const fs::path& folderIn, const FileAccess& files) {
  const fs::path folder = NativePath(folderIn);
  if (auto kind = files.Lookup(folder, true)) {
    if (*kind == PathKind::Directory) return {};
    return Err("the icon output path is invalid: " + PathText(folder) + " is not a directory");
  }
  if (auto made = files.MakeDirs(folder, 0755); !made) {
    return Wrapf("error creating directory " + PathText(folder) + " ", std::move(made).error());
  }
  return {};
}

// Replaces the file in one step as creating or truncating it would: a symbolic link is written
// through, an existing file keeps its permission bits. Errors read "cannot write <file>: <reason>".
Status replaceFile(const fs::path& pathIn, const Bytes& bytes, const FileAccess& files) {
  const fs::path path = NativePath(pathIn);
  // For a link, the atomic write must aim at the file behind it; otherwise the link itself would
  // be replaced by a regular file.
  fs::path target = path;
  if (auto kind = files.Lookup(path, false); kind && *kind == PathKind::Link) {
    auto resolved = files.ResolveLinks(path);
    if (!resolved) return Err(SysError("cannot write", PathText(path), resolved.error().SysCode()));
    target = *resolved;
  }
  if (auto kind = files.Lookup(target, true); kind && *kind == PathKind::Directory)
    return Err(SysError("cannot write", PathText(target), EISDIR));
  const std::string_view data(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (Status st = files.WriteFileAtomic(target, data, std::nullopt); !st) {
    // A system error code is turned into the usual reason text; an error without one keeps its own
    // message.
    if (st.error().SysCode() != 0) return Err(SysError("cannot write", PathText(target), st.error().SysCode()));
    return Err("cannot write " + PathText(target) + ": " + st.error().Message());
  }
  return {};
}

}  // namespace

Status GenerateIcon(const std::string& sourceDir, const std::string& outputFile, const FileAccess& files) {
  VK_ASSIGN_OR_RETURN(const std::string output, absolutePath(outputFile, files));
  VK_TRY(prepareOutputFolder(fs::path(output).parent_path(), files));
  VK_ASSIGN_OR_RETURN(WindowsIco ico, CreateIcoFromDirectory(sourceDir, files));
  VK_TRY(replaceFile(output, ico.AsBytes(), files));

  // Reached after the write has succeeded, so the message never announces an icon that was not
  // written.
  WriteOut(Green("icon has been generated successfully and written to " + output) + "\n");
  return {};
}

}  // namespace vk::ico
