// Zip files for tests, written with libzip.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vk::testing {

struct ZipEntry {
  std::string name;
  std::string data;
  bool dir = false;
  uint32_t unixMode = 0;  // in the external attributes of an entry made by Unix (type and permission bits)
};

// Writes a zip with the entries in order (stored as given, so names such as "../x" are kept);
// fails the calling test on a libzip error.
void MakeZip(const std::filesystem::path& path, const std::vector<ZipEntry>& entries);

// Every entry of a zip file in stored order, with its data (for checking what a tool packed).
// Fails the calling test when the file cannot be read.
std::vector<ZipEntry> ReadZip(const std::filesystem::path& path);

}  // namespace vk::testing
