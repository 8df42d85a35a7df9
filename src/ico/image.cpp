#include "ico/image.h"

namespace vk::ico {

namespace {

std::string unknownFormat(const std::string& path) {
  return "cannot decode " + path + ": not a PNG or BMP image";
}

}  // namespace

Result<ImageSize> ReadImageSize(std::string_view content, const std::string& path) {
  if (IsPng(content)) return ReadPngSize(content, path);
  if (IsBmp(content)) return ReadBmpSize(content, path);
  return Err(unknownFormat(path));
}

Result<Image> DecodeImage(std::string_view content, const std::string& path) {
  if (IsPng(content)) return DecodePng(content, path);
  if (IsBmp(content)) return DecodeBmp(content, path);
  return Err(unknownFormat(path));
}

}  // namespace vk::ico
