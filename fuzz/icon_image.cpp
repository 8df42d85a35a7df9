// The image readers of `icon` (PNG and BMP, told apart by their first bytes): the size read from
// the header and the decoded image agree, and the pixels fill the image.
#include "ico/image.h"

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view content = vk::fuzz::AsText(data, size);
  auto header = vk::ico::ReadImageSize(content, "fuzz-image");
  auto image = vk::ico::DecodeImage(content, "fuzz-image");
  if (!image) return 0;
  if (image->pix.size() != size_t{image->width} * image->height * 4) vk::fuzz::Fail("pixel count");
  if (!header || header->width != image->width || header->height != image->height) vk::fuzz::Fail("header size");
  return 0;
}
