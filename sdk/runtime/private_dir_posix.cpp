/*
 * Creates the folder with mkdtemp and hands its path to the object that removes it.
 */
#include "private_dir.h"

#include <stdlib.h>

#include <string>
#include <system_error>

namespace vk::stand_in {

Result<PrivateDir> PrivateDir::Create(std::string_view prefix) {
  std::error_code ec;
  std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  if (ec) base = "/tmp";
  std::string pattern = (base / (std::string(prefix) + "XXXXXX")).string();
  // mkdtemp overwrites the X's in place, so pattern then holds the real path.
  if (::mkdtemp(pattern.data()) == nullptr) return Err(LastSysError("mkdtemp", pattern));
  return PrivateDir(std::filesystem::path(pattern));
}

}  // namespace vk::stand_in
