#include "ico/square_png.h"

#include "ico/file_util.h"

namespace vk::ico {

Result<uint32_t> SquareImageSize(const ImageSize& size) {
  if (size.width != size.height) {
    return std::unexpected("the icon image has size " + std::to_string(size.width) + "x" +
                           std::to_string(size.height) + ", must be square");
  }
  return size.width;
}

Result<SquarePngImage> ReadSquarePng(const std::string& path, uint32_t expectedSize) {
  auto content = readWholeFile(path);
  if (!content) return std::unexpected(content.error());
  auto header = ReadImageSize(*content, path);
  if (!header) return std::unexpected(header.error());
  auto side = SquareImageSize(*header);
  if (!side) return std::unexpected(side.error());
  if (*side != expectedSize) {
    std::string n = std::to_string(expectedSize);
    return std::unexpected("the actual image size mismatches the filename, " + path + " must be " + n +
                           "x" + n);
  }
  auto image = DecodeImage(*content, path);
  if (!image) return std::unexpected(image.error());
  return SquarePngImage{std::move(*image), *side};
}

}  // namespace vk::ico
