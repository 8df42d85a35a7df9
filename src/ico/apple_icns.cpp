/*
 * Writes an icns file as one byte string: a file header, then each member as its own header and
 * its data, copied unchanged.
 */
#include "ico/apple_icns.h"

namespace vk::ico {

namespace {

constexpr uint32_t kHeaderSize = 8;

void appendHeader(Bytes& out, const std::array<char, 4>& type, size_t length) {
  out.insert(out.end(), type.begin(), type.end());
  // The high byte goes first: a length of 264 is written as 0, 0, 1, 8.
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(length >> shift));
}

}  // namespace

const std::vector<IcnsMemberType> icnsMemberTypes = {
    {{'i', 'c', 'p', '4'}, 16},  {{'i', 'c', 'p', '5'}, 32},  {{'i', 'c', 'p', '6'}, 64},
    {{'i', 'c', '0', '7'}, 128}, {{'i', 'c', '0', '8'}, 256}, {{'i', 'c', '0', '9'}, 512},
    {{'i', 'c', '1', '0'}, 1024}, {{'i', 'c', '1', '1'}, 32}, {{'i', 'c', '1', '2'}, 64},
    {{'i', 'c', '1', '3'}, 256}, {{'i', 'c', '1', '4'}, 512},
};

Bytes AppleIcns::AsBytes() const {
  // Summed before anything is written, as the first header already holds the full length: members
  // of 100 and 50 bytes give 8 + 108 + 58 = 174.
  size_t total = kHeaderSize;
  for (const IcnsMember& m : Members) total += kHeaderSize + m.data.size();
  Bytes out;
  out.reserve(total);
  appendHeader(out, {'i', 'c', 'n', 's'}, total);
  for (const IcnsMember& m : Members) {
    appendHeader(out, m.type, kHeaderSize + m.data.size());
    out.insert(out.end(), m.data.begin(), m.data.end());
  }
  return out;
}

}  // namespace vk::ico
