#include <system_error>

#include "os/fs.h"
#include "private_dir.h"

namespace vk::stand_in {

// The user's temporary folder is the user's own on Windows, so a fresh folder there is private.
Result<PrivateDir> PrivateDir::Create(std::string_view prefix) {
  std::error_code ec;
  std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  if (ec) return Err(SysError("find the temporary folder", "", ec));
  auto dir = MakeUniqueDir(base, prefix);
  if (!dir) return Err(dir.error());
  return PrivateDir(*dir);
}

}  // namespace vk::stand_in
