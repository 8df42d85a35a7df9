/*
 * Chooses the PNG or BMP codec by the first bytes of the content, not by the file name, and
 * supplies the pixel limit and a conversion to premultiplied colour.
 */
#include "ico/image.h"

#include <fmt/format.h>

namespace vk::ico {

namespace {

Error unknownFormat(const std::string& path) {
  return PathError("cannot decode", path, "not a PNG or BMP image");
}

}  // namespace

Image PremultipliedImage(const Rgba8Image& image) {
  Image out{image.width, image.height, std::vector<uint16_t>(image.pix.size())};
  for (size_t i = 0; i + 3 < image.pix.size(); i += 4) {
    // Multiplying by 257 spreads a byte over the full 16-bit range: 128 becomes 32896 and 255
    // becomes 65535. Premultiply's product still fits 32 bits, as 65535 * 65535 is below 2^32.
    const uint32_t alpha = image.pix[i + 3] * 257u;
    for (size_t c = 0; c < 3; ++c) out.pix[i + c] = Premultiply(image.pix[i + c] * 257u, alpha);
    out.pix[i + 3] = static_cast<uint16_t>(alpha);
  }
  return out;
}

Status CheckImageSize(ImageSize size, const std::string& path) {
  // Widened before multiplying: in 32 bits, 65536 x 65536 would wrap to 0 and pass.
  if (uint64_t{size.width} * size.height <= kMaxImagePixels) return {};
  return Err(PathError("cannot decode", path,
                       fmt::format("{}x{} pixels are more than the {} an image may have", size.width, size.height,
                                   kMaxImagePixels)));
}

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
