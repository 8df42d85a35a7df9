// Helpers the fuzz targets share: a scratch folder per process and the input as text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace vk::fuzz {

// A folder of this process's own below the system's temporary folder, created on first use,
// emptied for every call (each input starts from the same state) and removed at exit.
inline std::filesystem::path FreshScratch() {
  struct Scratch {
    std::filesystem::path root;
    Scratch() {
      std::string pattern = (std::filesystem::temp_directory_path() / "vk-fuzz-XXXXXX").string();
      if (::mkdtemp(pattern.data()) == nullptr) std::abort();
      root = pattern;
    }
    ~Scratch() {
      std::error_code ec;
      std::filesystem::remove_all(root, ec);
    }
  };
  static const Scratch scratch;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(scratch.root, ec))
    std::filesystem::remove_all(entry, ec);
  return scratch.root;
}

inline std::string_view AsText(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Stops the run the way a sanitizer would, so that the fuzzer keeps the input.
[[noreturn]] inline void Fail(const char* what) {
  std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
  std::abort();
}

}  // namespace vk::fuzz
