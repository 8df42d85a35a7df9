#include "ico/images_directory.h"

#include <cerrno>
#include <filesystem>

#include "ico/ico_frame.h"
#include "util/path.h"

namespace vk::ico {

namespace fs = std::filesystem;

const std::set<uint32_t> requiredIcoSizes = {16, 24, 32, 48, 256};

Result<std::string> absolutePath(const std::string& path) {
  std::error_code ec;
  const fs::path abs = fs::absolute(NativePath(path.empty() ? "." : path), ec);
  if (ec) return Err(SysError("cannot make", path + " absolute", ec));
  return PathText(CleanPath(abs));
}

Result<InputImagesDirectory> OpenImagesDirectory(const std::string& path) {
  auto abs = absolutePath(path);
  if (!abs) return Err(abs.error());
  std::error_code ec;
  fs::file_status status = fs::status(NativePath(*abs), ec);
  if (ec || !fs::exists(status)) {
    Error cause = ec ? SysError("stat", *abs, ec) : SysError("stat", *abs, ENOENT);
    return Wrapf("error opening " + *abs + " ", std::move(cause));
  }
  if (!fs::is_directory(status)) {
    return Err("failed to collect images: " + *abs + " is not a directory");
  }
  return InputImagesDirectory{*abs};
}

Result<SquarePngImage> InputImagesDirectory::GetPng(uint32_t size) const {
  std::string name = "icon_" + std::to_string(size) + "x" + std::to_string(size) + ".png";
  const std::string file = PathText(CleanPath(path + static_cast<char>(fs::path::preferred_separator) + name));
  std::error_code ec;
  fs::file_status status = fs::status(NativePath(file), ec);
  if (ec || !fs::exists(status)) {
    return Err("cannot create icon without " + name + ". Ensure the PNG image is provided and correctly named");
  }
  if (fs::is_directory(status)) return Err("cannot create icon: " + file + " is a directory");
  return ReadSquarePng(file, size);
}

Result<WindowsIco> CreateIcoFromDirectory(const std::string& path) {
  auto dir = OpenImagesDirectory(path);
  if (!dir) return Err(dir.error());
  WindowsIco ico;
  for (uint32_t size : requiredIcoSizes) {
    auto image = dir->GetPng(size);
    if (!image) return Err(image.error());
    auto frame = ToIcoFrame(*image);
    if (!frame) return Err(frame.error());
    ico.Frames.push_back(std::move(*frame));
  }
  return ico;
}

}  // namespace vk::ico
