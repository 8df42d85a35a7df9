#include "ico/images_directory.h"

#include <cerrno>
#include <filesystem>

#include "ico/file_util.h"
#include "ico/ico_frame.h"

namespace vk::ico {

namespace fs = std::filesystem;

const std::set<uint32_t> requiredIcoSizes = {16, 24, 32, 48, 256};

Result<InputImagesDirectory> OpenImagesDirectory(const std::string& path) {
  auto abs = absolutePath(path);
  if (!abs) return std::unexpected(abs.error());
  std::error_code ec;
  fs::file_status status = fs::status(*abs, ec);
  if (ec || !fs::exists(status)) {
    std::string reason = ec ? errorText(ec) : errnoText(ENOENT);
    return std::unexpected("error opening " + *abs + " : stat " + *abs + ": " + reason);
  }
  if (!fs::is_directory(status)) {
    return std::unexpected("failed to collect images: " + *abs + " is not a directory");
  }
  return InputImagesDirectory{*abs};
}

Result<SquarePngImage> InputImagesDirectory::GetPng(uint32_t size) const {
  std::string name = "icon_" + std::to_string(size) + "x" + std::to_string(size) + ".png";
  std::string file = (fs::path(path) / name).string();
  std::error_code ec;
  fs::file_status status = fs::status(file, ec);
  if (ec || !fs::exists(status)) {
    return std::unexpected("cannot create icon without " + name +
                           ". Ensure the PNG image is provided and correctly named");
  }
  if (fs::is_directory(status)) return std::unexpected("cannot create icon: " + file + " is a directory");
  return ReadSquarePng(file, size);
}

Result<WindowsIco> CreateIcoFromDirectory(const std::string& path) {
  auto dir = OpenImagesDirectory(path);
  if (!dir) return std::unexpected(dir.error());
  WindowsIco ico;
  for (uint32_t size : requiredIcoSizes) {
    auto image = dir->GetPng(size);
    if (!image) return std::unexpected(image.error());
    auto frame = ToIcoFrame(*image);
    if (!frame) return std::unexpected(frame.error());
    ico.Frames.push_back(std::move(*frame));
  }
  return ico;
}

}  // namespace vk::ico
