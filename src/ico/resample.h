// Downscaling a square source image to the sizes of the icons.
#pragma once

#include <cstdint>

#include "ico/ico.h"
#include "ico/image.h"

namespace vk::ico {

// A side x side copy of a square image no smaller than side: filtered (Mitchell) in linear light
// with the colours weighted by their straight alpha, so transparent pixels darken no edge. The
// image itself comes back when side is its own. "cannot resize ..." when the resampler fails.
Result<Rgba8Image> ResizeSquare(const Rgba8Image& image, uint32_t side);

}  // namespace vk::ico
