/*
 * Checks the Windows branding with a fake rcedit that records its argument lists in place of
 * editing any binary. The fixture puts a small runtime and the fake into the project's SDK
 * package. The tests then compare the bin directory with the runtime and the recorded calls with
 * the lists built by rceditRuns, order included. Failures come from a rule in the fake, a removed
 * program or an unknown locale.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/branding/branding.h"
#include "core/branding/branding_testing.h"
#include "testing/fake_program.h"
#include "testing/testing.h"

namespace vk {
namespace {

namespace t = vk::testing;
using ::testing::ElementsAre;

constexpr const char* kWinConfig = R"({"app": {"name": "Demo", "locales": ["fr"]}})";

// An empty icon leaves Bundle unset, so that case covers a configuration without any bundle
// section.
App winApp(const std::string& icon) {
  App app;
  app.Name = "Demo";
  app.Author = "Acme Corp.";
  app.Copyright = "All rights reserved";
  app.Description = "A demo & more";
  app.Version = Version{"2", "", "7"};  // an empty part stays empty in the file version
  app.Locales = {"fr"};
  if (!icon.empty()) app.Bundle.emplace().Windows.emplace().Icon = icon;
  return app;
}

// The eight argument lists of one target, in the order they run.
std::vector<std::vector<std::string>> rceditRuns(const fs::path& target, const std::string& icon) {
  // Inside this function the name hides the namespace alias t.
  const std::string t = target.string();
  std::vector<std::vector<std::string>> runs = {
      {t, "--set-version-string", "CompanyName", "Acme Corp."},
      {t, "--set-version-string", "ProductName", "Demo"},
      {t, "--set-version-string", "FileDescription", "A demo & more"},
      {t, "--set-version-string", "LegalCopyright", "All rights reserved"},
      {t, "--set-version-string", "OriginalFilename", "Demo.exe"},
      {t, "--set-file-version", "2..7"},
      {t, "--set-product-version", "2..7"},
  };
  // Without an icon a target has seven runs, not eight.
  if (!icon.empty()) runs.push_back({t, "--set-icon", icon});
  return runs;
}

std::vector<std::vector<std::string>> recordedArgs(const t::FakeProgram& fake) {
  std::vector<std::vector<std::string>> out;
  for (const t::FakeCall& call : fake.Calls()) out.push_back(call.args);
  return out;
}

// project_ has to be declared before rcedit_: members are initialised in that order, and the path
// of the fake comes from project_.sdk().
class BrandingWindowsTest : public ::testing::Test {
 protected:
  BrandingWindowsTest() : project_(kWinConfig, "sdk-win-x64"), rcedit_(project_.sdk() / "bin" / "rcedit.exe") {
    project_.WriteWindowsRuntime();
  }
  BrandingInputs inputs(const App& app) const { return t::Inputs(platform_, project_.root(), app); }

  const Platform platform_ = Platform::Of(Os::Windows);
  t::TestProject project_;
  t::FakeProgram rcedit_;
};

TEST_F(BrandingWindowsTest, BinBecomesTheRuntimeWithTheApplicationsNameAndResources) {
  // Both files have to be gone afterwards, since Windows branding removes the bin directory before
  // copying the runtime into it.
  t::WriteFile(project_.bin() / "resources" / "app.bin", "from an earlier build");
  t::WriteFile(project_.bin() / ".cache" / ".vorkantel-brand-win-x64", "old fingerprint");

  ASSERT_TRUE(copyAndBrandChromiumBinary(platform_, project_.bin(), inputs(winApp("assets/app.ico"))));

  EXPECT_THAT(t::ListFolder(project_.bin()), ElementsAre("Demo.exe", "chrome.dll", "locales", "resources.pak"));
  EXPECT_EQ(t::ReadFile(project_.bin() / "Demo.exe"), "stand-in chromium.exe");
  // fr with its gender variant, and en-US, which the allowlist always holds.
  EXPECT_THAT(t::ListFolder(project_.bin() / "locales"), ElementsAre("en-US.pak", "fr.pak", "fr_FEMININE.pak"));

  const std::string icon = (project_.root() / "assets" / "app.ico").string();
  // The executable is patched completely before chrome.dll, which makes sixteen runs in a fixed
  // order.
  auto want = rceditRuns(project_.bin() / "Demo.exe", icon);
  auto dll = rceditRuns(project_.bin() / "chrome.dll", icon);
  want.insert(want.end(), dll.begin(), dll.end());
  EXPECT_EQ(recordedArgs(rcedit_), want);
}

// Calls patchResource directly. Demo.exe is not created, because the fake only records the path it
// is given.
TEST_F(BrandingWindowsTest, IconPathForms) {
  struct Case {
    std::string configured;
    std::string want;  // the --set-icon argument; empty: no icon run
  };
  // A relative icon is joined to the project folder and cleaned, so "./assets/../icons/app.ico"
  // ends as icons/app.ico below the root. A blank one counts as not configured.
  const Case cases[] = {
      {"assets/app.ico", (project_.root() / "assets" / "app.ico").string()},
      {"./assets/../icons/app.ico", (project_.root() / "icons" / "app.ico").string()},
      {"/opt/icons/app.ico", "/opt/icons/app.ico"},  // absolute stays absolute
      {"", ""},
      {"  ", ""},
  };
  for (const Case& c : cases) {
    // A new fake at the same path for each case, so that the recorded calls belong to this case
    // alone.
    t::FakeProgram rcedit(project_.sdk() / "bin" / "rcedit.exe");
    ASSERT_TRUE(patchResource(project_.bin() / "Demo.exe", inputs(winApp(c.configured)))) << c.configured;
    EXPECT_EQ(recordedArgs(rcedit), rceditRuns(project_.bin() / "Demo.exe", c.want)) << c.configured;
  }
}

TEST_F(BrandingWindowsTest, FirstFailingRunEndsTheBranding) {
  // Only the file version run fails. The product version, the icon and the whole of chrome.dll
  // must then not run, which leaves 5 + 1 = 6 calls.
  rcedit_.AddRule(t::FakeRule().WhenArg("--set-file-version").Stderr("Unable to load file\n").Exit(2));
  auto r = copyAndBrandChromiumBinary(platform_, project_.bin(), inputs(winApp("assets/app.ico")));
  ASSERT_FALSE(r);
  // The program's output goes into the message unchanged, with its final newline.
  EXPECT_EQ(r.error().Message(), "rcedit failed: exit status 2, output: Unable to load file\n");
  EXPECT_EQ(rcedit_.Calls().size(), 6u) << "five version strings, then the failing file version";
}

TEST_F(BrandingWindowsTest, MissingRceditOrLocale) {
  // With no program to start there is no output either, so the message ends right after "output:
  // ".
  fs::remove(rcedit_.path());
  auto r = brandChromiumBinaryWindows(project_.bin(), inputs(winApp("")));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "rcedit failed: cannot start " + rcedit_.path().string() +
                                     ": no such file or directory, output: ");

  App app = winApp("");
  // rcedit is still missing, but locales are pruned before the first patch, so the locale error
  // comes first. It names the bin directory because pruning works on the copy.
  app.Locales = {"xx"};
  r = brandChromiumBinaryWindows(project_.bin(), inputs(app));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "requested locale xx not found in runtime (missing " +
                                     (project_.bin() / "locales" / "xx.pak").string() + ")");
}

}  // namespace
}  // namespace vk
