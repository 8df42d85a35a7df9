// stb_image, built here with only its BMP reader; PNG goes through libspng.
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_BMP
#define STBI_NO_STDIO
#define STBI_FAILURE_USERMSG
#include <stb/stb_image.h>

#include <climits>
#include <memory>

#include "ico/image.h"

namespace vk::ico {

namespace {

std::string decodeError(const std::string& path) {
  const char* reason = stbi_failure_reason();
  return "cannot decode " + path + ": " + (reason ? reason : "invalid BMP image");
}

Result<int> contentLength(std::string_view content, const std::string& path) {
  if (content.size() > INT_MAX) return Err("cannot decode " + path + ": file too large");
  return static_cast<int>(content.size());
}

}  // namespace

bool IsBmp(std::string_view content) { return content.starts_with("BM"); }

Result<ImageSize> ReadBmpSize(std::string_view content, const std::string& path) {
  auto length = contentLength(content, path);
  if (!length) return Err(length.error());
  int width = 0, height = 0, channels = 0;
  auto* data = reinterpret_cast<const stbi_uc*>(content.data());
  if (!stbi_info_from_memory(data, *length, &width, &height, &channels)) {
    return Err(decodeError(path));
  }
  return ImageSize{static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
}

Result<Image> DecodeBmp(std::string_view content, const std::string& path) {
  auto length = contentLength(content, path);
  if (!length) return Err(length.error());
  int width = 0, height = 0, channels = 0;
  auto* data = reinterpret_cast<const stbi_uc*>(content.data());
  std::unique_ptr<stbi_uc, void (*)(void*)> rgba(
      stbi_load_from_memory(data, *length, &width, &height, &channels, 4), &stbi_image_free);
  if (!rgba) return Err(decodeError(path));
  Image image{static_cast<uint32_t>(width), static_cast<uint32_t>(height), {}};
  size_t values = size_t(width) * size_t(height) * 4;
  image.pix.resize(values);
  for (size_t i = 0; i < values; i += 4) {
    uint32_t alpha = rgba.get()[i + 3] * 257u;
    for (size_t c = 0; c < 3; ++c) image.pix[i + c] = Premultiply(rgba.get()[i + c] * 257u, alpha);
    image.pix[i + 3] = static_cast<uint16_t>(alpha);
  }
  return image;
}

}  // namespace vk::ico
