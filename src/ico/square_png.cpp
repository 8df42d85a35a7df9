/*
 * Loads one source image and returns it only when it is a square of the expected side.
 * ReadSquarePng goes from file content to header size, side and pixels, and returns the first
 * error unchanged.
 */
#include "ico/square_png.h"

namespace vk::ico {

Result<uint32_t> SquareImageSize(const ImageSize& size) {
  if (size.width != size.height) {
    return Err("the icon image has size " + std::to_string(size.width) + "x" + std::to_string(size.height) +
               ", must be square");
  }
  return size.width;
}

Result<SquarePngImage> ReadSquarePng(const std::string& path, uint32_t expectedSize, const FileAccess& files) {
  auto content = files.ReadFile(path);
  if (!content) return Err(content.error());
  auto header = ReadImageSize(*content, path);
  if (!header) return Err(header.error());
  auto side = SquareImageSize(*header);
  if (!side) return Err(side.error());
  // With 48 expected, a 32x32 image fails here; a 32x48 one has already failed in SquareImageSize.
  if (*side != expectedSize) {
    std::string n = std::to_string(expectedSize);
    return Err("the actual image size mismatches the filename, " + path + " must be " + n + "x" + n);
  }
  auto image = DecodeImage(*content, path);
  if (!image) return Err(image.error());
  return SquarePngImage{std::move(*image), *side};
}

}  // namespace vk::ico
