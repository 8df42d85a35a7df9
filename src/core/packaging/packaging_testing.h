// Helpers shared by the packaging tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/testing.h"
#include "util/le_bytes.h"

namespace vk::packaging_testing {

namespace fs = std::filesystem;

// Little-endian fields of a byte string; one that runs past its end throws std::out_of_range.
inline uint32_t LE32(const std::string& data, size_t at) {
  (void)data.at(at + 3);
  return LoadLE32(data.data() + at);
}

inline uint16_t LE16(const std::string& data, size_t at) {
  (void)data.at(at + 1);
  return LoadLE16(data.data() + at);
}

// The header and entry table of an "app.bin", read without decrypting anything.
struct RawBin {
  uint32_t n = 0;
  uint32_t indexSize = 0;
  struct Row {
    uint32_t offset, encSize, origSize;
  };
  std::vector<Row> rows;
  uint64_t fileSize = 0;
};

inline RawBin ReadRawBin(const fs::path& path) {
  std::string data = testing::ReadFile(path);
  RawBin raw;
  raw.fileSize = data.size();
  raw.n = LE32(data, 0);
  raw.indexSize = LE32(data, 4);
  for (uint32_t i = 0; i < raw.n; ++i) {
    size_t at = 8 + raw.indexSize + 12 * i;
    raw.rows.push_back({LE32(data, at), LE32(data, at + 4), LE32(data, at + 8)});
  }
  return raw;
}

}  // namespace vk::packaging_testing
