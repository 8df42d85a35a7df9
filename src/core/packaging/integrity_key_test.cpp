#include "core/packaging/integrity_key.h"

#include <atomic>
#include <fstream>
#include <thread>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <zlib.h>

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

  // A link to a folder inside out/ is read as the folder it leads to.
  WriteFile(t / "p/out/sub/x", "x");
  fs::create_symlink(t / "p/out/sub", t / "p/out/link");
  EXPECT_EQ(GetSourcesChecksum(t / "p", set).value_or(""),
            Sha256Hex("out/link/xx" "out/main2.jslet a = 2;" "out/sub/xx"));
}

// The checksum pass reads ahead of the hash in chunks: files spanning chunks, one of exactly a
// chunk, empty ones, runs of small files sharing a chunk and files that do not fit the room left
// in one are fed whole and in order, each sealed with the CRC-32 of its bytes; a file that fails
// stops the pass at it, whatever was read ahead.
TEST(GetSourcesChecksumTest, ReadsAheadOfTheHashInOrder) {
  TempDir t;
  std::string big;
  for (int i = 0; big.size() < (3u << 20) + 7; ++i) big += fmt::format("line {}\n", i);
  big.resize((3u << 20) + 7);
  std::vector<std::pair<std::string, std::string>> contents = {
      {"out/a", ""}, {"out/b", big}, {"out/c", big.substr(0, 1u << 20)}, {"out/d", "d"}, {"out/e", ""}};
  for (int i = 0; i < 400; ++i) contents.emplace_back(fmt::format("out/m{:03}", i), big.substr(i, 7 * i % 3001));
  contents.emplace_back("out/n", big.substr(5, 70u << 10));
  contents.emplace_back("out/o", big.substr(9, 600u << 10));
  contents.emplace_back("out/p", "");
  std::string fed;
  for (const auto& [name, bytes] : contents) {
    WriteFile(t / "p" / name, bytes);
    fed += name + bytes;
  }
  auto files = collectFiles(t / "p", {{"out", "out"}});
  ASSERT_TRUE(files);
  ASSERT_EQ(files->size(), contents.size());
  EXPECT_EQ(sealFiles(*files).value_or(""), Sha256Hex(fed));
  for (size_t i = 0; i < files->size(); ++i) {
    const std::string& bytes = contents[i].second;
    EXPECT_TRUE((*files)[i].sealed) << contents[i].first;
    EXPECT_EQ((*files)[i].digest, crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())))
        << contents[i].first;
  }

  // A /proc file lists as empty and then reads as more: it changed size.
  fs::create_symlink("/proc/self/status", t / "p/status");
  WriteFile(t / "p/zz", big);
  auto failing = collectFiles(t / "p", {{"out", "out"}, {"status", "out/c2"}, {"zz", "zz"}});
  ASSERT_TRUE(failing);
  ASSERT_EQ(failing->size(), contents.size() + 2);
  auto st = sealFiles(*failing);
  ASSERT_FALSE(st);
  EXPECT_THAT(st.error().Message(), HasSubstr("read " + (t / "p/status").string() + ": the file changed size"));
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

// Rewrites the file in place with the same size, as a watcher or a log inside a package does.
void rewriteInPlace(const fs::path& file, const std::string& content) {
  std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
  f.write(content.data(), static_cast<std::streamsize>(content.size()));
}

// A file changed after the checksum pass read it, in each way that keeps what a size check sees:
// the key would open an archive other than the one sealed, so nothing may be written.
TEST(SealTest, AFileChangedBetweenThePassesFailsNamingIt) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> change;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"same size, time set back",
       [](const fs::path& f) {
         const auto before = fs::last_write_time(f);
         rewriteInPlace(f, "let a = 2;");
         fs::last_write_time(f, before);
       },
       "the file changed while it was being packed and sealed"},
      {"same bytes, touched",
       [](const fs::path& f) { fs::last_write_time(f, fs::last_write_time(f) + std::chrono::seconds(1)); },
       "the file changed while it was being packed and sealed"},
      {"grown", [](const fs::path& f) { WriteFile(f, "let a = 10;"); }, "the file changed size"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir t;
    WriteFile(t / "p/out/main/index.js", "let a = 1;");
    WriteFile(t / "p/out/main/other.js", "other");
    auto files = collectFiles(t / "p", {{"out", "out"}});
    ASSERT_TRUE(files);
    auto checksum = sealFiles(*files);
    ASSERT_TRUE(checksum);
    auto key = generateRuntimeKeyWithChecksum(*checksum, t / "res");
    ASSERT_TRUE(key);
    c.change(t / "p/out/main/index.js");
    auto st = writeBinaryFiles(t / "res", *files, *key);
    ASSERT_FALSE(st);
    EXPECT_THAT(st.error().Message(), StartsWith("read " + (t / "p/out/main/index.js").string() + ": "));
    EXPECT_THAT(st.error().Message(), HasSubstr(c.message));
    EXPECT_FALSE(fs::exists(t / "res/app.bin"));
  }
}

// Rewrites a file in place, with the same size and other bytes each time, for as long as it lives.
class Rewriter {
 public:
  Rewriter(fs::path file, size_t size)
      : thread_([this, file = std::move(file), size] {
          for (char c = '1'; !done_; c = c == '9' ? '1' : static_cast<char>(c + 1))
            rewriteInPlace(file, std::string(size, c));
        }) {}
  ~Rewriter() {
    done_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> done_{false};
  std::thread thread_;
};

// What a sealed app.bin must give the runtime: the signed checksum is that of what it holds.
void expectOpens(const fs::path& resources, const std::string& key) {
  auto archive = EncryptedArchive::Open(resources / "app.bin", key);
  ASSERT_TRUE(archive) << archive.error().Message();
  EXPECT_EQ(archive->Checksum().value_or("unreadable"), RecoverSignedChecksum(key, kPublicPem).value_or("unsigned"));
}

// A second thread rewrites a packed file with the same size for as long as the packing lasts:
// each build either fails naming that file, or leaves an application that opens.
TEST(SealTest, AFileRewrittenWhileSealedFailsNamingItOrTheArchiveOpens) {
  TempDir t;
  WriteFile(t / "p/out/main/index.js", "main");
  for (int i = 0; i < 40; ++i) WriteFile(t / fmt::format("p/node_modules/a/f{}.js", i), std::string(20000, 'a' + i % 26));
  const fs::path log = t / "p/node_modules/a/debug.log";
  WriteFile(log, std::string(300000, '0'));
  SourceSet set{{"out", "out"}, {"node_modules/a", "node_modules/a"}};

  Rewriter writer(log, 300000);
  // Until a build has met the writer (it rewrites far faster than a build packs).
  int failed = 0;
  for (int build = 0; build < 10 || (failed == 0 && build < 500); ++build) {
    const fs::path resources = t / fmt::format("res{}", build);
    auto key = PackAndSealBinary(resources, t / "p", set);
    if (!key) {
      ++failed;
      EXPECT_THAT(key.error().Message(), StartsWith("read " + log.string() + ": the file changed"));
      EXPECT_FALSE(fs::exists(resources / "app.bin"));
      continue;
    }
    expectOpens(resources, *key);
  }
  EXPECT_GT(failed, 0);
}

TEST(SealTest, ZipRefusesAFileChangedWhileItWasRead) {
  TempDir t;
  WriteFile(t / "p/out/main/index.js", "main");
  const fs::path log = t / "p/out/debug.log";
  WriteFile(log, std::string(300000, '0'));
  Rewriter writer(log, 300000);
  int failed = 0;
  for (int build = 0; build < 10 || (failed == 0 && build < 500); ++build) {
    const fs::path zip = t / fmt::format("app{}.zip", build);
    auto st = PackageFilesIntoZip(zip, t / "p", {{"out", "out"}});
    if (!st) {
      ++failed;
      EXPECT_THAT(st.error().Message(), StartsWith("read " + log.string() + ": the file changed"));
      EXPECT_FALSE(fs::exists(zip));
      continue;
    }
    auto opened = ZipArchive::Open(zip);
    ASSERT_TRUE(opened) << opened.error().Message();
    for (size_t i = 0; i < opened->Names().size(); ++i) EXPECT_TRUE(opened->Read(i)) << opened->Names()[i];
  }
  EXPECT_GT(failed, 0);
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
