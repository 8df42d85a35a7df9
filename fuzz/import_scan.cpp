// The main-bundle import scanner (a JavaScript lexer) and the package names it derives; the corpus
// holds real minified bundles (esbuild output of npm's own dependencies) and hand-made edge cases.
#include "core/packaging/import_lexer.h"
#include "core/packaging/package_graph.h"

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bundle = vk::fuzz::AsText(data, size);
  for (const std::string& spec : vk::ScanImportSpecifiers(bundle)) {
    // Every specifier is a piece of the bundle.
    if (bundle.find(spec) == std::string_view::npos) vk::fuzz::Fail("a specifier the bundle does not hold");
    const std::string package = vk::moduleSpecifierToPackageName(spec);
    if (package.find("..") == 0 || (!package.empty() && package.front() == '/')) vk::fuzz::Fail("a package path");
  }
  // Blanking template text keeps every other byte, and every line end, where it was.
  const std::string blanked = vk::blankTemplateLiterals(bundle);
  if (blanked.size() != bundle.size()) vk::fuzz::Fail("blanking changed the length");
  for (size_t i = 0; i < bundle.size(); ++i) {
    if (blanked[i] != bundle[i] && (blanked[i] != ' ' || bundle[i] == '\n' || bundle[i] == '\r'))
      vk::fuzz::Fail("blanking changed more than template text");
  }
  return 0;
}
