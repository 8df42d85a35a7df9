// The configuration decoder and every validator, on any document.
#include "project/config.h"

#include <string>
#include <vector>

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // With the warnings collected, so that unknown keys and their suggestions are exercised too.
  std::vector<std::string> warnings;
  auto config = vk::DecodeConfig(vk::fuzz::AsText(data, size), &warnings);
  if (!config || !config->App) return 0;
  const vk::App& app = *config->App;
  (void)vk::ValidateAppName(app);
  (void)vk::ValidateLocales(app);
  (void)vk::ValidateNodeModules(app);
  (void)vk::ValidateMacOsBundleConfig(app.Bundle);
  (void)vk::ValidateWinBundleConfig(app.Bundle);
  (void)vk::validateConfig(app);
  if (app.Bundle) {
    if (app.Bundle->Linux) (void)vk::ValidateBundleExtras(app.Bundle->Linux->Extras, "linux");
    if (app.Bundle->Windows) (void)vk::ValidateBundleExtras(app.Bundle->Windows->Extras, "windows");
    if (app.Bundle->MacOS) (void)vk::ValidateBundleExtras(app.Bundle->MacOS->Extras, "macOS");
  }
  (void)vk::GetLocales(app);
  (void)vk::IsEncryptionEnabled(app);
  return 0;
}
