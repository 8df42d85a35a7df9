// Signing in production builds on emulated Windows and macOS hosts: the sign list and its order
// read back from the recording cmd, powershell and codesign, the skipped line, failures, and no
// secret in anything the tool prints.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "e2e/support/emulated_host_e2e.h"
#include "testing/fake_program.h"
#include "testing/testing.h"

namespace vk::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// The length is given because the bytes contain NULs: built from the bare literal, the string
// would end after the fifth byte.
const std::string kMachO = std::string("\xCF\xFA\xED\xFE\x07\x00\x00\x01", 8);

// The arguments of the calls to one fake, in order.
std::vector<std::vector<std::string>> argsOf(const std::vector<FakeCall>& calls, const std::string& program) {
  std::vector<std::vector<std::string>> out;
  for (const FakeCall& call : calls) {
    // Only calls to this program are kept, so the order between different programs is lost here; a
    // test that needs it reads the full call list instead.
    if (call.program == program) out.push_back(call.args);
  }
  return out;
}

// ----- Windows

const char* kWindowsConfig = R"({
  "app": {
    "name": "E2e's $App",
    "version": { "major": "2", "minor": "1" },
    "bundle": {
      "Windows": {
        "icon": "assets/app.ico",
        "signCommand": "${VK_E2E_SIGN_COMMAND}",
        "extras": [
          { "from": "extras/tools", "to": "tools", "sign": true },
          { "from": "extras/README.txt", "to": "README.txt", "sign": true },
          { "from": "extras/Tool.EXE", "to": "Tool.EXE" }
        ]
      }
    }
  }
}
)";

// The space forces quotes around the value in the command. The tests search for its first word
// only, so a password masked in part is noticed too.
constexpr const char* kPassword = "S3cr3t pw";
// The tool puts the file to sign in place of @@BINARY_PATH@@. signedPaths() repeats the text
// before that marker word for word, so the two have to change together.
const std::string kSignCommand = "signtool sign /f cert.pfx /p \"S3cr3t pw\" /fd sha256 \"@@BINARY_PATH@@\"";

// Runs whole builds as on a Windows host, with cmd and powershell replaced by fakes whose calls
// onPath_ returns as one sequence. The project reads its sign command from an environment
// variable, so each build can bring its own without a new configuration.
class WindowsSigningE2E : public EmulatedHostE2E {
 protected:
  void SetUp() override {
    install("windows", kWindowsConfig);
    // Made only now, after install(), which is why the member is an optional. It is not one of the
    // programs in onPath_, so its calls do not disturb the counts taken there.
    rcedit_.emplace(sdk_ / "bin/rcedit.exe");
    // All three add-ons look alike on disk; what sets signed.node apart is that no "NotSigned"
    // rule names it, so it gets the "Valid" answer at once and is not signed again.
    for (const char* name : {"build/Release/greeter.node", "prebuilds/win32-x64/napi/helper.dll", "signed.node"})
      WriteFile(project_ / "node_modules/greeter" / name, "MZ");
    WriteFile(project_ / "extras/tools/helper.exe", "MZ");
    // Lies in a tree marked for signing but is no binary, so it must stay out of the signed paths;
    // README.txt, marked as a single file, is signed whatever its type.
    WriteFile(project_ / "extras/tools/notes.md", "notes");
    WriteFile(project_ / "extras/Tool.EXE", "MZ");
    scriptPowerShell();
    // The sign program itself prints the password, so the tests cover masking of program output as
    // well as of the echoed command line.
    cmd_.AddRule(FakeRule().Stdout(std::string("Signing with password ") + kPassword + "\n"));
  }

  // PowerShell reads "Valid" for every file after signing; the add-ons of the packed module are
  // unsigned before, except the one signed by its publisher. `first` answers before all that.
  void scriptPowerShell(const std::optional<FakeRule>& first = std::nullopt) {
    // A new fake in the old one's place drops every earlier rule, used up or not. Path and record
    // file are passed on, so onPath_ still finds the calls.
    powershell_ = FakeProgram(powershell_.path(), powershell_.recordFile());
    if (first) powershell_.AddRule(*first);
    // Each rule answers once: the check before signing reads "NotSigned", and the check after it
    // falls through to "Valid" below. The closing quote in the pattern ties the match to the end
    // of the quoted path.
    for (const char* rel : {"build/Release/greeter.node", "prebuilds/win32-x64/napi/helper.dll"})
      powershell_.AddRule(FakeRule().WhenArgContains(nodeModule(rel) + "'").Times(1).Stdout("NotSigned\r\n"));
    // Matches every call, so it has to come last; a rule added after it would not be reached.
    powershell_.AddRule(FakeRule().Stdout("Valid\r\n"));
  }
  RunResult build(const std::string& signCommand, const std::vector<std::string>& extraArgs = {}) {
    std::vector<std::string> args{"build"};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    return run(args, {"VK_E2E_SIGN_COMMAND=" + signCommand});
  }
  std::string bin() const { return distBin().string() + "/"; }
  std::string nodeModule(const std::string& rel) const { return bin() + "resources/app/node_modules/greeter/" + rel; }
  // The path the sign command received from each cmd call.
  std::vector<std::string> signedPaths() const {
    // cmd receives the whole command inside one more pair of quotes. The prefix therefore starts
    // with the outer quote, and the text ends in two: the path's own and the outer one. Cutting
    // the prefix and those two characters from `"signtool ... sha256 "X""` leaves X. This works
    // for kSignCommand only; tests with other commands read the arguments directly.
    std::vector<std::string> paths;
    const std::string prefix = "\"signtool sign /f cert.pfx /p \"S3cr3t pw\" /fd sha256 \"";
    for (const auto& args : argsOf(onPath_.Calls(), "cmd")) {
      EXPECT_EQ(args.size(), 2u);
      EXPECT_EQ(args[0], "/c");
      EXPECT_TRUE(args[1].starts_with(prefix) && args[1].ends_with("\"\"")) << args[1];
      paths.push_back(args[1].substr(prefix.size(), args[1].size() - prefix.size() - 2));
    }
    return paths;
  }

  std::optional<FakeProgram> rcedit_;
  FakeProgramsOnPath onPath_;
  // Refers into onPath_, which must stay declared above it because members are initialized in that
  // order. Assigning to the reference replaces the fake inside onPath_, which is how tests give it
  // new rules.
  FakeProgram& cmd_ = onPath_.Install("cmd");
  FakeProgram& powershell_ = onPath_.Install("powershell");
};

TEST_F(WindowsSigningE2E, ProductionBuildSignsInnerCodeInOrderWithThePasswordHidden) {
  // Command lines and program output are shown only with --verbose, so this is the run where the
  // password could show up in the most places.
  RunResult r = build(kSignCommand, {"--verbose"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_THAT(r.out, HasSubstr("Signing application"));
  EXPECT_THAT(r.out + r.err, Not(HasSubstr("S3cr3t")));
  // Echoed command lines and the command's own output, masked.
  EXPECT_THAT(r.out, HasSubstr("signtool sign /f cert.pfx /p *** /fd sha256 \"" + bin() + "E2e's $App.exe\"\n"));
  EXPECT_THAT(r.out, HasSubstr("Signing with password ***\n"));
  EXPECT_THAT(r.out, HasSubstr("Signing required for " + nodeModule("build/Release/greeter.node") + ": " +
                               nodeModule("build/Release/greeter.node") + ": not signed\n"));

  // Top-level files in name order ("Tool.EXE" is not "exe"), then the unsigned add-ons deepest
  // first, then the extras marked for signing: a tree's binaries and a single file as it is.
  EXPECT_THAT(signedPaths(),
              ElementsAre(bin() + "E2e's $App.exe", bin() + "chrome.dll", bin() + "chrome_elf.dll",
                          bin() + "d3dcompiler_47.dll", bin() + "libEGL.dll", bin() + "libGLESv2.dll",
                          bin() + "vk_swiftshader.dll", bin() + "vulkan-1.dll",
                          nodeModule("prebuilds/win32-x64/napi/helper.dll"), nodeModule("build/Release/greeter.node"),
                          bin() + "tools/tools/helper.exe", bin() + "README.txt"));

  // Every signature is checked after signing; the add-ons were checked before as well.
  const auto calls = onPath_.Calls();
  // Stops the test here if there are too few calls, since the lines below index up to the fourth.
  ASSERT_GE(calls.size(), 4u);
  // The three add-ons are all checked before the first file is signed, the already signed one
  // included.
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(calls[i].program, "powershell") << i;
  EXPECT_EQ(calls[3].program, "cmd");
  // Twelve paths are signed, each with one cmd call and one powershell check, which makes 3 + 2 *
  // 12 = 27 calls.
  EXPECT_EQ(calls.size(), 3 + 2 * signedPaths().size());
  // Entries 0 to 2 are the checks before signing, so entry 3 is the first check after it, for the
  // application itself. The name's apostrophe is doubled because PowerShell ends a single-quoted
  // string at a lone one; the $ is literal there and stays as it is.
  EXPECT_THAT(argsOf(calls, "powershell")[3],
              ElementsAre("-NoProfile", "-NonInteractive", "-Command",
                          "(Get-AuthenticodeSignature -LiteralPath '" + bin() + "E2e''s $App.exe').Status.ToString()"));
  // Relative paths in the sign command, such as cert.pfx, are resolved from the project directory.
  // The canonical form is compared because a temporary directory may be reached through a symbolic
  // link.
  for (const FakeCall& call : calls) EXPECT_EQ(call.cwd, fs::canonical(project_.path()).string());

  // The quiet run prints the spinner lines only, and still no password.
  r = build(kSignCommand);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_THAT(r.out, Not(HasSubstr("S3cr3t")));
  EXPECT_THAT(r.out, Not(HasSubstr("Signing with password")));
}

TEST_F(WindowsSigningE2E, PasswordsAcrossLinesOrJoinedToTheirSwitchAreHidden) {
  // The two differ because the switch and the quotes belong to the command line, while the program
  // prints the bare value.
  struct Case {
    std::string password;  // as the sign command carries it
    std::string printed;   // what the sign program prints of it
  };
  const Case cases[] = {
      {"/p \"first-L1ne\nsecond-L1ne\"", "first-L1ne\nsecond-L1ne"},
      {"/p \"trailing-L1ne\r\n\"", "trailing-L1ne\r\n"},
      {"/p:J0ined-pw", "J0ined-pw"},
      {"-p=J0ined-pw", "J0ined-pw"},
      {"--password=\"J0ined pw\"", "J0ined pw"},
      {"-pass:J0ined-pw", "J0ined-pw"},
  };
  for (const Case& c : cases) {
    const std::string command = "signtool sign /f cert.pfx " + c.password + " \"@@BINARY_PATH@@\"";
    // Without a fresh fake, the unconditional rule of SetUp() or of the previous case would answer
    // first and print the wrong password.
    cmd_ = FakeProgram(cmd_.path(), cmd_.recordFile());
    // The value goes to both streams, so masking only one of them would fail the test.
    cmd_.AddRule(FakeRule().Stdout("Signing with password " + c.printed + " now\n").Stderr(c.printed + "\n"));
    // Calls of earlier cases stay recorded; the count taken before the build shows that this case
    // ran the program itself.
    const size_t before = argsOf(onPath_.Calls(), "cmd").size();
    RunResult r = build(command, {"--verbose"});
    ASSERT_EQ(r.exitCode, 0) << c.password << "\n" << r.out << r.err;
    // The program got the password; nothing the tool printed shows any line of it.
    const auto calls = argsOf(onPath_.Calls(), "cmd");
    ASSERT_GT(calls.size(), before);
    // Masking must touch only what is printed: the program has to receive the password unchanged,
    // line breaks included.
    EXPECT_THAT(calls.back().back(), HasSubstr(c.password));
    // Each password contains one of these fragments, and in the two-line one both lines contain
    // "L1ne". Hiding just one of its lines would therefore still fail.
    for (const char* part : {"L1ne", "J0ined"}) EXPECT_THAT(r.out + r.err, Not(HasSubstr(part))) << c.password;
    // These two show that the command and its output were printed at all; otherwise the missing
    // password would prove nothing.
    EXPECT_THAT(r.out, HasSubstr("signtool sign /f cert.pfx "));
    EXPECT_THAT(r.out, HasSubstr("Signing with password ***"));
  }
}

TEST_F(WindowsSigningE2E, FailuresStopTheBuildWithTheirMessage) {
  // A signature that does not check out after signing: nothing after it is signed.
  scriptPowerShell(FakeRule().WhenArgContains("/chrome.dll'").Stdout("HashMismatch\r\n"));
  RunResult r = build(kSignCommand);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_THAT(r.out, HasSubstr("Failed to sign application: " + bin() +
                               "chrome.dll: signature is corrupt or the file was modified after signing"));
  // chrome.dll is in the list because its signature is checked only after it was signed. The
  // application before it passed, and chrome_elf.dll, next in order, is not reached.
  EXPECT_THAT(signedPaths(), ElementsAre(bin() + "E2e's $App.exe", bin() + "chrome.dll"));
  EXPECT_THAT(r.out + r.err, Not(HasSubstr("S3cr3t")));

  // A sign command that fails shows the runner's error; its output (with the password) stays hidden.
  cmd_ = FakeProgram(cmd_.path(), cmd_.recordFile());
  // The first file's signing already fails, so the "HashMismatch" rule still scripted for
  // chrome.dll plays no part from here on.
  cmd_.AddRule(FakeRule().Stdout(std::string("Bad password ") + kPassword + "\n").Exit(1));
  for (bool verbose : {false, true}) {
    r = build(kSignCommand, verbose ? std::vector<std::string>{"--verbose"} : std::vector<std::string>{});
    EXPECT_EQ(r.exitCode, 1) << verbose;
    EXPECT_THAT(r.out, HasSubstr("Failed to sign application: exit status 1")) << verbose;
    EXPECT_THAT(r.out + r.err, Not(HasSubstr("S3cr3t"))) << verbose;
  }
}

TEST_F(WindowsSigningE2E, NoUsableSignCommandSkipsSigning) {
  // The second command has no @@BINARY_PATH@@, so it cannot be told which file to sign. It does
  // carry a password, which the skipped line must not repeat.
  for (const std::string& command : {std::string(""), std::string("signtool sign /p \"S3cr3t pw\" /f cert.pfx")}) {
    RunResult r = build(command);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_THAT(r.out, HasSubstr(kSigningSkipped)) << command;
    EXPECT_THAT(r.out, Not(HasSubstr("S3cr3t"))) << command;
  }
  // One check after the loop covers both builds, as calls add up. Not even the signature checks of
  // the add-ons may run when signing is skipped.
  EXPECT_THAT(onPath_.Calls(), IsEmpty());
}

TEST_F(WindowsSigningE2E, DevNeverSigns) {
  // The sign command is the working one from the production test, so only the dev command can be
  // the reason that nothing is signed. The arguments after "--" go to the application, which exits
  // with the number given.
  RunResult r = run({"dev", "--", "--exit=0"}, {"VK_E2E_SIGN_COMMAND=" + kSignCommand});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_THAT(r.out, HasSubstr("e2e app runs"));
  EXPECT_THAT(r.out, Not(HasSubstr("Signing application")));
  EXPECT_THAT(onPath_.Calls(), IsEmpty());
}

// ----- macOS

const char* kMacConfig = R"({
  "app": {
    "name": "E2eApp",
    "version": { "major": "2", "minor": "1" },
    "bundle": {
      "macOS": {
        "bundleID": "dev.acme.e2e",
        "icon": "assets/app.icns",
        "codesignIdentity": "${VK_E2E_IDENTITY}",
        "codesignEntitlements": "entitlements.plist",
        "extras": [ { "from": "extras/plugins", "to": "PlugIns", "sign": true } ]
      }
    }
  }
}
)";

// The value in parentheses is the one that the scripted signature details repeat as
// TeamIdentifier.
const std::string kIdentity = "Developer ID Application: Acme Ltd (T1ABCDE)";

// Runs whole builds as on a macOS host. A single fake codesign plays three parts, told apart by
// argument: signing with --sign, the strict check with -vvv and the signature details with -dv.
class MacSigningE2E : public EmulatedHostE2E {
 protected:
  void SetUp() override {
    install("darwin", kMacConfig);
    WriteFile(project_ / "entitlements.plist", "<plist/>\n");
    WriteFile(project_ / "node_modules/greeter/build/Release/greeter.node", kMachO);
    // No "not signed" rule names this file, so both its check and its details pass and it keeps
    // its signature. That takes two calls before signing, where an unsigned add-on takes one.
    WriteFile(project_ / "node_modules/greeter/lib/libsigned.dylib", kMachO);
    WriteFile(project_ / "node_modules/greeter/prebuilt/Kit.framework/Versions/A/kit.dylib", kMachO);
    // Has an add-on's extension but only two bytes, too few for the header in kMachO. It must be
    // passed over: it is neither checked nor signed.
    WriteFile(project_ / "node_modules/greeter/tiny.node", "ab");
    // The executable has no extension and is still expected among the signed paths, and so is the
    // bundle around it, after it.
    WriteFile(project_ / "extras/plugins/Kit.bundle/Contents/MacOS/Kit", kMachO);
    WriteFile(project_ / "extras/plugins/libplug.dylib", kMachO);
    WriteFile(project_ / "extras/plugins/readme.txt", "read me");
    // The add-ons are unsigned until signed, except the one signed by its publisher.
    for (const char* rel : {"build/Release/greeter.node", "prebuilt/Kit.framework/Versions/A/kit.dylib",
                                   "prebuilt/Kit.framework"})
      codesign_.AddRule(FakeRule().WhenArg("-vvv").WhenArg(nodeModule(rel)).Times(1).Stderr(nodeModule(rel) + std::string(": code object is not signed at all\n")).Exit(1));
    // The details name the signing certificate first and its issuer after it. Signing calls match
    // none of these rules and simply succeed.
    codesign_.AddRule(FakeRule().WhenArg("-dv").Stderr("Executable=x\nIdentifier=dev.acme.e2e\nAuthority=" + kIdentity +
                                                      "\nAuthority=Developer ID Certification Authority\nTeamIdentifier=T1ABCDE\n"));
    // Comes after the one-time rules above, so an add-on fails its first check and passes the one
    // after signing.
    codesign_.AddRule(FakeRule().WhenArg("-vvv").Stderr("valid on disk\nsatisfies its Designated Requirement\n"));
  }

  RunResult build(const std::string& identity, const std::vector<std::string>& extraArgs = {}) {
    std::vector<std::string> args{"build"};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    return run(args, {"VK_E2E_IDENTITY=" + identity});
  }
  std::string app() const { return distBin().string() + "/E2eApp.app"; }
  std::string nodeModule(const std::string& rel) const {
    return app() + "/Contents/Resources/app/node_modules/greeter/" + rel;
  }
  // The last argument of every signing call.
  std::vector<std::string> signedPaths() const {
    std::vector<std::string> paths;
    for (const auto& args : argsOf(onPath_.Calls(), "codesign")) {
      // A signing call has ten arguments, with --sign at index 7, the identity at 8 and the path
      // at 9; the checks have four and three. A signing call of another shape would be left out
      // here and upset the expected list.
      if (args.size() == 10 && args[7] == "--sign") paths.push_back(args.back());
    }
    return paths;
  }

  FakeProgramsOnPath onPath_;
  FakeProgram& codesign_ = onPath_.Install("codesign");
};

TEST_F(MacSigningE2E, ProductionBuildSignsInsideOutWithTheBundleLast) {
  RunResult r = build(kIdentity, {"--verbose"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_THAT(r.out + r.err, Not(HasSubstr("Acme Ltd")));
  // The identity is masked as a whole even though it contains spaces and parentheses; the path
  // after it stays readable.
  EXPECT_THAT(r.out, HasSubstr("--verbose --sign *** " + app() + "\n"));

  const std::string f = app() + "/Contents/Frameworks/Chromium Framework.framework/Versions/Current";
  const std::string plugIns = app() + "/Contents/PlugIns/plugins";
  // A bundle's signature covers what is inside it, so signing a nested file later would break the
  // outer signature. Hence kit.dylib comes before Kit.framework, the helpers before the Chromium
  // framework, and the application last of the 17 paths. With three calls each and five checks
  // beforehand, codesign runs 5 + 3 * 17 = 56 times.
  EXPECT_THAT(signedPaths(),
              ElementsAre(f + "/Libraries/libEGL.dylib", f + "/Libraries/libGLESv2.dylib",
                          f + "/Libraries/libvk_swiftshader.dylib", f + "/Helpers/E2eApp Helper (Alerts).app",
                          f + "/Helpers/E2eApp Helper (GPU).app", f + "/Helpers/E2eApp Helper (Plugin).app",
                          f + "/Helpers/E2eApp Helper (Renderer).app", f + "/Helpers/E2eApp Helper.app",
                          f + "/Helpers/chrome_crashpad_handler", f,
                          nodeModule("prebuilt/Kit.framework/Versions/A/kit.dylib"),
                          nodeModule("build/Release/greeter.node"), nodeModule("prebuilt/Kit.framework"),
                          plugIns + "/Kit.bundle/Contents/MacOS/Kit", plugIns + "/libplug.dylib",
                          plugIns + "/Kit.bundle", app()));

  // Each signing run: codesign with the fixed options, then the strict check and the details.
  const auto args = argsOf(onPath_.Calls(), "codesign");
  // The application is signed last, so the final three calls are its signing, its check and its
  // details.
  const auto last = std::vector<std::vector<std::string>>(args.end() - 3, args.end());
  EXPECT_THAT(last, ElementsAre(ElementsAre("--force", "--options", "runtime", "--timestamp", "--entitlements",
                                            "entitlements.plist", "--verbose", "--sign", kIdentity, app()),
                                ElementsAre("-vvv", "--deep", "--strict", app()),
                                ElementsAre("-dv", "--verbose=4", app())));
  // The add-on checks before signing (two for the signed one), three calls per signed path.
  EXPECT_EQ(args.size(), 5 + 3 * signedPaths().size());
}

TEST_F(MacSigningE2E, FailuresAndMissingValues) {
  // An Apple Development signature is not good enough for release; the signing stops there.
  codesign_ = FakeProgram(codesign_.path(), codesign_.recordFile());
  // The narrower rule has to precede the general -dv rule, which would otherwise answer for
  // libGLESv2 too. The strict check succeeds, so the certificate type alone causes the failure.
  codesign_.AddRule(FakeRule().WhenArg("-dv").WhenArgContains("libGLESv2").Stderr(
      "Authority=Apple Development: Jane Roe (J1)\nTeamIdentifier=J1\n"));
  codesign_.AddRule(FakeRule().WhenArg("-dv").Stderr("Authority=" + kIdentity + "\nTeamIdentifier=T1ABCDE\n"));
  RunResult r = build(kIdentity);
  EXPECT_EQ(r.exitCode, 1);
  const std::string f = app() + "/Contents/Frameworks/Chromium Framework.framework/Versions/Current";
  EXPECT_THAT(r.out, HasSubstr("Failed to sign application: " + f +
                               "/Libraries/libGLESv2.dylib: not signed with a Developer ID Application certificate"));
  // The second library was signed before its details were read, so it is listed; nothing follows
  // it.
  EXPECT_THAT(signedPaths(), ElementsAre(f + "/Libraries/libEGL.dylib", f + "/Libraries/libGLESv2.dylib"));

  // codesign's own complaint naming the identity reaches the user masked.
  codesign_ = FakeProgram(codesign_.path(), codesign_.recordFile());
  // Here the program's error text becomes the tool's own failure message, so it has to be masked
  // even in a run without --verbose.
  codesign_.AddRule(FakeRule().WhenArg("--sign").Stderr(kIdentity + ": The timestamp service is not available.\n").Exit(1));
  r = build(kIdentity);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_THAT(r.out, HasSubstr("Failed to sign application: ***: The timestamp service is not available."));
  EXPECT_THAT(r.out + r.err, Not(HasSubstr("Acme Ltd")));

  // An identity given as an unset variable: no tool, the skipped line, nothing run.
  const size_t before = onPath_.Calls().size();
  // An entry without "=" removes the variable from the tool's environment instead of giving it a
  // value.
  r = run({"build"}, {"VK_E2E_IDENTITY"});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_THAT(r.out, HasSubstr(kSigningSkipped));
  // Compared with the earlier count because the failed builds above have already left calls in the
  // record.
  EXPECT_EQ(onPath_.Calls().size(), before);
}

class LinuxSigningE2E : public EmulatedHostE2E {
 protected:
  // The macOS configuration is used on purpose: it has signing settings, so a build that
  // overlooked the host would find an identity to sign with.
  void SetUp() override { install("linux", kMacConfig); }
};

TEST_F(LinuxSigningE2E, LinuxNeverSigns) {
  FakeProgramsOnPath onPath;
  // These fakes need no rules; they only have to be found and record a call if the tool makes one.
  for (const char* name : {"codesign", "cmd", "powershell"}) onPath.Install(name);
  RunResult r = run({"build"}, {"VK_E2E_IDENTITY=" + kIdentity, "VK_E2E_SIGN_COMMAND=" + kSignCommand});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_THAT(r.out, Not(HasSubstr("Signing application")));
  EXPECT_THAT(onPath.Calls(), IsEmpty());
}

}  // namespace
}  // namespace vk::testing
