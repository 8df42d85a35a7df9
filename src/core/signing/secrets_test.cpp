/*
 * Checks what the collectors gather from a sign command, a codesign identity and the notarization
 * values, then passes several of those lists to RedactOutput to see what tool output looks like
 * once masked. The lists are compared as ordered sequences, so order, duplicates and empty entries
 * count as part of the contract.
 */
#include "core/signing/secrets.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "os/redact.h"
#include "testing/testing.h"

namespace vk {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

using Args = std::vector<std::string>;

TEST(RedactOutputTest, QuotedSignPasswordIsMaskedEverywhere) {
  const std::string command = R"(signtool sign /f cert.pfx /p "s3cr3t pass" /fd sha256 C:\app.exe)";
  Args secrets = secretsFromSignCommand(command, {});
  ASSERT_THAT(secrets, ElementsAre("s3cr3t pass"));
  // The quotes go with the value: the whole quoted argument becomes one ***, while the collected
  // secret above is the bare text, since tools print it without quotes.
  EXPECT_EQ(formatCommandForLog(command, {}), R"(signtool sign /f cert.pfx /p *** /fd sha256 C:\app.exe)");
  EXPECT_EQ(RedactOutput("Error: password s3cr3t pass was rejected (s3cr3t pass)\n", secrets),
            "Error: password *** was rejected (***)\n");
}

TEST(SecretsFromSignCommandTest, CollectsValuesInPatternOrder) {
  struct Case {
    std::string command;
    Args want;
  };
  // Results are grouped by option, not by position: "/P three" stands last in the first command
  // but comes out first. Option case is ignored, duplicates stay, and empty values or an option at
  // the end of the command add nothing. An option must match as a whole word, so "-passin" and
  // "x-pass" yield no secret.
  const Case cases[] = {
      {"tool -p one --password two /P three", {"three", "one", "two"}},
      {"tool /p a /p a", {"a", "a"}},
      {R"(tool /p "" /f x)", {}},
      {R"(tool /p "quoted" -p "")", {"quoted"}},
      {"tool /f cert.pfx", {}},
      {"tool /p", {}},
      {"jarsigner -storepass sp1 -keypass kp2 app.jar", {"sp1", "kp2"}},
      {R"(openssl pkcs12 -pass "p 3" --pass=p4 -passin pass:x)", {"p 3", "p4"}},
      {"tool -PASS p5 x-pass notone", {"p5"}},
      // Joined by "=" or ":".
      {R"(tool --password=j1 -p=j2 /P:"j 3" -pass:j4 -keypass=j5)", {"j 3", "j2", "j1", "j4", "j5"}},
  };
  for (const auto& c : cases) EXPECT_EQ(secretsFromSignCommand(c.command, {}), c.want) << c.command;
  // The values of the variables the command names come after its passwords.
  EXPECT_EQ(secretsFromSignCommand("sign.ps1 /p one -Key ${KEY}", {"key-from-env"}), (Args{"one", "key-from-env"}));
}

TEST(CodesignIdentitySecretsTest, TheNameAndTheTeamArePartsOfTheSecret) {
  struct Case {
    std::string identity;
    Args want;
  };
  const Case cases[] = {
      {"Developer ID Application: Jane Doe (T1ABCDE)", {"Developer ID Application: Jane Doe (T1ABCDE)", "Jane Doe (T1ABCDE)", "T1ABCDE"}},
      {"Apple Distribution: Acme, Inc. (XY12345678)", {"Apple Distribution: Acme, Inc. (XY12345678)", "Acme, Inc. (XY12345678)", "XY12345678"}},
      {"0123456789ABCDEF0123456789ABCDEF01234567", {"0123456789ABCDEF0123456789ABCDEF01234567"}},
      {"Jane: ab", {"Jane: ab"}},
  };
  for (const Case& c : cases) EXPECT_EQ(codesignIdentitySecrets(c.identity), c.want) << c.identity;
  // codesign names the certificate without its label when it cannot use it.
  const Args secrets = codesignIdentitySecrets("Developer ID Application: Jane Doe (T1ABCDE)");
  // The name contains the team ID, yet it must collapse to a single ***. Masking T1ABCDE first
  // would leave "Jane Doe (***)" in the first line.
  EXPECT_EQ(RedactOutput("Jane Doe (T1ABCDE): no identity found\nteam T1ABCDE\n", secrets), "***: no identity found\nteam ***\n");
}

TEST(MacNotarizationSecretsTest, TheFourValuesInOrder) {
  SigningValues values;
  values.CodesignIdentity = "Developer ID Application: Jane (T1)";
  values.AppleID = "jane@example.com";
  values.Password = "app-specific-pw";
  Args secrets = macNotarizationSecrets(values);
  // No team ID is assigned above, so its place holds an empty string. The bracketed "T1" gets no
  // entry of its own.
  EXPECT_THAT(secrets, ElementsAre("Developer ID Application: Jane (T1)", "Jane (T1)", "", "jane@example.com",
                                   "app-specific-pw"));
  // The empty team ID must not mask every gap in the output.
  EXPECT_EQ(RedactOutput("ok jane@example.com app-specific-pw\n", secrets), "ok *** ***\n");
}

}  // namespace
}  // namespace vk
