// The main-bundle import scanner and the package names it derives.
#include "core/packaging/source_set.h"

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bundle = vk::fuzz::AsText(data, size);
  for (const std::string& spec : vk::ScanImportSpecifiers(bundle)) {
    // Every specifier is a piece of the bundle.
    if (bundle.find(spec) == std::string_view::npos) vk::fuzz::Fail("a specifier the bundle does not hold");
    const std::string package = vk::moduleSpecifierToPackageName(spec);
    if (package.find("..") == 0 || (!package.empty() && package.front() == '/')) vk::fuzz::Fail("a package path");
  }
  return 0;
}
