/*
 * Checks the sign tools in two layers: the text functions by tables of input and expected message,
 * and the full sign and verify runs against fake programs placed on the path. The fakes answer by
 * rules matched on their arguments and record their calls, so a test can check which program ran,
 * in what order and with which exact arguments. ErrorText turns a success into "<ok>", which lets
 * one table hold both good and bad cases. The masking tests look at what reaches standard output
 * and at the error messages.
 */
#include "core/signing/sign_tool.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "testing/fake_program.h"
#include "testing/host_testing.h"
#include "testing/testing.h"

namespace vk {
namespace {

namespace fs = std::filesystem;

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using testing::CaptureStdout;
using testing::ErrorText;
using testing::FakeCall;
using testing::FakeProgramsOnPath;
using testing::FakeRule;
using testing::TempDir;

TEST(SubstituteBinaryPathTest, PutsThePathInOnePairOfQuotes) {
  struct Case {
    std::string tmpl, path, want;
  };
  // The first two rows give the same result with and without quotes in the template, so a
  // developer may write either. A quote on one side only is taken too. In the row with two
  // placeholders around one quote, that quote goes to the first match, which gives "a""a" and not
  // a lost or doubled piece.
  const Case cases[] = {
      {R"(signtool sign /f c.pfx "@@BINARY_PATH@@")", "C:/a b/App.exe", R"(signtool sign /f c.pfx "C:/a b/App.exe")"},
      {"signtool sign /f c.pfx @@BINARY_PATH@@", "C:/a b/App.exe", R"(signtool sign /f c.pfx "C:/a b/App.exe")"},
      {R"(sign "@@BINARY_PATH@@ x)", "a.dll", R"(sign "a.dll" x)"},
      {R"(sign @@BINARY_PATH@@" x)", "a.dll", R"(sign "a.dll" x)"},
      {R"(sign @@BINARY_PATH@@ --log @@BINARY_PATH@@.log)", "a.dll", R"(sign "a.dll" --log "a.dll".log)"},
      {R"(sign @@BINARY_PATH@@"@@BINARY_PATH@@)", "a", R"(sign "a""a")"},
      // Inserted literally: no expansion of "$", no escapes.
      {"sign @@BINARY_PATH@@", R"(C:\dir\$HOME\a.exe)", R"(sign "C:\dir\$HOME\a.exe")"},
      {"sign /p secret", "a.exe", "sign /p secret"},
      // The empty path removes the placeholder and its quotes: the parameters handed to Velopack.
      {R"(signtool sign /p "pw" /f c.pfx "@@BINARY_PATH@@")", "", R"(signtool sign /p "pw" /f c.pfx )"},
      {"signtool sign @@BINARY_PATH@@ /fd sha256", "", "signtool sign  /fd sha256"},
  };
  for (const Case& c : cases) EXPECT_EQ(SubstituteBinaryPath(c.tmpl, c.path), c.want) << c.tmpl << " | " << c.path;
  EXPECT_TRUE(CanSubstituteBinaryPath("a @@BINARY_PATH@@"));
  // One text lacks the final "@" and the other is in lower case: the placeholder must match
  // character for character.
  EXPECT_FALSE(CanSubstituteBinaryPath("a @@BINARY_PATH@ @@binary_path@@"));
}

TEST(AuthenticodeTest, StatusScriptDoublesEverySingleQuotePowerShellKnows) {
  // The path sits in a single-quoted PowerShell literal, where nothing is expanded and a quote is
  // written by doubling it. The expected texts are whole scripts, so a change in the quoting shows
  // at once.
  EXPECT_EQ(authenticodeStatusScript("C:/apps/a.exe"), "(Get-AuthenticodeSignature -LiteralPath 'C:/apps/a.exe').Status.ToString()");
  EXPECT_EQ(authenticodeStatusScript("C:/it's/a.exe"), "(Get-AuthenticodeSignature -LiteralPath 'C:/it''s/a.exe').Status.ToString()");
  // Two quotes double to four, and the enclosing pair makes the six in a row.
  EXPECT_EQ(authenticodeStatusScript("''"), "(Get-AuthenticodeSignature -LiteralPath '''''').Status.ToString()");
  // PowerShell also ends a single-quoted text at the typographic single quotes.
  EXPECT_EQ(authenticodeStatusScript("a\u2019); calc; (\u2018b"),
            "(Get-AuthenticodeSignature -LiteralPath 'a\u2019\u2019); calc; (\u2018\u2018b').Status.ToString()");
  // Inside single quotes "$", the double quote and the backtick have no meaning to PowerShell, so
  // they must pass unchanged; escaping them would name a different file.
  EXPECT_EQ(authenticodeStatusScript("$x \"y\" `z"), "(Get-AuthenticodeSignature -LiteralPath '$x \"y\" `z').Status.ToString()");
}

TEST(AuthenticodeTest, StatusTable) {
  // The rows with "\r\n" and spaces stand for what a program prints around the word, and they are
  // trimmed before the comparison. "valid" in lower case is an unknown status, and unknown ones
  // are shown in quotes with inner quotes escaped.
  const std::pair<std::string, std::string> cases[] = {
      {"Valid", "<ok>"},
      {"Valid\r\n", "<ok>"},
      {"  Valid ", "<ok>"},
      {"NotSigned", "not signed"},
      {"", "not signed"},
      {"\r\n", "not signed"},
      {"NotTrusted", "certificate is not trusted for release signing"},
      {"HashMismatch", "signature is corrupt or the file was modified after signing"},
      {"valid", R"(signature status is "valid")"},
      {"UnknownError", R"(signature status is "UnknownError")"},
      {"Incompatible \"x\"", R"(signature status is "Incompatible \"x\"")"},
  };
  for (const auto& [status, want] : cases) EXPECT_EQ(ErrorText(validateAuthenticodeStatus(status)), want) << status;
}

TEST(CodesignDetailsTest, TheFourTestsInOrder) {
  const std::string devId = "Authority=Developer ID Application: Acme Ltd (TEAM123456)\n";
  // Several rows combine a refusing mark with the accepting authority line, which fixes the order:
  // unsigned, ad-hoc, no team, and the authority last. The "Authority=***" row shows that masked
  // details would never pass, which is why the tool has to read them unmasked.
  const std::pair<std::string, std::string> cases[] = {
      {"Executable=/a\n" + devId + "TeamIdentifier=TEAM123456\n", "<ok>"},
      {"a.app: code object is not signed at all\n", "not signed"},
      {"code object is not signed\n" + devId, "not signed"},
      {"Signature=adhoc\n" + devId, "adhoc signature is not valid for notarization"},
      {"Signature=adhoc\nTeamIdentifier=not set\n", "adhoc signature is not valid for notarization"},
      {"TeamIdentifier=not set\n" + devId, "not signed with a Developer ID certificate (Team ID not set)"},
      {"Authority=Apple Development: Jane (X1)\nTeamIdentifier=X1\n", "not signed with a Developer ID Application certificate"},
      {"authority=developer id application: acme\n", "not signed with a Developer ID Application certificate"},
      {"Authority=***\n", "not signed with a Developer ID Application certificate"},
      {"", "not signed with a Developer ID Application certificate"},
  };
  for (const auto& [details, want] : cases) EXPECT_EQ(ErrorText(validateDeveloperIDCodesignDetails(details)), want) << details;
}

// Sets just the three fields that the macOS checks look at. The identity may be a "${NAME}"
// reference here, since resolving happens in a separate step.
MacOS macRecord(std::string id, std::string identity, std::string entitlements) {
  MacOS mac;
  mac.BundleID = std::move(id);
  mac.CodesignIdentity = std::move(identity);
  mac.CodesignEntitlements = std::move(entitlements);
  return mac;
}

// An empty optional gives an application with no bundle record at all, a different case from a
// Bundle whose platform records are unset.
App appWith(const std::optional<Bundle>& bundle) {
  App app;
  app.Name = "App";
  app.Bundle = bundle;
  return app;
}

// The signing values as a command resolves them in an environment with these variables.
SigningValues resolvedIn(const App& app, std::map<std::string, std::string> env) {
  // The variables come from the given map, so a name left out of it counts as unset, whatever the
  // machine running the test defines.
  return ResolveSigningValues(app, testing::EnvOf(std::move(env)));
}

TEST(GetSignToolTest, WindowsSignCommandChecks) {
  const Platform windows = Platform::Of(Os::Windows);
  const std::map<std::string, std::string> env = {{"VK_TEST_SIGN_CMD", "sign /p pw @@BINARY_PATH@@"}};
  auto win = [](std::string command) {
    Bundle bundle;
    // The Windows record is optional, and emplace creates it before the command is set.
    bundle.Windows.emplace().SignCommand = std::move(command);
    return bundle;
  };
  // The rows follow the order of the checks: no bundle, no Windows record, an empty command, a
  // command without the placeholder, a good one. A reference to an unset variable resolves to
  // nothing and so gives the same message as an empty command.
  const std::pair<std::optional<Bundle>, std::string> cases[] = {
      {std::nullopt, "No 'bundle' property in vorkantel.conf.json"},
      {Bundle{}, "No 'bundle.Windows' property in vorkantel.conf.json"},
      {win(""), "the sign command is empty"},
      {win("${VK_TEST_SIGN_UNSET}"), "the sign command is empty"},
      {win("signtool sign /f c.pfx"), "the sign command is invalid: requires @@BINARY_PATH@@ placeholder"},
      {win("sign @@binary_path@@"), "the sign command is invalid: requires @@BINARY_PATH@@ placeholder"},
      {win("sign @@BINARY_PATH@@"), "<ok>"},
      {win("${VK_TEST_SIGN_CMD}"), "<ok>"},
  };
  for (const auto& [bundle, want] : cases) {
    const App app = appWith(bundle);
    // Both entry points must report the same text, since GetSignTool passes on the error of
    // GetSignToolWin.
    EXPECT_EQ(ErrorText(GetSignTool(windows, app, resolvedIn(app, env), false)), want) << want;
    EXPECT_EQ(ErrorText(GetSignToolWin(app, resolvedIn(app, env), false)), want) << want;
  }
  // The variable is resolved before the check, and the tool holds the resolved command.
  const App app = appWith(win("${VK_TEST_SIGN_CMD}"));
  EXPECT_EQ(GetSignToolWin(app, resolvedIn(app, env), false)->signCommandTemplate(), "sign /p pw @@BINARY_PATH@@");
}

TEST(GetSignToolTest, MacValuesMustBeSet) {
  const Platform mac = Platform::Of(Os::Mac);
  auto macBundle = [](std::string id, std::string identity, std::string entitlements) {
    Bundle bundle;
    bundle.MacOS = macRecord(std::move(id), std::move(identity), std::move(entitlements));
    return bundle;
  };
  // Each failing record blanks one value, so the message can be tied to that value.
  // "${VK_TEST_IDENTITY_UNSET}" is not empty in the record, yet it fails as empty, which shows
  // that the resolved identity is the one checked.
  const std::pair<std::optional<Bundle>, std::string> cases[] = {
      {std::nullopt, "No 'bundle' property in vorkantel.conf.json"},
      {Bundle{}, "No 'bundle.macOS' property in vorkantel.conf.json"},
      {macBundle("", "Developer ID Application: A", "e.plist"), "unable to use sign tool: bundleID is empty"},
      {macBundle("dev.a", "", "e.plist"), "unable to use sign tool: codesignIdentity is empty"},
      {macBundle("dev.a", "${VK_TEST_IDENTITY_UNSET}", "e.plist"), "unable to use sign tool: codesignIdentity is empty"},
      {macBundle("dev.a", "Developer ID Application: A", ""), "unable to use sign tool: codesignEntitlements is empty"},
      {macBundle("dev.a", "Developer ID Application: A", "e.plist"), "<ok>"},
  };
  for (const auto& [bundle, want] : cases) {
    const App app = appWith(bundle);
    EXPECT_EQ(ErrorText(GetSignTool(mac, app, resolvedIn(app, {}), false)), want) << want;
  }
  // Linux never signs.
  const App app = appWith(macBundle("dev.a", "Developer ID Application: A", "e.plist"));
  // The configuration would be complete for macOS, so it is the platform alone that makes this
  // fail.
  EXPECT_FALSE(GetSignTool(Platform::Of(Os::Linux), app, resolvedIn(app, {}), false));
}

// The Windows tool against a recording cmd and powershell, as an emulated Windows runs them.
class SignToolWinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The tool stats the path before it runs anything, so the file has to exist. It is not a real
    // executable, as nothing but the fakes looks at it.
    testing::WriteFile(file_, "MZ");
    // The rule matches the path with its quote doubled and the closing quote after it. If the
    // script were quoted differently, the fake would print nothing and the signing would fail as
    // "not signed".
    powershell_.AddRule(FakeRule().WhenArgContains("/bin/it''s $x\\y.exe'").Stdout("Valid\r\n"));
  }
  // The whole command is wrapped in one more pair of quotes. After /c, cmd removes the first and
  // the last quote of such a line, which leaves the inner quotes around the password and the path
  // as they were.
  std::string commandLine(const std::string& path) const {
    return "\"signtool sign /f cert.pfx /p \"pa$$ word\" /fd sha256 \"" + path + "\"\"";
  }

  HostOverride host_{"windows"};  // the runner's Windows: the sign command line goes to cmd
  TempDir dir_;
  // A single quote, a space, "$" and a backslash in one name test the quoting for both the
  // interpreter and PowerShell.
  fs::path file_ = dir_ / "bin/it's $x\\y.exe";
  // Members are built in this order: the programs folder must exist before the two references
  // below are bound to what Install returns.
  FakeProgramsOnPath onPath_;
  testing::FakeProgram& cmd_ = onPath_.Install("cmd");
  testing::FakeProgram& powershell_ = onPath_.Install("powershell");
  SignToolWin tool_{R"(signtool sign /f cert.pfx /p "pa$$ word" /fd sha256 @@BINARY_PATH@@)"};
};

TEST_F(SignToolWinTest, SignsThroughTheInterpreterThenReadsTheStatus) {
  ASSERT_EQ(ErrorText(tool_.SignBinary(file_.string())), "<ok>");
  const std::vector<FakeCall> calls = onPath_.Calls();
  // One run of the sign command and one status query; a further call would mean the tool signs or
  // verifies twice.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].program, "cmd");
  EXPECT_THAT(calls[0].args, ElementsAre("/c", commandLine(file_.string())));
  EXPECT_EQ(calls[1].program, "powershell");
  EXPECT_THAT(calls[1].args,
              ElementsAre("-NoProfile", "-NonInteractive", "-Command",
                          "(Get-AuthenticodeSignature -LiteralPath '" + dir_.path().string() +
                              "/bin/it''s $x\\y.exe').Status.ToString()"));
}

TEST_F(SignToolWinTest, APercentSignInThePathIsNotExpandedByTheInterpreter) {
  cmd_.RecordEnv("VORKANTEL_SIGN_FILE");
  // If the line held this name as it is, cmd would replace %USERNAME% and sign a path that does
  // not exist.
  const fs::path file = dir_ / "bin/100% %USERNAME%.exe";
  testing::WriteFile(file, "MZ");
  // PowerShell gets the real path and not the variable, because "%" has no special meaning in its
  // literal.
  powershell_.AddRule(FakeRule().WhenArgContains("%USERNAME%.exe'").Stdout("Valid\r\n"));
  ASSERT_EQ(ErrorText(tool_.SignBinary(file.string())), "<ok>");
  const std::vector<FakeCall> calls = onPath_.Calls();
  ASSERT_GE(calls.size(), 1u);
  EXPECT_THAT(calls[0].args, ElementsAre("/c", commandLine("%VORKANTEL_SIGN_FILE%")));
  // The line carries the reference and the environment carries the path, so the two checks
  // together show that the interpreter ends up with the real name.
  EXPECT_EQ(calls[0].env.at("VORKANTEL_SIGN_FILE"), file.string());
  // A path without one goes into the line as it is, and the variable is not set.
  ASSERT_EQ(ErrorText(tool_.SignBinary(file_.string())), "<ok>");
  const std::vector<FakeCall> again = onPath_.Calls();
  ASSERT_GE(again.size(), 3u);
  // A successful signing makes two calls, cmd and then powershell, so index 2 is the cmd call of
  // the second signing.
  EXPECT_THAT(again[2].args, ElementsAre("/c", commandLine(file_.string())));
  EXPECT_EQ(again[2].env.at("VORKANTEL_SIGN_FILE"), std::nullopt);
}

TEST_F(SignToolWinTest, VerboseRunShowsTheCommandWithThePasswordMasked) {
  // The fake prints both secrets, as a talkative signing program might. The first is known from
  // the /p argument of the command, the second from the list given to the constructor.
  cmd_.AddRule(FakeRule().Stdout("Using password pa$$ word key-from-env\n"));
  const SignToolWin verbose(R"(signtool sign /f cert.pfx /p "pa$$ word" /fd sha256 @@BINARY_PATH@@)", {"key-from-env"},
                            true);
  CaptureStdout out;
  ASSERT_EQ(ErrorText(verbose.SignBinary(file_.string())), "<ok>");
  const std::string shown = out.Finish();
  // Only the password is replaced; the certificate file and the path stay readable, so the shown
  // line still helps in finding a mistake.
  EXPECT_THAT(shown, HasSubstr("signtool sign /f cert.pfx /p *** /fd sha256 \"" + file_.string() + "\"\n"));
  EXPECT_THAT(shown, HasSubstr("Using password *** ***\n"));
  EXPECT_THAT(shown, Not(HasSubstr("pa$$")));
  // A quiet tool shows nothing.
  CaptureStdout quiet;
  ASSERT_EQ(ErrorText(tool_.SignBinary(file_.string())), "<ok>");
  EXPECT_EQ(quiet.Finish(), "");
}

TEST_F(SignToolWinTest, FailuresAndTheirMessages) {
  // A failing sign command gives the runner's error alone, whatever it printed.
  cmd_.AddRule(FakeRule().WhenArgContains("fail.exe").Stdout("SignTool Error: bad password pa$$ word\n").Exit(1));
  testing::WriteFile(dir_ / "fail.exe", "MZ");
  // The printed text holds the password, so the expected message is the exit status with none of
  // that output.
  EXPECT_EQ(ErrorText(tool_.SignBinary((dir_ / "fail.exe").string())), "exit status 1");

  powershell_.AddRule(FakeRule().WhenArgContains("lower.dll").Stdout("valid\n"));
  powershell_.AddRule(FakeRule().WhenArgContains("broken.dll").Stderr("Get-AuthenticodeSignature: access denied\n").Exit(1));
  // With no output at all the error falls back to the exit status, while broken.dll above has text
  // to show.
  powershell_.AddRule(FakeRule().WhenArgContains("silent.dll").Exit(2));
  // unsigned.dll has no rule: the fake succeeds and prints nothing, and empty output is read as
  // "not signed".
  for (const char* name : {"lower.dll", "broken.dll", "silent.dll", "unsigned.dll"}) testing::WriteFile(dir_ / name, "MZ");
  const std::string d = dir_.path().string() + "/";
  EXPECT_EQ(ErrorText(tool_.Verify(d + "lower.dll")), d + R"(lower.dll: signature status is "valid")");
  // The message is built from the outside in: the path, the step that failed, then what PowerShell
  // wrote.
  EXPECT_EQ(ErrorText(tool_.Verify(d + "broken.dll")),
            d + "broken.dll: unable to read Authenticode signature: Get-AuthenticodeSignature: access denied");
  EXPECT_EQ(ErrorText(tool_.Verify(d + "silent.dll")), d + "silent.dll: unable to read Authenticode signature: exit status 2");
  EXPECT_EQ(ErrorText(tool_.Verify(d + "unsigned.dll")), d + "unsigned.dll: not signed");

  // A missing file fails before any program runs.
  const size_t before = onPath_.Calls().size();
  EXPECT_EQ(ErrorText(tool_.SignBinary(d + "gone.exe")), "stat " + d + "gone.exe: no such file or directory");
  EXPECT_EQ(ErrorText(tool_.Verify(d + "gone.exe")), "stat " + d + "gone.exe: no such file or directory");
  // A double quote in the path would end the quoting of the command line.
  testing::WriteFile(dir_ / "a\" & calc & \".exe", "MZ");
  // The file does exist, so it is the quote check that refuses it and not the stat. The message
  // shows the path quoted, with its own quotes escaped.
  EXPECT_EQ(ErrorText(tool_.SignBinary(d + "a\" & calc & \".exe")),
            "cannot pass \"" + d + "a\\\" & calc & \\\".exe\" to the sign command: the path holds a double quote or a line break");
  EXPECT_EQ(onPath_.Calls().size(), before);
}

// The macOS tool against a recording codesign.
class SignToolMacTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The narrow rules come before the general "-dv" rule at the end, which would match their
    // paths too. Calls that match no rule, such as signing App.app, succeed without output.
    codesign_.AddRule(FakeRule().WhenArg("-dv").WhenArgContains("adhoc").Stdout("Signature=adhoc\n"));
    codesign_.AddRule(FakeRule().WhenArg("-dv").WhenArgContains("nodetails").Stderr("codesign: cannot read Developer ID Application: Acme (T1)\n").Exit(1));
    codesign_.AddRule(FakeRule().WhenArg("--strict").WhenArgContains("tampered").Stderr("a sealed resource is missing or invalid\n").Exit(1));
    codesign_.AddRule(FakeRule().WhenArg("--sign").WhenArgContains("refused").Stderr("Developer ID Application: Acme (T1): no identity found\n").Exit(1));
    // codesign writes its details to the error stream, so the fake does the same, and the tool
    // must read that stream to find the authority line.
    codesign_.AddRule(FakeRule().WhenArg("-dv").Stderr("Executable=x\nAuthority=Developer ID Application: Acme (T1)\nTeamIdentifier=T1\n"));
  }
  FakeProgramsOnPath onPath_;
  testing::FakeProgram& codesign_ = onPath_.Install("codesign");
  // The record keeps the unresolved reference while the tool is given the resolved identity. The
  // expected "--sign" argument then proves which of the two is used.
  const MacOS record_ = macRecord("dev.acme", "${VK_TEST_CODESIGN_IDENTITY}", "build/entitlements.plist");
  SignToolMac tool_{record_, "Developer ID Application: Acme (T1)"};
};

TEST_F(SignToolMacTest, SignsVerifiesAndReadsTheDetails) {
  ASSERT_TRUE(tool_.SignBinary("/b/App.app"));
  std::vector<std::vector<std::string>> args;
  for (const FakeCall& call : onPath_.Calls()) args.push_back(call.args);
  // Three runs in a fixed order: sign, strict check, details. Each one depends on the success of
  // the one before it.
  EXPECT_THAT(args, ElementsAre(ElementsAre("--force", "--options", "runtime", "--timestamp", "--entitlements",
                                            "build/entitlements.plist", "--verbose", "--sign",
                                            "Developer ID Application: Acme (T1)", "/b/App.app"),
                                ElementsAre("-vvv", "--deep", "--strict", "/b/App.app"),
                                ElementsAre("-dv", "--verbose=4", "/b/App.app")));
}

TEST_F(SignToolMacTest, FailuresCarryTheOutputMasked) {
  // The strict check passes for this path, and the details then refuse it. That judgement gets the
  // path in front, whereas the strict failure below is codesign's own text alone.
  EXPECT_EQ(ErrorText(tool_.Verify("/b/adhoc.dylib")), "/b/adhoc.dylib: adhoc signature is not valid for notarization");
  EXPECT_EQ(ErrorText(tool_.Verify("/b/tampered.app")), "a sealed resource is missing or invalid");
  // The details are captured unmasked, so this shows that the identity is removed again before the
  // text enters the message.
  EXPECT_EQ(ErrorText(tool_.Verify("/b/nodetails.app")), "unable to read signature of /b/nodetails.app: codesign: cannot read ***");
  EXPECT_EQ(ErrorText(tool_.SignBinary("/b/refused.app")), "***: no identity found");
  // Verbose mode shows the sign command with the identity masked; the details are never shown.
  const SignToolMac verbose(record_, "Developer ID Application: Acme (T1)", true);
  CaptureStdout out;
  ASSERT_TRUE(verbose.SignBinary("/b/App.app"));
  const std::string shown = out.Finish();
  EXPECT_THAT(shown, HasSubstr("codesign --force --options runtime --timestamp --entitlements build/entitlements.plist "
                               "--verbose --sign *** /b/App.app\n"));
  EXPECT_THAT(shown, HasSubstr("codesign -vvv --deep --strict /b/App.app\n"));
  // The details run prints the certificate's name unmasked, so it is not echoed even in verbose
  // mode, not even as a command line.
  EXPECT_THAT(shown, Not(HasSubstr("-dv")));
  EXPECT_THAT(shown, Not(HasSubstr("Acme")));
}

}  // namespace
}  // namespace vk
