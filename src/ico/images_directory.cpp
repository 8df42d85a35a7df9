/*
 * Builds an ICO from a folder that holds one PNG per required size. OpenImagesDirectory resolves
 * and checks the folder, GetPng finds and reads one image by its fixed name, and
 * CreateIcoFromDirectory does this for each size and encodes the frames. The opened folder keeps a
 * pointer to the FileAccess it was given, which must therefore outlive it.
 */
#include "ico/images_directory.h"

#include <cerrno>
#include <filesystem>

#include "ico/ico_frame.h"
#include "util/path.h"

namespace vk::ico {

namespace fs = std::filesystem;

// The set is ordered, so images are read from 16 upwards; when several are missing, the error
// names the smallest.
const std::set<uint32_t> requiredIcoSizes = {16, 24, 32, 48, 256};

Result<std::string> absolutePath(const std::string& path, const FileAccess& files) {
  auto abs = files.Absolute(NativePath(path.empty() ? "." : path));
  if (!abs) return Err(SysError("cannot make", path + " absolute", abs.error().SysCode()));
  return PathText(*abs);
}

Result<InputImagesDirectory> OpenImagesDirectory(const std::string& path, const FileAccess& files) {
  auto abs = absolutePath(path, files);
  if (!abs) return Err(abs.error());
  auto kind = files.Lookup(NativePath(*abs), true);
  if (!kind) return Wrapf("error opening " + *abs + " ", SysError("stat", *abs, kind.error().SysCode()));
  if (*kind != PathKind::Directory) {
    return Err("failed to collect images: " + *abs + " is not a directory");
  }
  return InputImagesDirectory{*abs, &files};
}

Result<SquarePngImage> InputImagesDirectory::GetPng(uint32_t size) const {
  std::string name = "icon_" + std::to_string(size) + "x" + std::to_string(size) + ".png";
  const std::string file = PathText(CleanPath(path + static_cast<char>(fs::path::preferred_separator) + name));
  auto kind = files->Lookup(NativePath(file), true);
  if (!kind) {
    // Marked as missing, so that the command can say what the folder must hold.
    return Err(Error("cannot create icon without " + name + ". Ensure the PNG image is provided and correctly named",
                     ENOENT));
  }
  if (*kind == PathKind::Directory) return Err("cannot create icon: " + file + " is a directory");
  return ReadSquarePng(file, size, *files);
}

Result<WindowsIco> CreateIcoFromDirectory(const std::string& path, const FileAccess& files) {
  auto dir = OpenImagesDirectory(path, files);
  if (!dir) return Err(dir.error());
  WindowsIco ico;
  for (uint32_t size : requiredIcoSizes) {
    auto image = dir->GetPng(size);
    // Returning here drops the frames made so far, so the caller never gets a partial icon.
    if (!image) return Err(image.error());
    // Without a second argument the bitmap frames get padded masks, unlike those of CreateIconSet.
    auto frame = ToIcoFrame(*image);
    if (!frame) return Err(frame.error());
    ico.Frames.push_back(std::move(*frame));
  }
  return ico;
}

}  // namespace vk::ico
