/*
 * Removes the folder tree on destruction, ignoring failures and skipping moved-from objects.
 */
#include "private_dir.h"

#include <system_error>

namespace vk::stand_in {

PrivateDir::~PrivateDir() {
  if (path_.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

}  // namespace vk::stand_in
