// The file-system unit's FileAccess, for the tests of code that is handed one (the icon writer),
// which may not include os/ itself.
#pragma once

#include "os/fs.h"

namespace vk::testing {

inline const FileAccess& HostFiles() { return HostFileAccess(); }

}  // namespace vk::testing
