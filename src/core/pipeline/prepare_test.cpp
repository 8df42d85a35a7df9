/*
 * Pins down the exact vpk arguments and secrets for both platforms without running vpk. Each test
 * fills an App, resolves its signing values through a given environment lookup and compares the
 * resulting call, then changes the App and builds a second call for the remaining branches.
 */
#include "core/pipeline/prepare.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/testing.h"

namespace vk {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(PrepareTest, WindowsBinariesVpkCall) {
  App app;
  app.Name = "My App";
  app.Bundle.emplace().Windows.emplace().SignCommand = "signtool sign /p \"pw\" /f c.pfx @@BINARY_PATH@@";
  VpkCall call = windowsBinariesVpkCall("/b", app, ResolveSigningValues(app, testing::EnvOf({})));
  // The package id loses the blank of "My App" while the executable keeps it. With no version set,
  // "SNAPSHOT" is used. Only the placeholder is cut from the sign command, so the blank before it
  // remains at the end.
  EXPECT_THAT(call.Args, ElementsAre("pack", "--packId", "MyApp", "--packDir", "/b", "--mainExe", "My App.exe", "-v",
                                     "SNAPSHOT", "--skipInstaller", "--verbose", "--signParams",
                                     "signtool sign /p \"pw\" /f c.pfx "));
  // The secret is the bare password, without the quotes it has in the command.
  EXPECT_THAT(call.Secrets, ElementsAre("pw"));

  app.Author = "Acme";
  app.Bundle->Windows->SignCommand = "signtool sign /p pw";  // no placeholder: nothing passed on
  call = windowsBinariesVpkCall("/b", app, ResolveSigningValues(app, testing::EnvOf({})));
  // "--packAuthors" directly after "--verbose" shows that no "--signParams" was put between them.
  EXPECT_THAT(std::vector<std::string>(call.Args.end() - 3, call.Args.end()),
              ElementsAre("--verbose", "--packAuthors", "Acme"));
  EXPECT_THAT(call.Secrets, IsEmpty());
}

TEST(PrepareTest, MacBundleVpkCall) {
  const EnvLookup env = testing::EnvOf({{"VK_TEST_NOTARY_PASSWORD", "app-specific"}});
  App app;
  app.Name = "Acme";
  app.Version = Version{"1", "0", "2"};
  // Refers into app, so the entitlements set through it further down reach the second call.
  MacOS& mac = app.Bundle.emplace().MacOS.emplace();
  mac.BundleID = "dev.acme";
  mac.CodesignIdentity = "Developer ID Application: Acme (T1)";
  // Names a variable, which ResolveSigningValues looks up in env; the call below holds
  // "app-specific" instead.
  mac.Password = "${VK_TEST_NOTARY_PASSWORD}";
  VpkCall call = macBundleVpkCall("/b", "/p", app, ResolveSigningValues(app, env));
  // Empty values stay as empty words; an empty entitlements path is the project folder.
  EXPECT_THAT(call.Args, ElementsAre("pack", "--packDir", "/b/Acme.app", "--packVersion", "1.0.2", "--mainExe", "Acme",
                                     "--packTitle", "Acme", "--packId", "dev.acme", "--bundleId", "dev.acme",
                                     "--signAppIdentity", "Developer ID Application: Acme (T1)", "--signEntitlements",
                                     "/p", "--signDisableDeep", "--notaryTeamId", "", "--notaryAppleId", "",
                                     "--notaryPassword", "app-specific", "--skipInstaller", "--verbose"));
  // The identity's name is masked on its own as well.
  EXPECT_THAT(call.Secrets, ElementsAre("Developer ID Application: Acme (T1)", "Acme (T1)", "", "", "app-specific"));

  app.Author = "Acme Ltd";
  mac.CodesignEntitlements = "build/entitlements.plist";
  call = macBundleVpkCall("/b", "/p", app, ResolveSigningValues(app, env));
  // Index 16 is the word after "--signEntitlements": "pack" is 0, and seven pairs fill 1 to 14.
  // The relative path is now joined to "/p".
  EXPECT_EQ(call.Args[16], "/p/build/entitlements.plist");
  EXPECT_THAT(std::vector<std::string>(call.Args.end() - 2, call.Args.end()), ElementsAre("--packAuthors", "Acme Ltd"));
}

}  // namespace
}  // namespace vk
