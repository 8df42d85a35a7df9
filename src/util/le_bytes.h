// Byte buffers and the little-endian field encoding shared by the ICO and bitmap records.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vk::ico {

using Bytes = std::vector<uint8_t>;

// Appends an integer field little-endian in exactly its width (BYTE, WORD, DWORD, LONG).
template <std::integral T>
void AppendField(Bytes& out, T value) {
  auto bits = static_cast<std::make_unsigned_t<T>>(value);
  for (std::size_t i = 0; i < sizeof(T); ++i) {
    out.push_back(static_cast<uint8_t>(bits >> (8 * i)));
  }
}

}  // namespace vk::ico
