// Helpers shared by the packaging tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/testing.h"

namespace vk::packaging_testing {

namespace fs = std::filesystem;

inline uint32_t LE32(const std::string& data, size_t at) {
  auto b = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(data.at(at + i))); };
  return b(0) | (b(1) << 8) | (b(2) << 16) | (b(3) << 24);
}

inline uint16_t LE16(const std::string& data, size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(data.at(at)) |
                               (static_cast<unsigned char>(data.at(at + 1)) << 8));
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

// Files left in a folder (names only), to check that nothing half-written stays behind.
inline std::vector<std::string> ListDir(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace vk::packaging_testing
