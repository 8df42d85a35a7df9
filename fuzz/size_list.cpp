// The runtime's size list, checked against a small runtime folder: any list either fails as an
// invalid line or checks only files inside the folder.
#include <string>

#include "core/pipeline/runtime.h"
#include "os/fs.h"
#include "util/text.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::filesystem::path scratch = vk::fuzz::FreshScratch();
  const std::filesystem::path runtime = scratch / "runtime";
  const std::filesystem::path list = scratch / "list.info";
  std::filesystem::create_directories(runtime / "locales");
  if (!vk::WriteFile(runtime / "chromium", "12345") || !vk::WriteFile(runtime / "locales" / "en-US.pak", "") ||
      !vk::WriteFile(scratch / "outside", "1") || !vk::WriteFile(list, vk::fuzz::AsText(data, size)))
    vk::fuzz::Fail("cannot set up the runtime folder");
  auto verified = vk::verifyBinaries(list, runtime);
  // A list that names a file outside the runtime folder never verifies.
  if (verified && *verified && vk::fuzz::AsText(data, size).find("outside") != std::string_view::npos) {
    for (std::string_view line : vk::Split(std::string(vk::fuzz::AsText(data, size)), '\n')) {
      const std::string path = vk::normalizePath(line.substr(0, line.find('=')));
      if (path.find("..") != std::string::npos && path.find("outside") != std::string::npos)
        vk::fuzz::Fail("a listed path outside the runtime folder verified");
    }
  }
  return 0;
}
