#include "core/packaging/integrity_key.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "util/text.h"
#include "util/base64.h"
#include "core/packaging/packaging_testing.h"
#include "core/packaging/reader/reader.h"
#include "testing/testing.h"
#include "vk/integrity_public_key.h"

namespace vk {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using testing::TempDir;
using testing::WriteFile;

const std::string kPublicPem = generated::kIntegrityPublicKeyPem;

TEST(GetSourcesChecksumTest, NamesAndContentsAreFedWithNothingBetween) {
  TempDir t;
  WriteFile(t / "one/x", "yz");
  WriteFile(t / "two/xy", "z");
  auto a = GetSourcesChecksum(t / "one", {{"x", "x"}});
  auto b = GetSourcesChecksum(t / "two", {{"xy", "xy"}});
  ASSERT_TRUE(a && b);
  EXPECT_EQ(*a, *b);
  EXPECT_EQ(*a, Sha256Hex("xyz"));
}

TEST(GetSourcesChecksumTest, FeedOrderIsSourcePathsThenFullPathsPerDirectory) {
  TempDir t;
  WriteFile(t / "p/node_modules/a/i.js", "1");
  WriteFile(t / "p/node_modules/a-b/i.js", "2");
  WriteFile(t / "p/out/a/b", "3");
  WriteFile(t / "p/out/a-c", "4");
  WriteFile(t / "p/package.json", "5");
  SourceSet set{{"package.json", "package.json"},
                {"out", "out"},
                {"node_modules/a-b", "node_modules/a-b"},
                {"node_modules/a", "node_modules/a"},
                {"missing", "missing"}};
  auto sum = GetSourcesChecksum(t / "p", set);
  ASSERT_TRUE(sum) << sum.error().Message();
  EXPECT_EQ(*sum, Sha256Hex("node_modules/a/i.js1node_modules/a-b/i.js2out/a-c4out/a/b3package.json5"));
}

TEST(GetSourcesChecksumTest, FollowsEveryByteAndName) {
  TempDir t;
  WriteFile(t / "p/out/main.js", "let a = 1;");
  SourceSet set{{"out", "out"}};
  auto before = GetSourcesChecksum(t / "p", set);
  ASSERT_TRUE(before);
  EXPECT_EQ(GetSourcesChecksum(t / "p", set).value(), *before) << "unchanged files, unchanged checksum";

  WriteFile(t / "p/out/main.js", "let a = 2;");
  auto changed = GetSourcesChecksum(t / "p", set);
  EXPECT_NE(changed.value(), *before);

  fs::rename(t / "p/out/main.js", t / "p/out/main2.js");
  auto renamed = GetSourcesChecksum(t / "p", set);
  EXPECT_NE(renamed.value(), changed.value());

  fs::create_directories(t / "p/out/sub");
  fs::create_symlink(t / "p/out/sub", t / "p/out/link");
  auto broken = GetSourcesChecksum(t / "p", set);
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().Message(), "read " + (t / "p/out/link").string() + ": is a directory");
}

TEST(GetAppZipFileCheckSumTest, FollowsTheFileBytes) {
  TempDir t;
  WriteFile(t / "app.zip", "zip bytes");
  EXPECT_EQ(getAppZipFileCheckSum(t / "app.zip").value(), Sha256Hex("zip bytes"));
  auto missing = getAppZipFileCheckSum(t / "none.zip");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Message(), "open " + (t / "none.zip").string() + ": no such file or directory");
}

TEST(IntegrityKeyTest, SignatureIsRawPkcs1OfTheChecksumTextAndDeterministic) {
  TempDir t;
  std::string checksum = Sha256Hex("application");
  auto first = generateRuntimeKeyWithChecksum(checksum, t / "bin/resources");
  ASSERT_TRUE(first) << first.error().Message();
  std::string fileBytes = testing::ReadFile(t / "bin/resources/vorkantel.app.id");
  auto second = generateRuntimeKeyWithChecksum(checksum, t / "bin/resources");
  ASSERT_TRUE(second);
  EXPECT_EQ(*first, *second);
  EXPECT_EQ(testing::ReadFile(t / "bin/resources/vorkantel.app.id"), fileBytes);

  // RSA-2048: a 256-byte signature, 344 characters of Base64.
  ASSERT_EQ(first->size(), 344u);
  EXPECT_EQ(fileBytes, std::string("\x58\x01\x00\x00", 4) + *first);

  // Recovering with the public key gives the 64 characters themselves: no digest prefix.
  EXPECT_EQ(RecoverSignedChecksum(*first, kPublicPem).value_or(""), checksum);
  // OpenSSL's own tool agrees.
  WriteFile(t / "sig", Base64Decode(*first).value());
  auto out = testing::RunProgram("openssl",
                          {"pkeyutl", "-verifyrecover", "-pubin", "-inkey", generated::kIntegrityPublicKeyFile,
                           "-pkeyopt", "rsa_padding_mode:pkcs1", "-in", (t / "sig").string()},
                          t.path());
  EXPECT_EQ(out.exitCode, 0) << out.err;
  EXPECT_EQ(out.out, checksum);

  EXPECT_NE(generateRuntimeKeyWithChecksum(Sha256Hex("other"), t / "bin/resources").value(), *first);
}

TEST(IntegrityKeyTest, KeyFileHoldsASigned32BitLittleEndianLength) {
  TempDir t;
  std::string text(300, 'A');
  ASSERT_TRUE(writeRuntimeKeyFile(text, t / "bin/resources"));
  std::string bytes = testing::ReadFile(t / "bin/resources/vorkantel.app.id");
  EXPECT_EQ(bytes, std::string("\x2C\x01\x00\x00", 4) + text);
  EXPECT_THAT(testing::ListFolder(t / "bin/resources"), ::testing::ElementsAre("vorkantel.app.id"));
  EXPECT_EQ(ReadRuntimeKeyFile(t / "bin/resources/vorkantel.app.id").value_or(""), text);
}

TEST(IntegrityKeyTest, KeyFileErrors) {
  TempDir t;
  WriteFile(t / "bin", "a file, not a folder");
  auto st = writeRuntimeKeyFile("key", t / "bin/resources");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(),
            "failed to create resources directory: mkdir " + (t / "bin").string() + ": not a directory");
}

TEST(IntegrityKeyTest, FromSourcesAndFromZip) {
  TempDir t;
  WriteFile(t / "p/out/main/index.js", "main");
  SourceSet set{{"out", "out"}};
  auto key = GenerateRuntimeKeyFromSources(t / "p", set, t / "bin/resources");
  ASSERT_TRUE(key) << key.error().Message();
  EXPECT_EQ(RecoverSignedChecksum(*key, kPublicPem).value_or(""), GetSourcesChecksum(t / "p", set).value());
  EXPECT_EQ(ReadRuntimeKeyFile(t / "bin/resources/vorkantel.app.id").value_or(""), *key);

  auto noZip = GenerateRuntimeKey(t / "bin/resources");
  ASSERT_FALSE(noZip);
  EXPECT_EQ(noZip.error().Message(), "open " + (t / "bin/resources/app.zip").string() + ": no such file or directory");

  ASSERT_TRUE(PackageFilesIntoZip(t / "bin/resources/app.zip", t / "p", set));
  auto zipKey = GenerateRuntimeKey(t / "bin/resources");
  ASSERT_TRUE(zipKey) << zipKey.error().Message();
  EXPECT_EQ(RecoverSignedChecksum(*zipKey, kPublicPem).value_or(""),
            Sha256Hex(testing::ReadFile(t / "bin/resources/app.zip")));
}

TEST(PrivateKeyTest, ParsesOnlyPkcs8Rsa) {
  TempDir t;
  auto noPem = parsePrivateKey("no PEM block here");
  ASSERT_FALSE(noPem);
  EXPECT_EQ(noPem.error().Message(), "failed to decode private key PEM");

  auto garbage = parsePrivateKey("-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n");
  ASSERT_FALSE(garbage);
  EXPECT_THAT(garbage.error().Message(), StartsWith("failed to parse private key: "));

  // Keys of other kinds and forms, made by OpenSSL's own tool.
  auto gen = testing::RunProgram("openssl", {"genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out",
                                      (t / "ec.pem").string()},
                          t.path());
  ASSERT_EQ(gen.exitCode, 0) << gen.err;
  auto ec = parsePrivateKey(testing::ReadFile(t / "ec.pem"));
  ASSERT_FALSE(ec);
  EXPECT_EQ(ec.error().Message(), "private key is not RSA");

  gen = testing::RunProgram("openssl", {"genrsa", "-traditional", "-out", (t / "pkcs1.pem").string(), "2048"}, t.path());
  ASSERT_EQ(gen.exitCode, 0) << gen.err;
  ASSERT_THAT(testing::ReadFile(t / "pkcs1.pem"), HasSubstr("BEGIN RSA PRIVATE KEY"));
  auto pkcs1 = parsePrivateKey(testing::ReadFile(t / "pkcs1.pem"));
  ASSERT_FALSE(pkcs1);
  EXPECT_THAT(pkcs1.error().Message(), StartsWith("failed to parse private key: "));

  auto own = getPrivateKey();
  ASSERT_TRUE(own) << own.error().Message();
  EXPECT_EQ(EVP_PKEY_get_bits(own->get()), 2048);
}

// The tool holds the key only masked: no line of the PEM body appears in the binary.
TEST(PrivateKeyTest, BinaryDoesNotHoldTheKeyText) {
  std::string pem = testing::ReadFile(generated::kIntegrityPrivateKeyFile);
  std::string binary = testing::ReadFile("/proc/self/exe");
  ASSERT_TRUE(getPrivateKey());
  size_t lines = 0;
  for (const std::string& line : Split(pem, '\n')) {
    if (line.size() < 16 || line.starts_with("-----")) continue;
    ++lines;
    EXPECT_EQ(binary.find(line), std::string::npos) << line;
  }
  EXPECT_GT(lines, 20u);
}

}  // namespace
}  // namespace vk
