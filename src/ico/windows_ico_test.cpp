/*
 * Checks the serialised icon byte by byte. The first test uses tiny made-up frames, so the whole
 * file can be spelled out; the second builds an icon from generated PNG files and walks its
 * entries, following the offsets to each frame.
 */
#include "ico/windows_ico.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ico/images_directory.h"
#include "ico/sample_images_testing.h"
#include "testing/host_files.h"
#include "testing/testing.h"
#include "util/le_bytes.h"

namespace vk::ico {
namespace {

// Asking at() for the field's last byte makes a read past the end throw; the pointer then steps
// back to the first byte.
uint32_t dword(const Bytes& b, size_t at) { return LoadLE32(&b.at(at + 3) - 3); }
uint32_t word(const Bytes& b, size_t at) { return LoadLE16(&b.at(at + 1) - 1); }

TEST(WindowsIco, AsBytesSortsFramesLargestFirstAndChainsOffsets) {
  WindowsIco ico{{{{0xAA}, 16}, {{0xB1, 0xB2, 0xB3}, 256}, {{0xC1, 0xC2}, 32}}};
  // Frames go in as 16, 256, 32. Three entries put the first data at 6 + 3 * 16 = 54, the next at
  // 54 + 3 = 57 and the last at 57 + 2 = 59.
  Bytes want = {0, 0, 1, 0, 3, 0,
                // 256: size 3 at 54
                0, 0, 1, 0, 0, 0, 32, 0, 3, 0, 0, 0, 54, 0, 0, 0,
                // 32: size 2 at 57
                32, 32, 1, 0, 0, 0, 32, 0, 2, 0, 0, 0, 57, 0, 0, 0,
                // 16: size 1 at 59
                16, 16, 1, 0, 0, 0, 32, 0, 1, 0, 0, 0, 59, 0, 0, 0,
                0xB1, 0xB2, 0xB3, 0xC1, 0xC2, 0xAA};
  EXPECT_EQ(ico.AsBytes(), want);
}

TEST(WindowsIco, IconFromFolderHasTheExactLayout) {
  vk::testing::TempDir dir;
  sample::WriteIconImages(dir.path());
  auto ico = CreateIcoFromDirectory(dir.path().string(), vk::testing::HostFiles());
  ASSERT_TRUE(ico) << ico.error().Message();
  Bytes file = ico->AsBytes();

  // The directory and five entries take 6 + 5 * 16 = 86 bytes. The test stops here if they are
  // missing, since the code below indexes into them.
  ASSERT_GE(file.size(), 86u);
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 6), (Bytes{0, 0, 1, 0, 5, 0}));

  // The tables share an index and follow the file's order, largest first. The zeros for 256 are
  // unused, because that frame is a PNG and leaves the loop early.
  const uint32_t sizes[] = {256, 48, 32, 24, 16};
  const uint32_t bitmapLength[] = {0, 10792, 5160, 2728, 1320};
  // Pixels plus one mask length: for 48, 4 * 48 * 48 + 768 = 9984. The full frame adds the 40-byte
  // header and a second mask length, 10792.
  const uint32_t sizeImage[] = {0, 9984, 4608, 2496, 1152};
  const uint32_t maskLength[] = {0, 768, 512, 192, 128};
  uint32_t offset = 86;
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(sizes[i]);
    size_t e = 6 + 16 * i;
    uint8_t side = sizes[i] == 256 ? 0 : static_cast<uint8_t>(sizes[i]);
    EXPECT_EQ(file[e], side);
    EXPECT_EQ(file[e + 1], side);
    EXPECT_EQ(file[e + 2], 1);  // palette count
    EXPECT_EQ(file[e + 3], 0);
    EXPECT_EQ(word(file, e + 4), 0u);  // colour planes
    EXPECT_EQ(word(file, e + 6), 32u);
    uint32_t length = dword(file, e + 8);
    EXPECT_EQ(dword(file, e + 12), offset);
    // length was read from the file, so it is checked before the slice below relies on it.
    ASSERT_LE(size_t{offset} + length, file.size());
    Bytes frame(file.begin() + offset, file.begin() + offset + length);
    offset += length;

    if (sizes[i] == 256) {
      EXPECT_EQ(Bytes(frame.begin(), frame.begin() + 8), (Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}));
      // A PNG ends with the IEND chunk, whose type stands just before its four checksum bytes.
      EXPECT_EQ(Bytes(frame.end() - 8, frame.end() - 4), (Bytes{'I', 'E', 'N', 'D'}));
      continue;
    }
    uint32_t s = sizes[i];
    EXPECT_EQ(length, bitmapLength[i]);
    EXPECT_EQ(dword(frame, 0), 40u);
    EXPECT_EQ(dword(frame, 4), s);
    // The height in an icon's bitmap header covers colour and mask rows together, so 32 is stored
    // as 64.
    EXPECT_EQ(dword(frame, 8), 2 * s);
    EXPECT_EQ(word(frame, 12), 1u);
    EXPECT_EQ(word(frame, 14), 32u);
    EXPECT_EQ(dword(frame, 16), 0u);
    EXPECT_EQ(dword(frame, 20), sizeImage[i]);
    for (size_t at = 24; at < 40; at += 4) EXPECT_EQ(dword(frame, at), 0u) << "header offset " << at;
    EXPECT_EQ(40 + 4 * s * s + 2 * maskLength[i], length);
    // The sample picture has fully transparent pixels, yet the mask stays zero: transparency is
    // carried by the alpha channel alone.
    EXPECT_TRUE(std::all_of(frame.end() - 2 * maskLength[i], frame.end(), [](uint8_t b) { return b == 0; }));
  }
  // Together with the offset check in the loop, this shows that the frames leave no gap and
  // nothing follows the last one.
  EXPECT_EQ(offset, file.size());
}

}  // namespace
}  // namespace vk::ico
