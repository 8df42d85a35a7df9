/*
 * Reads and writes PNG files in memory with libspng. openDecoder gives the reading functions a
 * context whose header is already parsed, and decodePixels adds the size check and the decoding
 * for both sample widths. DecodePng then premultiplies the colours, while DecodePngRgba8 leaves
 * them straight.
 */
#include <spng.h>

#include <cstdlib>
#include <memory>

#include "ico/image.h"

namespace vk::ico {

namespace {

// Metadata chunks are not needed; these bounds keep a hostile file from exhausting memory.
constexpr size_t kChunkSizeLimit = size_t{16} << 20;
// The limit above is for a single chunk; this one is for all stored chunks together.
constexpr size_t kChunkCacheLimit = size_t{64} << 20;

using Context = std::unique_ptr<spng_ctx, void (*)(spng_ctx*)>;

Error decodeError(const std::string& path, int err) {
  return PathError("cannot decode", path, spng_strerror(err));
}

// Fills ihdr and returns a context ready to decode. The context refers to content without copying
// it, so content must stay alive as long as the context is used.
Result<Context> openDecoder(std::string_view content, const std::string& path, spng_ihdr& ihdr) {
  Context ctx(spng_ctx_new(0), &spng_ctx_free);
  if (!ctx) return Err(PathError("cannot decode", path, "out of memory"));
  int err = spng_set_chunk_limits(ctx.get(), kChunkSizeLimit, kChunkCacheLimit);
  // Each step runs only if err is still 0, so the error reported is that of the first step that
  // failed.
  if (!err) err = spng_set_png_buffer(ctx.get(), content.data(), content.size());
  if (!err) err = spng_get_ihdr(ctx.get(), &ihdr);
  if (err) return Err(decodeError(path, err));
  return ctx;
}

}  // namespace

bool IsPng(std::string_view content) { return content.starts_with("\x89PNG\r\n\x1a\n"); }

Result<ImageSize> ReadPngSize(std::string_view content, const std::string& path) {
  spng_ihdr ihdr{};
  auto ctx = openDecoder(content, path, ihdr);
  if (!ctx) return Err(ctx.error());
  return ImageSize{ihdr.width, ihdr.height};
}

namespace {

// Decodes every pixel as RGBA in the sample type T (uint8_t or uint16_t, as format says), with
// the transparency chunk applied; the image's size goes to size.
template <class T>
Result<std::vector<T>> decodePixels(std::string_view content, const std::string& path, spng_format format,
                                    ImageSize& size) {
  spng_ihdr ihdr{};
  auto ctx = openDecoder(content, path, ihdr);
  if (!ctx) return Err(ctx.error());
  size = {ihdr.width, ihdr.height};
  // Must come before pix is allocated, because that length follows from the header alone.
  VK_TRY(CheckImageSize(size, path));
  size_t length = 0;
  int err = spng_decoded_image_size(ctx->get(), format, &length);
  if (err) return Err(decodeError(path, err));
  // length counts bytes: a 16x16 image in 16-bit RGBA has 2048 of them, which makes 1024 values.
  std::vector<T> pix(length / sizeof(T));
  err = spng_decode_image(ctx->get(), pix.data(), length, format, SPNG_DECODE_TRNS);
  if (err) return Err(decodeError(path, err));
  return pix;
}

}  // namespace

Result<Image> DecodePng(std::string_view content, const std::string& path) {
  ImageSize size;
  VK_ASSIGN_OR_RETURN(std::vector<uint16_t> pix, decodePixels<uint16_t>(content, path, SPNG_FMT_RGBA16, size));
  Image image{size.width, size.height, std::move(pix)};
  // Works in place and leaves alpha as decoded. With alpha 32768 a red of 65535 becomes 32768;
  // with alpha 0 the colour becomes 0 and cannot be recovered.
  for (size_t i = 0; i + 3 < image.pix.size(); i += 4) {
    uint16_t alpha = image.pix[i + 3];
    for (size_t c = 0; c < 3; ++c) image.pix[i + c] = Premultiply(image.pix[i + c], alpha);
  }
  return image;
}

Result<Rgba8Image> DecodePngRgba8(std::string_view content, const std::string& path) {
  ImageSize size;
  VK_ASSIGN_OR_RETURN(std::vector<uint8_t> pix, decodePixels<uint8_t>(content, path, SPNG_FMT_RGBA8, size));
  return Rgba8Image{size.width, size.height, std::move(pix)};
}

Result<Bytes> EncodePngRgba8(const std::vector<uint8_t>& rgba, uint32_t width, uint32_t height) {
  Context ctx(spng_ctx_new(SPNG_CTX_ENCODER), &spng_ctx_free);
  if (!ctx) return Err(std::string("cannot encode PNG: out of memory"));
  spng_ihdr ihdr{};
  ihdr.width = width;
  ihdr.height = height;
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  // Has to be set before encoding, or there is no buffer to fetch afterwards.
  int err = spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
  if (!err) err = spng_set_ihdr(ctx.get(), &ihdr);
  // SPNG_FMT_PNG takes the pixels in the layout the header describes, so rgba must hold exactly
  // width * height * 4 bytes. SPNG_ENCODE_FINALIZE completes the file with its end chunk.
  if (!err) err = spng_encode_image(ctx.get(), rgba.data(), rgba.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
  if (err) return Err(std::string("cannot encode PNG: ") + spng_strerror(err));
  size_t length = 0;
  // libspng hands this buffer over to the caller, who must release it with free; the result is a
  // copy made before that happens.
  std::unique_ptr<uint8_t, void (*)(void*)> buffer(
      static_cast<uint8_t*>(spng_get_png_buffer(ctx.get(), &length, &err)), &std::free);
  if (!buffer) return Err(std::string("cannot encode PNG: ") + spng_strerror(err));
  return Bytes(buffer.get(), buffer.get() + length);
}

}  // namespace vk::ico
