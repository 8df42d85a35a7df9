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
  Args secrets = secretsFromSignCommand(command);
  ASSERT_THAT(secrets, ElementsAre("s3cr3t pass"));
  EXPECT_EQ(formatCommandForLog(command, {}), R"(signtool sign /f cert.pfx /p *** /fd sha256 C:\app.exe)");
  EXPECT_EQ(RedactOutput("Error: password s3cr3t pass was rejected (s3cr3t pass)\n", secrets),
            "Error: password *** was rejected (***)\n");
}

TEST(SecretsFromSignCommandTest, CollectsValuesInPatternOrder) {
  struct Case {
    std::string command;
    Args want;
  };
  const Case cases[] = {
      {"tool -p one --password two /P three", {"three", "one", "two"}},
      {"tool /p a /p a", {"a", "a"}},
      {R"(tool /p "" /f x)", {}},
      {R"(tool /p "quoted" -p "")", {"quoted"}},
      {"tool /f cert.pfx", {}},
      {"tool /p", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(secretsFromSignCommand(c.command), c.want) << c.command;
}

TEST(MacNotarizationSecretsTest, ResolvesFourValuesInOrder) {
  EXPECT_THAT(macNotarizationSecrets(std::nullopt), IsEmpty());

  testing::ScopedEnv pw("VK_REDACT_TEST_PASSWORD", "app-specific-pw");
  testing::ScopedEnv unset("VK_REDACT_TEST_UNSET", nullptr);
  MacOS mac;
  mac.CodesignIdentity = "Developer ID Application: Jane (T1)";
  mac.TeamID = "${VK_REDACT_TEST_UNSET}";
  mac.AppleID = "jane@example.com";
  mac.Password = "${VK_REDACT_TEST_PASSWORD}";
  Args secrets = macNotarizationSecrets(mac);
  EXPECT_THAT(secrets, ElementsAre("Developer ID Application: Jane (T1)", "", "jane@example.com", "app-specific-pw"));
  // The empty team ID must not mask every gap in the output.
  EXPECT_EQ(RedactOutput("ok jane@example.com app-specific-pw\n", secrets), "ok *** ***\n");
}

}  // namespace
}  // namespace vk
