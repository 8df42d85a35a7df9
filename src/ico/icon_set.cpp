/*
 * Turns one large square PNG into the icons of three platforms. ReadIconSource checks the file
 * before it decodes any pixels. CreateIconSet then resizes the result for each distinct side,
 * keeps both the pixels and their PNG encoding, and assembles the ICO from the former and the ICNS
 * and Linux set from the latter. It makes no check of the source itself.
 */
#include "ico/icon_set.h"

#include <map>
#include <set>

#include <fmt/format.h>

#include "ico/ico_frame.h"
#include "ico/images_directory.h"
#include "ico/resample.h"

namespace vk::ico {

const std::vector<uint32_t> linuxIconSizes = {16, 24, 32, 48, 64, 128, 256, 512};

namespace {

Error sourceError(const std::string& path, std::string_view reason) {
  return PathError("cannot make icons from", path, reason);
}

}  // namespace

Result<Rgba8Image> ReadIconSource(const std::string& path, const FileAccess& files) {
  VK_ASSIGN_OR_RETURN(const std::string content, files.ReadFile(path));
  if (!IsPng(content)) return Err(sourceError(path, "not a PNG image"));
  // The size comes from the header alone, so an unsuitable image is refused before its pixels are
  // decompressed.
  VK_ASSIGN_OR_RETURN(const ImageSize size, ReadPngSize(content, path));
  if (size.width != size.height)
    return Err(sourceError(path, fmt::format("the image is {}x{} pixels and must be square", size.width, size.height)));
  if (size.width < kMinSourceSide) {
    return Err(sourceError(path, fmt::format("the image is {0}x{0} pixels, too small for the {1}x{1} icon, which is "
                                             "never made by upscaling; use a square PNG of at least {1}x{1} pixels",
                                             size.width, kMinSourceSide)));
  }
  return DecodePngRgba8(content, path);
}

Result<IconSet> CreateIconSet(const Rgba8Image& source) {
  // The lists overlap: 16, for instance, is both a Linux and an ICO side, and the set keeps it
  // from being made twice.
  std::set<uint32_t> sides(linuxIconSizes.begin(), linuxIconSizes.end());
  sides.insert(requiredIcoSizes.begin(), requiredIcoSizes.end());
  for (const IcnsMemberType& m : icnsMemberTypes) sides.insert(m.side);

  // Each side is made from the source itself, never from a smaller copy, and encoded once.
  std::map<uint32_t, Rgba8Image> images;
  std::map<uint32_t, Bytes> pngs;
  for (uint32_t side : sides) {
    VK_ASSIGN_OR_RETURN(Rgba8Image image, ResizeSquare(source, side));
    VK_ASSIGN_OR_RETURN(pngs[side], EncodePngRgba8(image.pix, side, side));
    images.emplace(side, std::move(image));
  }

  IconSet set;
  // These frames start from the resized pixels, not from pngs, because ToIcoFrame takes
  // premultiplied 16-bit input.
  for (uint32_t side : requiredIcoSizes) {
    VK_ASSIGN_OR_RETURN(IcoFrame frame,
                        ToIcoFrame(SquarePngImage{PremultipliedImage(images.at(side)), side}, IcoMasks::OneBit));
    set.Ico.Frames.push_back(std::move(frame));
  }
  // at cannot miss here: each member's side was put into sides above.
  for (const IcnsMemberType& m : icnsMemberTypes) set.Icns.Members.push_back({m.type, pngs.at(m.side)});
  for (uint32_t side : linuxIconSizes) set.LinuxPngs.emplace_back(side, pngs.at(side));
  return set;
}

}  // namespace vk::ico
