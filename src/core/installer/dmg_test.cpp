/*
 * Checks the command lines built for create-dmg and vpk without running either tool. Tests start
 * from the same minimal app, vary its disk-image or author settings and compare the resulting
 * arguments in exact order. Defaults, absolute paths and partly filled window records get most of
 * the attention.
 */
#include "core/installer/dmg.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/host_testing.h"
#include "testing/testing.h"

namespace vk {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Every level down to the Dmg record is created, because the argument builders and dmgOf
// dereference it unchecked. The disk-image settings themselves stay at their defaults.
App macApp() {
  App app;
  app.Name = "Acme";
  app.Version = Version{"1", "2", "3"};
  MacOS& mac = app.Bundle.emplace().MacOS.emplace();
  mac.BundleID = "dev.acme";
  mac.Installer.emplace().Dmg.emplace();
  return app;
}

Dmg& dmgOf(App& app) { return *app.Bundle->MacOS->Installer->Dmg; }

TEST(CommandArgsDmgTest, WindowRecordAbsentEmptyOrPartial) {
  App app = macApp();
  struct Case {
    std::string name;
    std::optional<Window> window;
    std::vector<std::string> want;
  };
  const std::vector<std::string> tail = {"/out/Acme-1.2.3-arm64.dmg", "/src"};
  // Wraps the options under test in the parts common to all cases: the volume name in front, the
  // image and source paths at the end.
  auto with = [&](std::vector<std::string> head) {
    head.insert(head.begin(), {"--volname", "Acme"});
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  };
  Window iconOnly;
  iconOnly.Icon = Icon{.Position = {.X = 10, .Y = 20}, .Size = 0};
  Window full;
  full.SkipPrettifying = true;
  // Negative coordinates must reach the command line with their sign.
  full.Position = Position{.X = -100, .Y = -5};
  // An absolute path here shows that the background is still placed under the project, as
  // "/p/abs/bg.png".
  full.BackgroundImage = "/abs/bg.png";
  full.Size = Size{.Width = 640, .Height = 480};
  full.Icon = Icon{.Position = {.X = 1, .Y = 2}, .Size = 128};
  full.AppDropLink = Position{.X = 500, .Y = 200};
  full.TextSize = 12;
  const Case cases[] = {
      {"no window", std::nullopt, with({})},
      {"empty window", Window{}, with({"--text-size", "14"})},
      {"icon without size", iconOnly, with({"--icon", "Acme.app", "10", "20", "--icon-size", "0", "--text-size", "14"})},
      {"everything", full,
       with({"--background", "/p/abs/bg.png", "--window-pos", "-100", "-5", "--window-size", "640", "480", "--icon",
             "Acme.app", "1", "2", "--icon-size", "128", "--app-drop-link", "500", "200", "--text-size", "12",
             "--skip-jenkins"})},
  };
  for (const Case& c : cases) {
    // The whole window record is replaced, so no setting leaks from one case into the next.
    dmgOf(app).Window = c.window;
    EXPECT_THAT(commandArgsDmg("/src", "/out", "arm64", "/p", app), ElementsAreArray(c.want)) << c.name;
  }
}

TEST(CommandArgsDmgTest, VolumeLicenceAndImageName) {
  App app = macApp();
  Dmg& dmg = dmgOf(app);
  dmg.VolumeName = "Acme Installer";
  dmg.VolumeIcon = "/abs/vol.icns";  // joined onto the project even when absolute
  dmg.Eula = "/abs/eula.txt";        // made absolute: stays
  dmg.Name = "Acme";                 // used as written, no ".dmg" added
  // There is no window record, so not even the default text size may appear.
  EXPECT_THAT(commandArgsDmg("/src", "/out", "amd64", "/p", app),
              ElementsAre("--volname", "Acme Installer", "--volicon", "/p/abs/vol.icns", "--eula", "/abs/eula.txt",
                          "/out/Acme", "/src"));
  dmg.Eula = "docs/eula.txt";
  // Index 5 is the licence path: the volume name and icon options take 0 to 3, and "--eula" is at
  // 4.
  EXPECT_EQ(commandArgsDmg("/src", "/out", "amd64", "/p", app)[5], "/p/docs/eula.txt");
}

TEST(MacUpdatePackagesTest, VpkArguments) {
  App app = macApp();
  // The Dmg record exists but its delta strategy is empty, which must still give "BestSpeed".
  EXPECT_THAT(macUpdatePackagesVpkArgs("/r", "/b", app),
              ElementsAre("pack", "-o", "/r", "--packDir", "/b/Acme.app", "--packVersion", "1.2.3", "--mainExe", "Acme",
                          "--packTitle", "Acme", "--packId", "dev.acme", "--bundleId", "dev.acme", "--noInst",
                          "--verbose", "--delta", "BestSpeed"));
  app.Author = "Acme Ltd";
  dmgOf(app).DeltaStrategy = "BestSize";
  const std::vector<std::string> args = macUpdatePackagesVpkArgs("/r", "/b", app);
  // The author is appended after the delta option, so the last four arguments cover both changes.
  EXPECT_THAT(std::vector<std::string>(args.end() - 4, args.end()),
              ElementsAre("--delta", "BestSize", "--packAuthors", "Acme Ltd"));
}

}  // namespace
}  // namespace vk
