/*
 * Tests the parts of the Windows installer that work without running vpk: the folder name check,
 * the argument list with its secrets, and the final name and place of the setup file. The signing
 * command comes from a made-up environment and files live in temporary folders. Within a test the
 * same app is changed step by step, so later checks build on the settings left by earlier ones.
 */
#include "core/installer/win_installer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/testing.h"

namespace vk {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::ErrorText;
using testing::ListFolder;
using testing::TempDir;
using testing::WriteFile;

// Adds the key and the file name that the folder name errors share, so the cases spell out only
// the part that differs.
std::string folderMessage(const std::string& rest) {
  return "'bundle.Windows.installer.exe.installationFolderName' " + rest + " in vorkantel.conf.json";
}

// Accepted names sit close to refused ones: "nullable.txt" and "console" only begin like a device
// name, and "COM0" is not on the reserved list. "Aux.tar.gz" shows that the part before the first
// dot counts, in any case.
TEST(ValidateInstallationFolderNameTest, ChecksInOrder) {
  const std::string forbidden = "which is not allowed in a Windows folder name (forbidden characters: \\/:*?\"<>|)";
  const std::pair<std::string, std::string> cases[] = {
      {"Acme Apps", "<ok>"},
      {"COM0", "<ok>"},
      {"console", "<ok>"},
      {"nullable.txt", "<ok>"},
      {"a|b:c", folderMessage("contains the character ':' " + forbidden)},  // the set's order, not the name's
      {"a\\b", folderMessage("contains the character '\\\\' " + forbidden)},
      {"a\"b", folderMessage("contains the character '\"' " + forbidden)},
      {"tab\there", folderMessage("contains a control character (0x09) which is not allowed in a Windows folder name")},
      {"x\x1f", folderMessage("contains a control character (0x1F) which is not allowed in a Windows folder name")},
      {"name ", folderMessage("must not end with a dot or space")},
      {"name.", folderMessage("must not end with a dot or space")},
      {"con", folderMessage("value \"con\" is a reserved Windows device name and cannot be used as a folder name")},
      {"COM1", folderMessage("value \"COM1\" is a reserved Windows device name and cannot be used as a folder name")},
      {"nul.txt", folderMessage("value \"nul.txt\" is a reserved Windows device name and cannot be used as a folder name")},
      {"lpt9.log", folderMessage("value \"lpt9.log\" is a reserved Windows device name and cannot be used as a folder name")},
      {"Aux.tar.gz", folderMessage("value \"Aux.tar.gz\" is a reserved Windows device name and cannot be used as a folder name")},
  };
  // ErrorText gives "<ok>" for a success, so accepted and refused names share one comparison.
  for (const auto& [name, want] : cases) EXPECT_EQ(ErrorText(validateInstallationFolderName(name)), want) << name;
}

// The smallest configuration the argument builder accepts: an Exe record with its fields unset.
// The empty third part of the version is expected to read as 0, giving "2.1.0".
App windowsApp() {
  App app;
  app.Name = "Acme App";
  app.Version = Version{"2", "1", ""};
  app.Bundle.emplace().Windows.emplace().Installer.emplace().Exe.emplace();
  return app;
}

// Returns a reference into app, so assigning to it changes the configuration; all the records on
// the way must be set.
Exe& exeOf(App& app) { return *app.Bundle->Windows->Installer->Exe; }

TEST(WindowsInstallerTest, PackageIdAndVpkArguments) {
  // Takes the app anew on each call, so a changed SignCommand is resolved again before the
  // arguments are built.
  const auto resolved = [](const App& app) {
    return ResolveSigningValues(
        app, testing::EnvOf({{"VK_TEST_SIGN", R"(signtool sign /f c.pfx /p "pw 1" "@@BINARY_PATH@@")"}}));
  };
  TempDir project;
  App app = windowsApp();
  EXPECT_EQ(WinPackageId(app), "AcmeApp");

  Result<VpkCall> call = windowsInstallerVpkCall("/r", "/b", project.path(), app, resolved(app));
  ASSERT_TRUE(call) << call.error().Message();
  // With no optional fields set, only --delta with its default and the derived --packId follow the
  // fixed arguments.
  EXPECT_THAT(call->Args, ElementsAre("pack", "-o", "/r", "-p", "/b", "--mainExe", "Acme App.exe", "-v", "2.1.0",
                                      "--exclude", ".*\\.(pdb|lib|exp)", "--noPortable", "--verbose", "--delta",
                                      "BestSpeed", "--packId", "AcmeApp"));
  EXPECT_THAT(call->Secrets, IsEmpty());

  // Everything set: relative files made absolute, the sign parameters without the placeholder.
  WriteFile(project / "assets/setup.ico", "ico");
  // Both files must exist, as the builder stats them; their content doesn't matter.
  WriteFile(project / "assets/splash.gif", "gif");
  app.Author = "Acme";
  app.Bundle->Windows->SignCommand = "${VK_TEST_SIGN}";
  // Replaces the whole record. Name can stay empty because it is used only for the final file
  // name, not for vpk's arguments.
  exeOf(app) = Exe{.PackageId = "acme.app", .InstallationFolderName = "Acme", .Name = "", .DisplayName = "Acme App",
                   .Icon = "assets/setup.ico", .InstallationGif = "assets/splash.gif", .Shortcuts = "Desktop,StartMenu",
                   .DeltaStrategy = "BestSize"};
  call = windowsInstallerVpkCall("/r", "/b", project.path(), app, resolved(app));
  ASSERT_TRUE(call) << call.error().Message();
  const std::string p = project.path().string();
  // The comparison is by position, so moving an option in the builder fails this test even if vpk
  // would accept the new order. The sign parameters keep the blank that stood before the quoted
  // placeholder.
  EXPECT_THAT(call->Args,
              ElementsAre("pack", "-o", "/r", "-p", "/b", "--mainExe", "Acme App.exe", "-v", "2.1.0", "--exclude",
                          ".*\\.(pdb|lib|exp)", "--noPortable", "--verbose", "--packAuthors", "Acme", "--delta",
                          "BestSize", "--packTitle", "Acme App", "--shortcuts", "Desktop,StartMenu", "-s",
                          p + "/assets/splash.gif", "--packId", "acme.app", "--installationFolderName", "Acme",
                          "--signParams", R"(signtool sign /f c.pfx /p "pw 1" )", "-i", p + "/assets/setup.ico"));
  // The password is expected without its quotes, and the certificate's file name isn't counted as
  // a secret.
  EXPECT_THAT(call->Secrets, ElementsAre("pw 1"));

  // A sign command without the placeholder is not passed on.
  app.Bundle->Windows->SignCommand = "signtool sign /p pw";
  // Only --signParams is dropped; the call itself still succeeds, which the dereference of the
  // result relies on.
  EXPECT_THAT(windowsInstallerVpkCall("/r", "/b", project.path(), app, resolved(app))->Args,
              ::testing::Not(::testing::Contains("--signParams")));

  // The folder name "Acme" is still valid, so the builder gets as far as the icon, and the error
  // names both the key and the absolute path.
  exeOf(app).Icon = "assets/missing.ico";
  EXPECT_EQ(ErrorText(windowsInstallerVpkCall("/r", "/b", project.path(), app, resolved(app))),
            "'bundle.Windows.installer.exe.icon' in vorkantel.conf.json: stat " + p +
                "/assets/missing.ico: no such file or directory");
  // The icon is still missing, but the folder name is checked before it, so the folder name's
  // error is the one returned.
  exeOf(app).InstallationFolderName = "a:b";
  EXPECT_THAT(ErrorText(windowsInstallerVpkCall("/r", "/b", project.path(), app, resolved(app))),
              ::testing::StartsWith("'bundle.Windows.installer.exe.installationFolderName' contains the character ':'"));
}

TEST(WindowsInstallerTest, SetupExecutableNamesAndPlace) {
  App app = windowsApp();
  struct Case {
    std::string name, want;
  };
  // The cases cover an ending that is cut and added again, a name without one, an ending in
  // capitals that isn't recognized, and an empty name, which gives the app's name and version.
  const Case cases[] = {{"Setup.exe", "Setup.exe"}, {"Setup", "Setup.exe"}, {"Setup.EXE", "Setup.EXE.exe"},
                        {"", "Acme App-2.1.0.exe"}};
  for (const Case& c : cases) {
    TempDir dir;
    WriteFile(dir / "releases/AcmeApp-win-Setup.exe", "MZ");
    // "pack" doesn't exist yet, so this also shows that the destination is created.
    ASSERT_EQ(ErrorText(renameAndMoveWinInstaller(c.name, dir / "releases", dir / "pack", "AcmeApp", app)), "<ok>");
    EXPECT_THAT(ListFolder(dir / "pack"), ElementsAre(c.want)) << c.name;
    // An empty releases folder shows that the file was moved, not copied.
    EXPECT_THAT(ListFolder(dir / "releases"), IsEmpty()) << c.name;
  }
  // Without a separate destination the file stays in the releases folder.
  TempDir dir;
  WriteFile(dir / "r/AcmeApp-win-Setup.exe", "MZ");
  ASSERT_TRUE(renameAndMoveWinInstaller("Setup", dir / "r", "", "AcmeApp", app));
  // The source file is gone after this rename, which is what makes the next call fail.
  EXPECT_THAT(ListFolder(dir / "r"), ElementsAre("Setup.exe"));
  // vpk wrote no setup executable: an error, not a quiet success.
  EXPECT_EQ(ErrorText(renameAndMoveWinInstaller("Setup", dir / "r", dir / "p", "AcmeApp", app)),
            "stat " + (dir / "r/AcmeApp-win-Setup.exe").string() + ": no such file or directory");
}

}  // namespace
}  // namespace vk
