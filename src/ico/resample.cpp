// stb_image_resize is built here, the only unit that calls it.
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#define STB_IMAGE_RESIZE_STATIC
#include <stb/stb_image_resize.h>

#include <climits>

#include <fmt/format.h>

#include "ico/resample.h"

namespace vk::ico {

Result<Rgba8Image> ResizeSquare(const Rgba8Image& image, uint32_t side) {
  if (side == image.width && side == image.height) return image;
  if (side == 0 || side > image.width || image.width != image.height || image.width > INT_MAX / 4)
    return Errf("cannot resize a {}x{} image to {}x{}", image.width, image.height, side, side);
  Rgba8Image out{side, side, std::vector<uint8_t>(size_t{side} * side * 4)};
  const int in = static_cast<int>(image.width);
  const int to = static_cast<int>(side);
  // Alpha is channel 3 and the pixels are straight, so the resampler weights colour by alpha itself.
  if (!stbir_resize_uint8_srgb(image.pix.data(), in, in, 0, out.pix.data(), to, to, 0, 4, 3, 0))
    return Errf("cannot resize a {}x{} image to {}x{}: out of memory", image.width, image.height, side, side);
  return out;
}

}  // namespace vk::ico
