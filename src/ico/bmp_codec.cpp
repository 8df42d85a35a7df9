// stb_image, built here with only its BMP reader; PNG goes through libspng.
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_BMP
#define STBI_NO_STDIO
#define STBI_FAILURE_USERMSG
#include <stb/stb_image.h>

#include <climits>
#include <memory>

#include <fmt/format.h>

#include "ico/image.h"

namespace vk::ico {

namespace {

Error decodeError(const std::string& path) {
  const char* reason = stbi_failure_reason();
  return PathError("cannot decode", path, reason ? reason : "invalid BMP image");
}

Result<int> contentLength(std::string_view content, const std::string& path) {
  if (content.size() > INT_MAX) return Err(PathError("cannot decode", path, "file too large"));
  return static_cast<int>(content.size());
}

// stb_image reads bytes past the end as zeros, so a cut-off file would decode as a mostly black
// image of whatever size its header claims. It reads every layout but run-length encoding (which
// it refuses) as uncompressed rows, so those rows must all be in the file.
Status checkPixelsPresent(std::string_view content, ImageSize size, const std::string& path) {
  // The decoder reads a header cut short as zeros too.
  std::string header(content.substr(0, 14 + 40));
  header.resize(14 + 40, '\0');
  // The 12-byte OS/2 header has 16-bit sizes, so its bit depth comes 4 bytes earlier.
  const bool os2 = LoadLE32(header.data() + 14) == 12;
  const uint32_t offset = LoadLE32(header.data() + 10);
  const uint16_t bitsPerPixel = LoadLE16(header.data() + (os2 ? 24 : 28));
  const uint32_t compression = os2 ? 0 : LoadLE32(header.data() + 30);
  if (compression == 1 || compression == 2) return {};
  const uint64_t rowBytes = (uint64_t{size.width} * bitsPerPixel + 31) / 32 * 4;
  if (uint64_t{offset} + rowBytes * size.height > content.size())
    return Err(PathError("cannot decode", path, "the file ends before its pixels do"));
  return {};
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
  // The decoder itself cannot take a height of -2^31 (it negates it) or an empty image.
  if (width <= 0 || height == 0 || height == INT_MIN)
    return Err(PathError("cannot decode", path, fmt::format("invalid size {}x{}", width, height)));
  // A negative height in the header means rows stored top to bottom; the image is as high.
  const int64_t rows = height < 0 ? -int64_t{height} : height;
  return ImageSize{static_cast<uint32_t>(width), static_cast<uint32_t>(rows)};
}

Result<Image> DecodeBmp(std::string_view content, const std::string& path) {
  VK_ASSIGN_OR_RETURN(const ImageSize size, ReadBmpSize(content, path));
  VK_TRY(CheckImageSize(size, path));
  VK_TRY(checkPixelsPresent(content, size, path));
  auto length = contentLength(content, path);
  if (!length) return Err(length.error());
  int width = 0, height = 0, channels = 0;
  auto* data = reinterpret_cast<const stbi_uc*>(content.data());
  std::unique_ptr<stbi_uc, void (*)(void*)> rgba(
      stbi_load_from_memory(data, *length, &width, &height, &channels, 4), &stbi_image_free);
  if (!rgba) return Err(decodeError(path));
  const size_t values = size_t(width) * size_t(height) * 4;
  return PremultipliedImage(Rgba8Image{static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                                       std::vector<uint8_t>(rgba.get(), rgba.get() + values)});
}

}  // namespace vk::ico
