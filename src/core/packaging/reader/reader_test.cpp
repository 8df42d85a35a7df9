/*
 * Packs a small project in a temporary folder, reads it back through AppArchive or
 * EncryptedArchive, and checks either the extracted files or the wording of the failure. The
 * fixture's PackEncrypted produces app.bin with its runtime key, and the damage tests then rewrite
 * the packed file or the key file in place. Damage is expected to surface at one of two stages: on
 * opening, when the structure or the padding no longer fits, or at the integrity check, when the
 * bytes still decrypt but differ from what was sealed.
 */
#include "core/packaging/reader/reader.h"

#include <gmock/gmock.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "os/fs.h"
#include "util/sha256.h"
#include "core/packaging/archive.h"
#include "util/base64.h"
#include "core/packaging/integrity_key.h"
#include "core/packaging/packaging_testing.h"
#include "testing/testing.h"
#include "vk/integrity_public_key.h"

namespace vk {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using testing::TempDir;
using testing::WriteFile;

const std::string kPublicPem = generated::kIntegrityPublicKeyPem;

// A small project packed the way a build packs it: key from the sources, then the archive.
class ReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(t_ / "p/out/main/index.js", "require('./lib')");
    WriteFile(t_ / "p/out/main/lib.js", std::string(70000, 'l'));
    WriteFile(t_ / "p/out/empty.txt", "");
    WriteFile(t_ / "p/package.json", "{\"name\":\"demo\"}");
    // node_modules/absent is never created on disk, so packing this set also shows that a listed
    // source which does not exist is left out: the first test expects no entry for it in Names.
    set_ = {{"out", "out"}, {"package.json", "package.json"}, {"node_modules/absent", "node_modules/absent"}};
  }

  fs::path Resources() const { return t_ / "bin/resources"; }

  // Uses EXPECT rather than ASSERT because gtest's fatal assertions only work in functions that
  // return void. After a failure it carries on with an empty key, so the first reported message is
  // the one to read.
  std::string PackEncrypted() {
    auto key = GenerateRuntimeKeyFromSources(t_ / "p", set_, Resources());
    EXPECT_TRUE(key) << key.error().Message();
    auto st = WriteBinary(Resources(), t_ / "p", set_, key.value_or(""));
    EXPECT_TRUE(st) << st.error().Message();
    return key.value_or("");
  }

  TempDir t_;
  SourceSet set_;
};

TEST_F(ReaderTest, OpensVerifiesAndExtractsAnEncryptedApplication) {
  PackEncrypted();
  // No decryption key is passed in: it has to come out of the runtime key file with the help of
  // the public key.
  auto app = AppArchive::Open(Resources(), kPublicPem);
  ASSERT_TRUE(app) << app.error().Message();
  EXPECT_TRUE(app->Encrypted());
  EXPECT_THAT(app->Names(), ElementsAre("out/empty.txt", "out/main/index.js", "out/main/lib.js", "package.json"));
  ASSERT_TRUE(app->ExtractTo(t_ / "x"));
  EXPECT_EQ(testing::ReadFile(t_ / "x/out/main/lib.js"), std::string(70000, 'l'));
  EXPECT_EQ(testing::ReadFile(t_ / "x/out/empty.txt"), "");
  EXPECT_EQ(testing::ReadFile(t_ / "x/package.json"), "{\"name\":\"demo\"}");
}

TEST_F(ReaderTest, OpensAndVerifiesAZipApplication) {
  ASSERT_TRUE(MakeDirs(Resources()));
  ASSERT_TRUE(PackageFilesIntoZip(Resources() / "app.zip", t_ / "p", set_));
  // The order is the reverse of PackEncrypted: nothing in a zip depends on the key, so the
  // finished app.zip is sealed afterwards and must exist by now.
  ASSERT_TRUE(GenerateRuntimeKey(Resources()));
  auto app = AppArchive::Open(Resources(), kPublicPem);
  ASSERT_TRUE(app) << app.error().Message();
  EXPECT_FALSE(app->Encrypted());
  ASSERT_TRUE(app->ExtractTo(t_ / "x"));
  EXPECT_EQ(testing::ReadFile(t_ / "x/out/main/index.js"), "require('./lib')");

  // One changed byte anywhere in the zip breaks the seal.
  std::string zip = testing::ReadFile(Resources() / "app.zip");
  // A zip ends with its directory record, so this byte belongs to no packed file; the expected
  // failure shows that the seal covers the container as well as the contents.
  zip[zip.size() - 1] ^= 1;
  WriteFile(Resources() / "app.zip", zip);
  auto broken = AppArchive::Open(Resources(), kPublicPem);
  ASSERT_FALSE(broken);
  EXPECT_THAT(broken.error().Message(), HasSubstr("app.zip: integrity check failed"));
}

TEST_F(ReaderTest, WrongKeysAreReportedNeverDecodedIntoGarbage) {
  std::string key = PackEncrypted();
  // Under CBC a wrong key still yields valid padding about once in 256 tries. With 300 keys the
  // chance that at least one gets past the padding is about 69%, so a reader that relied on
  // padding alone would probably be caught here.
  for (int i = 0; i < 300; ++i) {
    std::string wrong = Base64Encode(fmt::format("wrong key {}", i));
    auto archive = EncryptedArchive::Open(Resources() / "app.bin", wrong);
    ASSERT_FALSE(archive) << "key " << i << " opened the archive";
    EXPECT_THAT(archive.error().Message(), StartsWith((Resources() / "app.bin").string() + ": cannot decrypt"));
    EXPECT_THAT(archive.error().Message(), HasSubstr("wrong key or damaged archive"));
  }
  EXPECT_TRUE(EncryptedArchive::Open(Resources() / "app.bin", key));
}

TEST_F(ReaderTest, DamagedArchivesAreReportedWithTheirName) {
  std::string key = PackEncrypted();
  const fs::path bin = Resources() / "app.bin";
  const std::string good = testing::ReadFile(bin);
  // The cases need the index size to aim at a byte. The index starts at byte 8, so 8 + indexSize -
  // 17 is the last byte of its second-last 16-byte block. CBC carries that flip into the same bit
  // of the final plaintext byte, turning a padding length of 1 to 16 into 65 to 80. The table
  // follows with 12 bytes a row, so 12 * 1 + 8 is byte 8 of the second row, which the message
  // counts as row 1.
  auto raw = packaging_testing::ReadRawBin(bin);

  struct Case {
    std::string what;
    std::function<void(std::string&)> damage;
    std::string message;
  } cases[] = {
      {"truncated", [](std::string& d) { d.resize(d.size() - 10); }, "damaged archive"},
      {"cut to the header", [](std::string& d) { d.resize(6); }, "damaged archive: shorter than its header"},
      {"appended", [](std::string& d) { d += "junk"; }, "damaged archive: 4 bytes after the last entry"},
      {"count", [](std::string& d) { d[0] = 9; }, "damaged archive"},
      // CBC: a flip in the block before the last flips the padding length byte, always invalid. (A
      // flip further up only garbles names, which the padding cannot notice; the seal does.)
      {"index padding", [&](std::string& d) { d[8 + raw.indexSize - 17] ^= 0x40; }, "cannot decrypt the paths index"},
      {"table size", [&](std::string& d) { d[8 + raw.indexSize + 12 * 1 + 8] ^= 0x40; }, "table row 1"},
      {"last entry padding", [](std::string& d) { d[d.size() - 17] ^= 0x40; }, "cannot decrypt \"package.json\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string data = good;
    c.damage(data);
    WriteFile(bin, data);
    auto archive = EncryptedArchive::Open(bin, key);
    ASSERT_FALSE(archive);
    EXPECT_THAT(archive.error().Message(), StartsWith(bin.string() + ": "));
    EXPECT_THAT(archive.error().Message(), HasSubstr(c.message));
  }

  // A change inside an entry's data still decrypts with valid padding; the seal catches it.
  std::string data = good;
  // Row 2 is the third name, the 70000-byte lib.js, so a byte this close to its start is far from
  // the final blocks that decide the padding. The shorter entries would not reach this far.
  data[raw.rows[2].offset + 16 + 100] ^= 1;
  WriteFile(bin, data);
  auto archive = EncryptedArchive::Open(bin, key);
  ASSERT_TRUE(archive) << archive.error().Message();
  auto st = VerifyEncryptedArchive(*archive, key, kPublicPem);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), bin.string() + ": integrity check failed: the contents do not match the integrity key");
}

TEST_F(ReaderTest, KeyFileAndSignatureProblems) {
  std::string key = PackEncrypted();
  const fs::path id = Resources() / kRuntimeKeyFileName;
  std::string good = testing::ReadFile(id);

  // 344 characters is the Base64 form of a 256-byte signature: 86 groups of four. Dropping one
  // leaves 343, which the length field exposes before any signature is checked.
  WriteFile(id, good.substr(0, good.size() - 1));
  auto shortFile = AppArchive::Open(Resources(), kPublicPem);
  ASSERT_FALSE(shortFile);
  EXPECT_EQ(shortFile.error().Message(),
            id.string() + ": damaged integrity key file: the length field says 344 bytes but 343 follow");
  WriteFile(id, "ab");
  EXPECT_THAT(AppArchive::Open(Resources(), kPublicPem).error().Message(), HasSubstr("damaged integrity key file"));

  // A key signed by another private key does not open with this public key.
  TempDir other;
  auto gen = testing::RunProgram("openssl", {"genpkey", "-algorithm", "RSA", "-out", (other / "k.pem").string()}, other.path());
  ASSERT_EQ(gen.exitCode, 0) << gen.err;
  auto foreign = parsePrivateKey(testing::ReadFile(other / "k.pem"));
  ASSERT_TRUE(foreign);
  // The checksum is the right one for these sources, so only the signer differs and the refusal
  // cannot come from changed contents.
  auto sig = signChecksum(foreign->get(), GetSourcesChecksum(t_ / "p", set_).value());
  ASSERT_TRUE(sig);
  auto recovered = RecoverSignedChecksum(Base64Encode(*sig), kPublicPem);
  ASSERT_FALSE(recovered);
  EXPECT_EQ(recovered.error().Message(), "integrity key was not signed with the integrity private key");

  // Opening with the restored key file shows that the failures above came from that file alone,
  // before the archive itself is removed.
  WriteFile(id, good);
  EXPECT_TRUE(AppArchive::Open(Resources(), kPublicPem));
  fs::remove(Resources() / "app.bin");
  auto none = AppArchive::Open(Resources(), kPublicPem);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Message(), "no app.bin or app.zip in " + Resources().string());
}

// Archive paths are the writer's to choose; the reader never writes outside the target folder.
TEST_F(ReaderTest, ExtractionRefusesNamesThatLeaveTheFolder) {
  // Seen from x/inner this name leads to x/escape.json, the path checked at the end. Opening still
  // succeeds, because the seal vouches for the contents and not for where a name leads.
  set_ = {{"package.json", "../escape.json"}};
  PackEncrypted();
  auto app = AppArchive::Open(Resources(), kPublicPem);
  ASSERT_TRUE(app) << app.error().Message();
  auto st = app->ExtractTo(t_ / "x/inner");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "refusing to extract \"../escape.json\": the name would leave " + (t_ / "x/inner").string());
  EXPECT_FALSE(fs::exists(t_ / "x/escape.json"));
}

}  // namespace
}  // namespace vk
