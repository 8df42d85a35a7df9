// Runs one branding operation in a project directory so that the shell script can time it
// against the system's tools:
//   vk_branding_bench fingerprint <project>        prints the branding cache fingerprint
//   vk_branding_bench brand <project> <bin dir>    brands the Linux runtime into <bin dir>
#include <cstdio>
#include <filesystem>
#include <string>

#include "project/config.h"
#include "os/host.h"
#include "core/branding/brand_cache.h"
#include "core/branding/branding.h"

namespace {

int fail(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return fail("usage: vk_branding_bench fingerprint|brand <project> [<bin dir>]");
  const std::string mode = argv[1];
  const std::filesystem::path project = argv[2];
  vk::SetHostPlatform();
  auto host = vk::RequireHostPlatform();
  if (!host) return fail(host.error().Message());
  auto app = vk::GetProjectConfig(project);
  if (!app) return fail(app.error().Message());

  const vk::BrandingInputs inputs = vk::gatherBrandingInputs(*host, project, **app);

  if (mode == "fingerprint") {
    auto fp = vk::computeBrandingFingerprint(inputs);
    if (!fp) return fail(fp.error().Message());
    std::printf("%s\n", fp->c_str());
    return 0;
  }
  if (mode == "brand" && argc == 4) {
    auto r = vk::brandChromiumBinaryLinux(argv[3], inputs);
    if (!r) return fail(r.error().Message());
    return 0;
  }
  return fail("unknown mode " + mode);
}
