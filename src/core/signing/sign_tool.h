// Sign tools: sign one file or bundle with the host's signing program, and check that a path
// carries a signature good enough for release.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "project/config.h"
#include "project/platform.h"
#include "util/error.h"

namespace vk {

// Where the developer's Windows sign command takes the path of the file to sign.
inline constexpr std::string_view kBinaryPathPlaceholder = "@@BINARY_PATH@@";

class SignTool {
 public:
  virtual ~SignTool() = default;
  // Signs the file or bundle at path, then verifies it.
  virtual Status SignBinary(const std::string& path) const = 0;
  // Succeeds only when path already carries a release-grade signature.
  virtual Status Verify(const std::string& path) const = 0;
};

// Runs the developer's sign command (resolved, holding the placeholder) once per file through
// the command interpreter, then asks PowerShell for the Authenticode status.
class SignToolWin : public SignTool {
 public:
  // envSecrets: the values of the variables the command names, masked with its passwords.
  explicit SignToolWin(std::string signCommandTemplate, std::vector<std::string> envSecrets = {}, bool verbose = false)
      : signCommandTemplate_(std::move(signCommandTemplate)), envSecrets_(std::move(envSecrets)), verbose_(verbose) {}
  // A missing path fails with its "stat" error before the command runs; a path holding a double
  // quote or a line break is refused, as it would end the quoting of the command line.
  Status SignBinary(const std::string& path) const override;
  Status Verify(const std::string& path) const override;
  const std::string& signCommandTemplate() const { return signCommandTemplate_; }

 private:
  std::string signCommandTemplate_;
  std::vector<std::string> envSecrets_;
  bool verbose_;
};

// Runs codesign with the hardened runtime, a secure timestamp and the configured entitlements,
// then checks the signature strictly and for a Developer ID Application certificate.
class SignToolMac : public SignTool {
 public:
  // Keeps its own copy of the macOS record and the resolved identity.
  SignToolMac(MacOS bundleConfig, std::string identity, bool verbose = false)
      : bundleConfig_(std::move(bundleConfig)), identity_(std::move(identity)), verbose_(verbose) {}
  Status SignBinary(const std::string& path) const override;
  Status Verify(const std::string& path) const override;

 private:
  MacOS bundleConfig_;
  std::string identity_;
  bool verbose_;
};

// The host's sign tool for the configuration and its resolved values, or why none can be made
// (the caller then skips signing): the Windows tool from the sign command, the macOS one once its
// values are set. A verbose tool shows what the signing programs print.
Result<std::unique_ptr<SignTool>> GetSignTool(const Platform& platform, const App& app, const SigningValues& values,
                                              bool verbose);
// "the sign command is empty", "the sign command is invalid: requires @@BINARY_PATH@@ placeholder",
// or a missing bundle record.
Result<SignToolWin> GetSignToolWin(const App& app, const SigningValues& values, bool verbose);
// A missing record, or "unable to use sign tool: <name> is empty" for bundleID, codesignIdentity
// (resolved) or codesignEntitlements.
Status validateSignParametersMac(const std::optional<Bundle>& bundle, const SigningValues& values);

// Every placeholder, with a double quote directly before or after it, becomes the path in one pair
// of double quotes; with an empty path the placeholders and their quotes are removed.
std::string SubstituteBinaryPath(std::string_view signCommandTemplate, std::string_view path);
bool CanSubstituteBinaryPath(std::string_view signCommandTemplate);

// The PowerShell script that prints the Authenticode status of path, the path in a single-quoted
// literal with each single quote doubled.
std::string authenticodeStatusScript(std::string_view path);
Status requireValidAuthenticodeSignature(const std::string& path);
// What PowerShell printed, trimmed; "unable to read Authenticode signature: <output>" on failure.
Result<std::string> getAuthenticodeSignatureStatus(const std::string& path);
// "Valid" succeeds; the other statuses give their message (case-sensitive).
Status validateAuthenticodeStatus(std::string_view status);

// Reads the signature details of path unmasked; a failure to read them is reported masked with
// secrets (the signing identity and its parts).
Status requireDeveloperIDMacSignature(const std::string& path, const std::vector<std::string>& secrets);
// Judges codesign's unmasked details: unsigned, ad-hoc, no team, Developer ID Application.
Status validateDeveloperIDCodesignDetails(std::string_view details);

}  // namespace vk
