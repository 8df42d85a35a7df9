/*
 * Signs a path with an outside program and then judges the signature by reading it back, since a
 * signing program that exits with zero does not prove a release-grade result. GetSignTool checks
 * the configuration and builds the tool for the platform; each tool's SignBinary ends in its own
 * Verify. On Windows the developer's command goes through the command interpreter and PowerShell
 * supplies a status word; on macOS codesign signs, checks and prints the details. The validate
 * functions work on text alone, so they can be tested without those programs.
 */
#include "core/signing/sign_tool.h"

#include "core/signing/secrets.h"
#include "os/fs.h"
#include "os/redact.h"
#include "os/runner.h"
#include "util/cmdline_quote.h"
#include "util/console.h"
#include "util/text.h"

namespace vk {

namespace {

// Puts the path in front of the message, as in "/n/a.dll: not signed", so a run over many files
// shows which one failed.
Error withPath(const std::string& path, const Error& inner) { return Error::Wrap(path, inner); }

}  // namespace

// Searches the template and never the text already written, so a path that happens to contain the
// placeholder is not expanded again. With "a.dll", the template sign "@@BINARY_PATH@@" /v becomes
// sign "a.dll" /v.
std::string SubstituteBinaryPath(std::string_view signCommandTemplate, std::string_view path) {
  const std::string replacement = path.empty() ? std::string() : "\"" + std::string(path) + "\"";
  std::string out;
  size_t copied = 0;  // the template up to here is in out, or was part of a match
  for (size_t at = signCommandTemplate.find(kBinaryPathPlaceholder); at != std::string_view::npos;
       at = signCommandTemplate.find(kBinaryPathPlaceholder, copied)) {
    size_t begin = at;
    // A quote already taken by the previous match must not be taken again. In
    // @@BINARY_PATH@@"@@BINARY_PATH@@ the first match ends after the quote, so the second starts
    // at copied. Without the test, begin would fall below copied and the unsigned begin - copied
    // would wrap to a huge length.
    if (begin > copied && signCommandTemplate[begin - 1] == '"') --begin;
    size_t end = at + kBinaryPathPlaceholder.size();
    if (end < signCommandTemplate.size() && signCommandTemplate[end] == '"') ++end;
    out.append(signCommandTemplate.substr(copied, begin - copied));
    out += replacement;
    copied = end;
  }
  // Copies the rest after the last match, which is the whole template when it holds no
  // placeholder.
  out.append(signCommandTemplate.substr(copied));
  return out;
}

bool CanSubstituteBinaryPath(std::string_view signCommandTemplate) {
  return signCommandTemplate.find(kBinaryPathPlaceholder) != std::string_view::npos;
}

// The bundle record is checked first, then the command, so the message names the outermost thing
// that is missing. The command comes from the resolved values, not from the configuration text,
// which may still name a variable.
Result<SignToolWin> GetSignToolWin(const App& app, const SigningValues& values, bool verbose) {
  VK_TRY(ValidateWinBundleConfig(app.Bundle));
  const std::string& command = values.SignCommand;
  if (command.empty()) return Err("the sign command is empty");
  if (!CanSubstituteBinaryPath(command))
    return Errf("the sign command is invalid: requires {} placeholder", kBinaryPathPlaceholder);
  return SignToolWin(command, values.SignCommandEnv, verbose);
}

Status validateSignParametersMac(const std::optional<Bundle>& bundle, const SigningValues& values) {
  // This must come first: it is what makes the two dereferences in the next line valid.
  VK_TRY(ValidateMacOsBundleConfig(bundle));
  const MacOS& mac = *bundle->MacOS;
  // The order of the rows decides which name is reported when several are empty. The identity is
  // taken from the resolved values because the record may hold just a variable reference; the
  // other two are read from the record as written.
  const std::pair<const char*, std::string> required[] = {
      {"bundleID", mac.BundleID},
      {"codesignIdentity", values.CodesignIdentity},
      {"codesignEntitlements", mac.CodesignEntitlements},
  };
  for (const auto& [name, value] : required) {
    if (value.empty()) return Errf("unable to use sign tool: {} is empty", name);
  }
  return {};
}

Result<std::unique_ptr<SignTool>> GetSignTool(const Platform& platform, const App& app, const SigningValues& values,
                                              bool verbose) {
  switch (platform.Kind) {
    case Os::Windows: {
      VK_ASSIGN_OR_RETURN(SignToolWin tool, GetSignToolWin(app, values, verbose));
      return std::make_unique<SignToolWin>(std::move(tool));
    }
    case Os::Mac:
      // Returns early when the bundle or its macOS record is absent, so the dereference below
      // always has a value.
      VK_TRY(validateSignParametersMac(app.Bundle, values));
      return std::make_unique<SignToolMac>(*app.Bundle->MacOS, values.CodesignIdentity, verbose);
    case Os::Linux:
      break;
  }
  return Errf("signing is not supported on {}", platform.Name);
}

// ----- Windows

Status SignToolWin::SignBinary(const std::string& path) const {
  VK_TRY(Stat(path));
  // Inside the interpreter's double quotes only another double quote or a line end could make a
  // file name act as part of the command; a "%" reaches it through the environment.
  if (path.find_first_of("\"\r\n") != std::string::npos)
    return Errf("cannot pass {} to the sign command: the path holds a double quote or a line break", Quote(path));
  // A path with "%" is replaced by a reference to the variable, and the real path travels in
  // EnvEntry; the interpreter does not expand the value a second time. For other paths Bare is the
  // path itself and EnvEntry is empty.
  const CmdPathArgument file = CmdPath(path, "VORKANTEL_SIGN_FILE");
  const std::string commandLine = SubstituteBinaryPath(signCommandTemplate_, file.Bare);
  std::vector<std::string> env;
  if (!file.EnvEntry.empty()) env.push_back(file.EnvEntry);
  // The secrets are gathered from the finished command line together with the environment values,
  // so echoed text is masked. The output is dropped, which leaves a failure with the exit status
  // alone, such as "exit status 1".
  VK_TRY(Exec(commandLine, {},
              {.Environment = env, .Secrets = secretsFromSignCommand(commandLine, envSecrets_), .Echo = verbose_,
               .Capture = CaptureMode::Dropped})
             .Exit);
  return Verify(path);
}

Status SignToolWin::Verify(const std::string& path) const {
  // The stat error already names the path, so it is passed on as it is; just the signature errors
  // below get the path added.
  VK_TRY(Stat(path));
  Status valid = requireValidAuthenticodeSignature(path);
  if (!valid) return Err(withPath(path, valid.error()));
  return {};
}

std::string authenticodeStatusScript(std::string_view path) {
  // -LiteralPath keeps "[" and "]" in a file name from acting as wildcards. ToString() prints the
  // status name, which is the text that validateAuthenticodeStatus compares.
  return "(Get-AuthenticodeSignature -LiteralPath " + PowerShellLiteral(path) + ").Status.ToString()";
}

Result<std::string> getAuthenticodeSignatureStatus(const std::string& path) {
  // -NoProfile keeps a user's profile script from printing into the captured status, and
  // -NonInteractive makes a prompt fail instead of waiting.
  ExecOutcome outcome =
      Exec("powershell", {"-NoProfile", "-NonInteractive", "-Command", authenticodeStatusScript(path)}, {});
  if (!outcome.Exit) return Wrapf("unable to read Authenticode signature", OutputError(outcome));
  return std::string(Trim(outcome.Output));
}

Status validateAuthenticodeStatus(std::string_view status) {
  status = Trim(status);
  if (status == "Valid") return {};
  // Empty output counts as unsigned, so a silent PowerShell run can't pass for a valid signature.
  // Any status without a line of its own is also refused below.
  if (status == "NotSigned" || status.empty()) return Err("not signed");
  if (status == "NotTrusted") return Err("certificate is not trusted for release signing");
  if (status == "HashMismatch") return Err("signature is corrupt or the file was modified after signing");
  return Errf("signature status is {}", Quote(status));
}

Status requireValidAuthenticodeSignature(const std::string& path) {
  VK_ASSIGN_OR_RETURN(std::string status, getAuthenticodeSignatureStatus(path));
  return validateAuthenticodeStatus(status);
}

// ----- macOS

Status SignToolMac::SignBinary(const std::string& path) const {
  // --force replaces a signature that is already there, where codesign would otherwise refuse.
  // Notarization requires the hardened runtime and the secure timestamp. The identity is
  // registered as a secret and so is masked in the echo and in error output.
  ExecOutcome outcome = Exec(
      "codesign",
      {"--force", "--options", "runtime", "--timestamp", "--entitlements", bundleConfig_.CodesignEntitlements,
       "--verbose", "--sign", identity_, path},
      {.Secrets = codesignIdentitySecrets(identity_), .Echo = verbose_});
  if (!outcome.Exit) return Err(OutputError(outcome));
  return Verify(path);
}

Status SignToolMac::Verify(const std::string& path) const {
  const std::vector<std::string> secrets = codesignIdentitySecrets(identity_);
  // This check alone accepts an ad-hoc signature, since it tests whether the seal is intact and
  // not who made it. The certificate is judged in the second step.
  ExecOutcome outcome = Exec("codesign", {"-vvv", "--deep", "--strict", path}, {.Secrets = secrets, .Echo = verbose_});
  if (!outcome.Exit) return Err(OutputError(outcome));
  return requireDeveloperIDMacSignature(path, secrets);
}

Status requireDeveloperIDMacSignature(const std::string& path, const std::vector<std::string>& secrets) {
  // The certificate label that the check looks for is masked in redacted text: this one capture
  // comes back as written and is never shown.
  ExecOutcome outcome = Exec("codesign", {"-dv", "--verbose=4", path}, {.Capture = CaptureMode::AsWritten});
  if (!outcome.Exit) {
    // The capture is unmasked, so it has to be redacted before it goes into a message. The
    // judgements further down return fixed texts and carry none of it.
    outcome.Output = RedactOutput(outcome.Output, secrets);
    return Errf("unable to read signature of {}: {}", path, OutputError(outcome).Message());
  }
  Status judged = validateDeveloperIDCodesignDetails(outcome.Output);
  if (!judged) return Err(withPath(path, judged.error()));
  return {};
}

Status validateDeveloperIDCodesignDetails(std::string_view details) {
  // The three refusals are tested before the one accepting line, so details that show a Developer
  // ID authority but also "TeamIdentifier=not set" still fail. Details with none of these marks
  // are refused as well.
  if (details.find("code object is not signed") != std::string_view::npos) return Err("not signed");
  if (details.find("Signature=adhoc") != std::string_view::npos)
    return Err("adhoc signature is not valid for notarization");
  if (details.find("TeamIdentifier=not set") != std::string_view::npos)
    return Err("not signed with a Developer ID certificate (Team ID not set)");
  if (details.find("Authority=Developer ID Application:") != std::string_view::npos) return {};
  return Err("not signed with a Developer ID Application certificate");
}

}  // namespace vk
