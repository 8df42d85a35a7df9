/*
 * Covers the Linux branding from start to finish, the choice of the branding step by platform, and
 * the helpers that turn URL schemes into property-list entries. The branding tests write a small
 * runtime into a temporary project, brand into its build/bin and compare the folder listings,
 * contents and error texts. The scheme helpers are plain functions and are called without a
 * project.
 */
#include "core/branding/branding.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "project/config.h"
#include "project/sdk_package.h"
#include "core/branding/branding_testing.h"
#include "testing/testing.h"

namespace vk {
namespace {

namespace t = vk::testing;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

App demoApp(std::vector<std::string> locales = {"fr"}) {
  App app;
  app.Name = "Demo";
  app.Locales = std::move(locales);
  return app;
}

// A listed file that the runtime lacks is skipped without an error, which is why libvulkan.so.1 is
// left out here.
TEST(BrandingLinuxTest, CopiesExecutableListedFilesAndAllowedLocales) {
  const Platform host = Platform::Of(Os::Linux);
  t::TestProject project;
  project.WriteLinuxRuntime({"libvulkan.so.1"});

  ASSERT_TRUE(copyAndBrandChromiumBinary(host, project.bin(), t::Inputs(host, project.root(), demoApp())));

  EXPECT_EQ(t::ReadFile(project.bin() / "Demo"), "#!/bin/sh\necho runtime\n");
  // The runtime's executable has mode 0700, so 0755 shows that branding sets the mode itself.
  EXPECT_EQ(t::FileMode(project.bin() / "Demo"), 0755u);
  // The wanted listing is built from the production list. It also proves that libother.so and the
  // swiftshader folder, which the runtime holds but the list does not name, stay behind.
  std::vector<std::string> want;
  for (const std::string& name : linuxRuntimeFiles()) {
    if (name != "libvulkan.so.1") want.push_back(name);
  }
  want.push_back("Demo");
  want.push_back("locales");
  // ListFolder returns sorted names, so the wanted ones have to be sorted too.
  std::sort(want.begin(), want.end());
  EXPECT_EQ(t::ListFolder(project.bin()), want);
  EXPECT_EQ(t::ReadFile(project.bin() / "icudtl.dat"), "file icudtl.dat");
  // GetLocales adds en-US to the configured fr.
  EXPECT_THAT(t::ListFolder(project.bin() / "locales"), ElementsAre("en-US.pak", "fr.pak"));
}

// Linux branding writes over single files and leaves the rest of the folder alone, unlike Windows
// branding, which starts from an emptied one.
TEST(BrandingLinuxTest, OverwritesAnEarlierBrandingWithoutEmptyingTheBinDirectory) {
  const Platform host = Platform::Of(Os::Linux);
  t::TestProject project;
  project.WriteLinuxRuntime();
  t::WriteFile(project.bin() / "Demo", "old");
  t::WriteFile(project.bin() / "resources" / "app.bin", "kept");

  ASSERT_TRUE(brandChromiumBinaryLinux(project.bin(), t::Inputs(host, project.root(), demoApp({"all"}))));
  EXPECT_EQ(t::ReadFile(project.bin() / "Demo"), "#!/bin/sh\necho runtime\n");
  EXPECT_EQ(t::ReadFile(project.bin() / "resources" / "app.bin"), "kept");
  EXPECT_THAT(t::ListFolder(project.bin() / "locales"), ElementsAre("de.pak", "en-US.pak", "fr.pak"));
}

TEST(BrandingLinuxTest, Failures) {
  const Platform host = Platform::Of(Os::Linux);
  {
    t::TestProject project;
    project.WriteLinuxRuntime();
    // The message names the pack in the runtime, not in the bin directory, because locales are
    // checked at their source.
    auto r = brandChromiumBinaryLinux(project.bin(), t::Inputs(host, project.root(), demoApp({"xx"})));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Message(), "requested locale xx not found in runtime (missing " +
                                       (project.runtime() / "locales" / "xx.pak").string() + ")");
  }
  {
    // The executable is the first file taken from the runtime, so it is the one the error names.
    t::TestProject project;  // no runtime at all
    auto r = brandChromiumBinaryLinux(project.bin(), t::Inputs(host, project.root(), demoApp()));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Message(), "open " + (project.runtime() / "chromium").string() + ": no such file or directory");
  }
}

TEST(BrandingTest, DispatchByHost) {
  // Each host brands from its own SDK package; with none installed the first copy names it.
  t::TestProject project;
  // This runtime lies in the Linux package. The other two platforms must not fall back on it, so
  // each fails on a path in its own package.
  project.WriteLinuxRuntime();
  const fs::path modules = project.root() / "node_modules" / "@vorkantel";
  {
    const Platform host = Platform::Of(Os::Windows);
    auto r = copyAndBrandChromiumBinary(host, project.bin(), t::Inputs(host, project.root(), demoApp()));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Message(), "lstat " + (modules / "sdk-win-x64/runtime").string() + ": no such file or directory");
  }
  {
    const Platform host = Platform::Of(Os::Mac);
    auto r = copyAndBrandChromiumBinary(host, project.bin(), t::Inputs(host, project.root(), demoApp()));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Message(),
              "lstat " + (modules / "sdk-darwin-arm64/runtime/Chromium.app").string() + ": no such file or directory");
  }
}

// Repeats are found after trimming and with case respected: " demo " repeats "demo", while "Demo"
// is kept as an entry of its own. The first occurrence decides the order.
TEST(URLSchemesTest, TrimDropEmptyAndExactRepeats) {
  struct Case {
    std::vector<std::string> schemes;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {{}, {}},
      {{" ", "", "\t"}, {}},
      {{"demo", " demo ", "Demo", "other", "demo"}, {"demo", "Demo", "other"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(macOSCustomURLSchemes(c.schemes), c.want);
  }
}

// Entries are joined by newlines with none at the end, because the template already has a line
// break after the placeholder.
TEST(URLSchemesTest, PlistEntries) {
  EXPECT_EQ(formatURLSchemePlistEntries({}), "");
  EXPECT_EQ(formatURLSchemePlistEntries({"demo"}), "          <string>demo</string>");
  EXPECT_EQ(formatURLSchemePlistEntries({"a", "b"}), "          <string>a</string>\n          <string>b</string>");
  // Text that looks escaped is escaped again: "&lt;" becomes "&amp;lt;", so the property list
  // reads back as the configured text. The single quote stays as it is.
  EXPECT_EQ(xmlEscapePlistString(R"(a&b<c>"d'&lt;)"), "a&amp;b&lt;c&gt;&quot;d'&amp;lt;");
  EXPECT_EQ(formatURLSchemePlistEntries({"x<y"}), "          <string>x&lt;y</string>");
}

}  // namespace
}  // namespace vk
