// Little-endian integer fields in byte buffers: the ICO and bitmap records, the "app.bin" header
// and table, the integrity key file and the zip records all use this one encoding.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

namespace vk {

using Bytes = std::vector<uint8_t>;

// Appends an integer little-endian in exactly its width (BYTE, WORD, DWORD, LONG...) to a byte
// buffer (Bytes or std::string).
template <std::integral T, class Buffer>
void AppendField(Buffer& out, T value) {
  auto bits = static_cast<std::make_unsigned_t<T>>(value);
  for (std::size_t i = 0; i < sizeof(T); ++i) {
    out.push_back(static_cast<typename Buffer::value_type>(static_cast<uint8_t>(bits >> (8 * i))));
  }
}

// The unsigned integer of type T stored little-endian in the sizeof(T) bytes at p.
template <std::unsigned_integral T>
T LoadLE(const void* p) {
  const auto* b = static_cast<const unsigned char*>(p);
  T value = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i) value |= static_cast<T>(static_cast<T>(b[i]) << (8 * i));
  return value;
}

inline uint16_t LoadLE16(const void* p) { return LoadLE<uint16_t>(p); }
inline uint32_t LoadLE32(const void* p) { return LoadLE<uint32_t>(p); }
inline uint64_t LoadLE64(const void* p) { return LoadLE<uint64_t>(p); }

}  // namespace vk
