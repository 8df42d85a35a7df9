// Zip extraction into a folder: whatever the archive holds, nothing lands outside the folder and
// no link inside it points anywhere.
#include "os/zip_extract.h"

#include <filesystem>

#include "os/fs.h"
#include "fuzz_support.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fs::path scratch = vk::fuzz::FreshScratch();
  const fs::path zip = scratch / "in.zip";
  const fs::path box = scratch / "box";
  // The target lies two levels below the scratch folder so that escapes land where the loops below
  // look: "../x" would appear in box, "../../x" in scratch.
  const fs::path target = box / "out";
  std::error_code ec;
  fs::create_directories(target, ec);
  if (ec || !vk::WriteFile(zip, vk::fuzz::AsText(data, size))) vk::fuzz::Fail("cannot set up the folders");
  (void)vk::ExtractZip(zip, target);

  // An entry named "../../in.zip" would overwrite the input, which the listing of scratch accepts
  // by name, so its bytes are compared instead.
  auto zipNow = vk::ReadFile(zip);
  if (!zipNow || *zipNow != vk::fuzz::AsText(data, size)) vk::fuzz::Fail("the archive itself was written");
  for (const auto& entry : fs::directory_iterator(scratch))
    if (entry.path() != zip && entry.path() != box) vk::fuzz::Fail("a file beside the target folder");
  for (const auto& entry : fs::directory_iterator(box))
    if (entry.path() != target) vk::fuzz::Fail("a file beside the target folder");
  // The iterator doesn't descend into linked folders by default, and is_symlink looks at the entry
  // itself, so dangling links are caught too.
  for (auto it = fs::recursive_directory_iterator(target); it != fs::recursive_directory_iterator(); ++it)
    if (it->is_symlink()) vk::fuzz::Fail("a symbolic link in the target folder");
  return 0;
}
