// The folder of source images: icon_16x16.png ... icon_256x256.png.
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "ico/ico.h"
#include "ico/square_png.h"
#include "ico/windows_ico.h"

namespace vk::ico {

// The side lengths every icon holds.
extern const std::set<uint32_t> requiredIcoSizes;

struct InputImagesDirectory {
  std::string path;  // absolute
  const FileAccess* files = nullptr;

  // Reads icon_<size>x<size>.png of this folder; errors when it is missing, a folder, not
  // square, of another size or undecodable.
  Result<SquarePngImage> GetPng(uint32_t size) const;
};

// path made absolute against the working directory and cleaned ("a/../b/" -> "/cwd/b"); an empty
// path is the working directory. "cannot make <path> absolute: <reason>" when that cannot be read.
Result<std::string> absolutePath(const std::string& path, const FileAccess& files);

// The folder at path (empty: the working directory), which must exist and be a folder.
Result<InputImagesDirectory> OpenImagesDirectory(const std::string& path, const FileAccess& files);

// Reads every required image of the folder and encodes its frame; stops at the first failure.
Result<WindowsIco> CreateIcoFromDirectory(const std::string& path, const FileAccess& files);

}  // namespace vk::ico
