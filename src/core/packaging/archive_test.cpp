/*
 * Packs small trees built in temporary folders and checks the resulting app.bin from two sides.
 * ReadRawBin exposes the layout (index size, rows, offsets, file size), while readBack decrypts
 * the archive through EncryptedArchive, so writer and reader are tested against each other with
 * one shared key. The padding and cipher helpers are checked first, since the sizes expected later
 * follow from them. Failure tests compare the message and also look at the output folder, where no
 * partial file may stay. Two tests go below WriteBinary: one calls collectFiles directly, the
 * other gives writeBinaryFiles hand-made listings whose sizes do not match the disk.
 */
#include "core/packaging/archive.h"
#include "util/openssl.h"

#include <sys/stat.h>

#include <gmock/gmock.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "util/base64.h"
#include "core/packaging/packaging_testing.h"
#include "core/packaging/reader/reader.h"
#include "testing/testing.h"

namespace vk {
namespace {

namespace fs = std::filesystem;
using testing::ListFolder;
using packaging_testing::ReadRawBin;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::TempDir;
using testing::WriteFile;

// Has to be valid Base64, because WriteBinary decodes the key text before deriving the AES key;
// text that does not decode is refused, as ReportsKeyAndOutputFolderFailures shows.
const std::string kKey = Base64Encode("a signature standing in for the integrity key");

// An archive read back as two parallel vectors: contents[i] belongs to names[i], both in stored
// order.
struct Stored {
  std::vector<std::string> names;
  std::vector<std::string> contents;
};

// Returns a value, so it cannot use ASSERT macros, which return void. An archive that does not
// open is recorded as a failure and gives an empty Stored, so the caller's own expectations then
// fail too instead of the test crashing.
Stored readBack(const fs::path& appBin, const std::string& key = kKey) {
  auto archive = EncryptedArchive::Open(appBin, key);
  EXPECT_TRUE(archive) << archive.error().Message();
  Stored s;
  if (!archive) return s;
  for (size_t i = 0; i < archive->Entries().size(); ++i) {
    s.names.push_back(archive->Entries()[i].Name);
    auto content = archive->Read(i);
    EXPECT_TRUE(content) << content.error().Message();
    // A failed read still adds an empty string, which keeps both vectors the same length and later
    // indexes valid.
    s.contents.push_back(content.value_or(""));
  }
  return s;
}

TEST(Pkcs7PadTest, AlwaysAddsOneToSixteenBytes) {
  EXPECT_EQ(pkcs7Pad("", 16), std::string(16, '\x10'));
  EXPECT_EQ(pkcs7Pad(std::string(15, 'a'), 16), std::string(15, 'a') + "\x01");
  // Input that already fills its block gains a whole block of sixteen 0x10 bytes. Without it, the
  // reader could not tell padding from data, as it takes the pad length from the last byte.
  EXPECT_EQ(pkcs7Pad(std::string(16, 'a'), 16), std::string(16, 'a') + std::string(16, '\x10'));
  EXPECT_EQ(pkcs7Pad(std::string(17, 'a'), 16), std::string(17, 'a') + std::string(15, '\x0f'));
}

TEST(AesEncryptTest, IvThenCiphertextThatOpenSslDecrypts) {
  std::string key(32, '\x07');
  auto blob = aesEncrypt("seventeen bytes!!", key);
  ASSERT_TRUE(blob);
  // 17 bytes pad to 32, and the 16-byte IV in front makes 48.
  ASSERT_EQ(blob->size(), 48u);
  auto again = aesEncrypt("seventeen bytes!!", key);
  EXPECT_NE(blob->substr(0, 16), again->substr(0, 16)) << "every blob draws a fresh IV";

  // Decrypts with OpenSSL directly rather than with the project's reader, so a mistake shared by
  // writer and reader cannot hide. The 32-byte key selects AES-256, and the blob's first 16 bytes
  // serve as the IV.
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  unsigned char out[64];
  int len = 0, fin = 0;
  const auto* b = reinterpret_cast<const unsigned char*>(blob->data());
  ASSERT_EQ(EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, reinterpret_cast<const unsigned char*>(key.data()), b), 1);
  // OpenSSL holds the last block back until the final call, as it may be padding: of the 32
  // ciphertext bytes this yields 16, and the final call adds the one remaining byte at out + len,
  // 17 in all.
  ASSERT_EQ(EVP_DecryptUpdate(ctx.get(), out, &len, b + 16, 32), 1);
  ASSERT_EQ(EVP_DecryptFinal_ex(ctx.get(), out + len, &fin), 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), len + fin), "seventeen bytes!!");

  auto bad = aesEncrypt("x", "short");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Message(), "crypto/aes: invalid key size 5");
}

// Covers the three padding cases: nothing, exactly one block, and one byte more than a block.
// Sixteen and seventeen bytes both encrypt to 48, so only origSize tells them apart.
TEST(WriteBinaryTest, EntrySizesFollowThePadding) {
  TempDir t;
  WriteFile(t / "p/empty", "");
  WriteFile(t / "p/sixteen", std::string(16, 's'));
  WriteFile(t / "p/seventeen", std::string(17, 's'));
  ASSERT_TRUE(WriteBinary(t / "res", t / "p", {{"empty", ""}, {"sixteen", ""}, {"seventeen", ""}}, kKey));

  auto raw = ReadRawBin(t / "res/app.bin");
  ASSERT_EQ(raw.n, 3u);
  // Stored in source-path order: empty, seventeen, sixteen.
  EXPECT_EQ(raw.rows[0].origSize, 0u);
  EXPECT_EQ(raw.rows[0].encSize, 32u);
  EXPECT_EQ(raw.rows[1].origSize, 17u);
  EXPECT_EQ(raw.rows[1].encSize, 48u);
  EXPECT_EQ(raw.rows[2].origSize, 16u);
  EXPECT_EQ(raw.rows[2].encSize, 48u);
  // "empty;seventeen;sixteen" has 23 bytes and pads to 32.
  EXPECT_EQ(raw.indexSize, 48u);
  // The blobs start after an 8-byte header, the encrypted index and one 12-byte row per entry: 8 +
  // 48 + 36 = 92. Each blob must begin where the previous one ends, at 92, 124 and 172, and the
  // last must end at the file's end, 220, so gaps and trailing bytes are both caught.
  uint32_t offset = 8 + raw.indexSize + 12 * 3;
  for (const auto& row : raw.rows) {
    EXPECT_EQ(row.offset, offset);
    offset += row.encSize;
  }
  EXPECT_EQ(raw.fileSize, offset);
  Stored s = readBack(t / "res/app.bin");
  EXPECT_THAT(s.names, ElementsAre("empty", "seventeen", "sixteen"));
  EXPECT_THAT(s.contents, ElementsAre("", std::string(17, 's'), std::string(16, 's')));
}

TEST(WriteBinaryTest, OneEntryArchiveLayout) {
  TempDir t;
  WriteFile(t / "p/out/main/index.js", "console.log(1)\n");
  ASSERT_TRUE(WriteBinary(t / "res", t / "p", {{"out", "out"}}, kKey));
  // The name "out/main/index.js" has 17 bytes, so the index takes 16 + 32 = 48. The only blob then
  // starts at 8 + 48 + 12 = 68, and its 15 bytes encrypt to 32, which ends the file at 100.
  auto raw = ReadRawBin(t / "res/app.bin");
  EXPECT_EQ(raw.n, 1u);
  EXPECT_EQ(raw.indexSize, 48u);
  ASSERT_EQ(raw.rows.size(), 1u);
  EXPECT_EQ(raw.rows[0].offset, 68u);
  EXPECT_EQ(raw.rows[0].origSize, 15u);
  EXPECT_EQ(raw.rows[0].encSize, 32u);
  EXPECT_EQ(raw.fileSize, 100u);
  EXPECT_THAT(readBack(t / "res/app.bin").names, ElementsAre("out/main/index.js"));
}

// Stored order is the checksum's feed order: source paths by byte value, then each directory's
// files by full path, which is not the order of the names themselves.
TEST(WriteBinaryTest, StoresFilesInChecksumFeedOrder) {
  TempDir t;
  WriteFile(t / "p/node_modules/a/index.js", "a");
  WriteFile(t / "p/node_modules/a-b/index.js", "ab");
  WriteFile(t / "p/out/a/b", "1");
  WriteFile(t / "p/out/a-c", "2");
  WriteFile(t / "p/out/B", "3");
  WriteFile(t / "p/package.json", "{}");
  // Sorting all full paths together would put a-b/index.js before a/index.js, since "-" (0x2d) is
  // below "/" (0x2f). As separate source paths, "node_modules/a" is a prefix of "node_modules/a-b"
  // and comes first.
  SourceSet set{{"node_modules/a", "node_modules/a"},
                {"node_modules/a-b", "node_modules/a-b"},
                {"out", "out"},
                {"package.json", "package.json"}};
  ASSERT_TRUE(WriteBinary(t / "res", t / "p", set, kKey));
  auto files = collectFiles(t / "p", set);
  ASSERT_TRUE(files);
  std::vector<std::string> collected;
  for (const auto& f : *files) collected.push_back(f.name);
  // Within out/ the full paths decide: "B" sorts before the lowercase names, and "a-c" before
  // "a/b", again because "-" is below "/".
  EXPECT_THAT(collected, ElementsAre("node_modules/a/index.js", "node_modules/a-b/index.js", "out/B", "out/a-c",
                                     "out/a/b", "package.json"));
  EXPECT_EQ(readBack(t / "res/app.bin").names, collected);
}

// Sizes of a large tree are looked up on several threads; the failure reported is still the
// earliest file's, and the sizes are those of the right files.
TEST(CollectFilesTest, ManyFilesKeepTheirOrderSizesAndTheEarliestFailure) {
  TempDir t;
  // The zero-padded numbers make byte order equal numeric order, and sizes cycling from 0 to 49
  // reveal a size assigned to a neighbouring file.
  for (int i = 0; i < 3000; ++i) WriteFile(t / "p/out" / fmt::format("f{:04}", i), std::string(static_cast<size_t>(i % 50), 'x'));
  auto files = collectFiles(t / "p", {{"out", "out"}});
  ASSERT_TRUE(files);
  ASSERT_EQ(files->size(), 3000u);
  for (size_t i = 0; i < files->size(); ++i) {
    ASSERT_EQ((*files)[i].name, fmt::format("out/f{:04}", i));
    ASSERT_EQ((*files)[i].size, i % 50) << i;
  }

  // Two failures far apart, so that different threads meet them.
  fs::create_directories(t / "p/out/f2600x");
  fs::remove(t / "p/out/f2600");
  fs::create_symlink(t / "p/out/f2600x", t / "p/out/f2600");
  // The regular file has to go first, as a link cannot be created over an existing name. The link
  // itself can be made although its target does not exist.
  fs::remove(t / "p/out/f0700");
  fs::create_symlink(t / "p/nowhere", t / "p/out/f0700");
  auto failed = collectFiles(t / "p", {{"out", "out"}});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Message(), "open " + (t / "p/out/f0700").string() + ": dangling symbolic link to \"" +
                                          (t / "p/nowhere").string() + "\"");
}

TEST(WriteBinaryTest, RoundTripOfATreeWithLargeAndManyFiles) {
  TempDir t;
  std::vector<std::pair<std::string, std::string>> expected;
  // Three MiB plus 5 bytes, so the content ends in the middle of a cipher block.
  std::string big(3 * (1 << 20) + 5, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 7919) >> 3);
  WriteFile(t / "p/app/big.bin", big);
  for (int i = 0; i < 120; ++i) {
    // Starting at 1000 keeps every number four digits long, so the stored order follows i. File 0
    // is empty and file 119 has 4403 bytes.
    std::string name = fmt::format("app/lib/m{}.js", 1000 + i);
    WriteFile(t / "p" / name, std::string(static_cast<size_t>(i * 37), static_cast<char>('a' + i % 26)));
  }
  WriteFile(t / "p/conf/settings.json", "{\"a\":1}");
  // On Linux a backslash is an ordinary character in a file name; the archive name turns it into
  // "/", so this file comes back as win/name.txt.
  WriteFile(t / "p/win\\name.txt", "backslash");
  // Archives hold files only, so this folder leaves no entry and the count below stays at 1 + 120
  // + 2 = 123.
  fs::create_directories(t / "p/app/empty-dir");
  // A file entry with its own archive path, and one that takes its base name.
  SourceSet set{{"app", "app"}, {"conf/settings.json", "settings.json"}, {"win\\name.txt", ""}};
  ASSERT_TRUE(WriteBinary(t / "out/deep/res", t / "p", set, kKey));

  Stored s = readBack(t / "out/deep/res/app.bin");
  ASSERT_EQ(s.names.size(), 123u);
  EXPECT_EQ(s.names[0], "app/big.bin");
  EXPECT_EQ(s.contents[0], big);
  EXPECT_EQ(s.names[1], "app/lib/m1000.js");
  EXPECT_EQ(s.contents[120], std::string(119 * 37, static_cast<char>('a' + 119 % 26)));
  EXPECT_EQ(s.names[121], "settings.json");
  EXPECT_EQ(s.contents[121], "{\"a\":1}");
  EXPECT_EQ(s.names[122], "win/name.txt");
  EXPECT_EQ(s.contents[122], "backslash");
  EXPECT_THAT(ListFolder(t / "out/deep/res"), ElementsAre("app.bin"));
}

TEST(WriteBinaryTest, TwoRunsDifferInBytesButNotInContents) {
  TempDir t;
  WriteFile(t / "p/out/a.js", "alpha");
  WriteFile(t / "p/out/b.js", std::string(5000, 'b'));
  SourceSet set{{"out", "out"}};
  ASSERT_TRUE(WriteBinary(t / "one", t / "p", set, kKey));
  ASSERT_TRUE(WriteBinary(t / "two", t / "p", set, kKey));
  // Fresh IVs make the ciphertext differ on every run, so two archives can be compared only after
  // decryption.
  EXPECT_NE(testing::ReadFile(t / "one/app.bin"), testing::ReadFile(t / "two/app.bin"));
  Stored one = readBack(t / "one/app.bin");
  Stored two = readBack(t / "two/app.bin");
  EXPECT_EQ(one.names, two.names);
  EXPECT_EQ(one.contents, two.contents);
}

TEST(WriteBinaryTest, ReadsSymbolicLinksToFilesThrough) {
  TempDir t;
  WriteFile(t / "p/shared/real.js", "linked content");
  WriteFile(t / "p/out/plain.js", "plain");
  // The target lies outside out/ but inside the project folder, which is enough for a link to a
  // file. A link to a folder has to stay inside the folder being walked.
  fs::create_symlink(t / "p/shared/real.js", t / "p/out/link.js");
  fs::create_symlink(t / "p/shared/real.js", t / "p/top-link.js");
  ASSERT_TRUE(WriteBinary(t / "res", t / "p", {{"out", "out"}, {"top-link.js", "top-link.js"}}, kKey));
  Stored s = readBack(t / "res/app.bin");
  EXPECT_THAT(s.names, ElementsAre("out/link.js", "out/plain.js", "top-link.js"));
  EXPECT_THAT(s.contents, ElementsAre("linked content", "plain", "linked content"));
}

// A source path that links to a directory (a linked package folder) is walked at the link's
// target and stored under its own name; links to directories inside a walk are not followed.
TEST(WriteBinaryTest, ASourcePathLinkedToADirectoryIsPackedFromItsTarget) {
  TempDir t;
  WriteFile(t / "packages/linked/index.js", "linked");
  WriteFile(t / "packages/linked/lib/util.js", "util");
  fs::create_directories(t / "p/node_modules");
  fs::create_symlink(t / "packages/linked", t / "p/node_modules/linked");
  // The link is the source path itself, so its target may lie outside p. The names come from the
  // archive path given here, not from the target's location.
  ASSERT_TRUE(WriteBinary(t / "res", t / "p", {{"node_modules/linked", "node_modules/linked"}}, kKey));
  Stored s = readBack(t / "res/app.bin");
  EXPECT_THAT(s.names, ElementsAre("node_modules/linked/index.js", "node_modules/linked/lib/util.js"));
  EXPECT_THAT(s.contents, ElementsAre("linked", "util"));
}

TEST(WriteBinaryTest, SkipsMissingPathsAndRefusesAnEmptySet) {
  TempDir t;
  WriteFile(t / "p/package.json", "{}");
  ASSERT_TRUE(WriteBinary(t / "res", t / "p", {{"missing", "missing"}, {"package.json", "package.json"}}, kKey));
  EXPECT_THAT(readBack(t / "res/app.bin").names, ElementsAre("package.json"));

  fs::create_directories(t / "p/empty/nested");
  // One path does not exist and the other holds only folders, so the list ends up empty. That is
  // refused before the output folder is created.
  auto st = WriteBinary(t / "res2", t / "p", {{"missing", "missing"}, {"empty", "empty"}}, kKey);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "no files to write to binary");
  EXPECT_FALSE(fs::exists(t / "res2"));
}

TEST(WriteBinaryTest, RefusesANameWithTheIndexSeparator) {
  TempDir t;
  WriteFile(t / "p/out/a;b.js", "x");
  fs::create_directories(t / "res");
  // The index joins names with ";", so "out/a;b.js" would read back as the two names "out/a" and
  // "b.js" and no longer match the rows.
  auto st = WriteBinary(t / "res", t / "p", {{"out", "out"}}, kKey);
  ASSERT_FALSE(st);
  EXPECT_THAT(st.error().Message(), HasSubstr((t / "p/out/a;b.js").string()));
  EXPECT_THAT(st.error().Message(), HasSubstr("\"out/a;b.js\" contains \";\""));
  EXPECT_THAT(ListFolder(t / "res"), ElementsAre());
}

TEST(WriteBinaryTest, FilesThatCannotBeReadStopThePackingWithTheirName) {
  TempDir t;
  for (const char* d : {"p/target-dir", "p/out/sub", "p/dangling", "p/relative", "p/fifo"}) fs::create_directories(t / d);
  // The target is inside the project but outside out/, which is not enough for a link to a folder.
  fs::create_symlink(t / "p/target-dir", t / "p/out/dir-link");
  fs::create_symlink(t / "p/nowhere", t / "p/dangling/link");
  // Resolved from p/relative, this means p/gone/index.js, which does not exist. The message quotes
  // the target as the link spells it, not the resolved path.
  fs::create_symlink("../gone/index.js", t / "p/relative/link.js");
  // Opening a pipe for reading normally waits for a writer, so this case would hang rather than
  // fail if the file type were not checked.
  ASSERT_EQ(::mkfifo((t / "p/fifo/pipe").c_str(), 0644), 0);
  // /proc files report size 0 but have content: the size changes between listing and reading.
  fs::create_symlink("/proc/self/status", t / "p/proc-status");
  WriteFile(t / "secret", "outside the project");
  fs::create_directories(t / "p/leaks");
  fs::create_symlink(t / "secret", t / "p/leaks/secret");
  // Points from out/sub back to out, its own parent: following it would never end. Packing "out"
  // meets dir-link first, so this link gets a case of its own with out/sub as the source.
  fs::create_symlink("..", t / "p/out/sub/up");

  struct Case {
    std::string source;
    std::string message;
  } cases[] = {
      {"out", (t / "p/out/dir-link").string() + " links to " + (t / "p/target-dir").string() + ", outside " +
                  (t / "p/out").string() + ": only links to folders that stay inside it are packed"},
      {"out/sub", (t / "p/out/sub/up").string() + " links to " + (t / "p/out").string() +
                      ", outside " + (t / "p/out/sub").string()},
      {"leaks", (t / "p/leaks/secret").string() + " links to " + (t / "secret").string() + ", outside " +
                    (t / "p/leaks").string() + " and the project: only links to files inside the project"},
      {"dangling", "open " + (t / "p/dangling/link").string() + ": dangling symbolic link to \"" +
                       (t / "p/nowhere").string() + "\""},
      {"relative", "open " + (t / "p/relative/link.js").string() + ": dangling symbolic link to \"../gone/index.js\""},
      {"fifo", "read " + (t / "p/fifo/pipe").string() + ": not a regular file"},
      {"proc-status", "read " + (t / "p/proc-status").string() + ": the file changed size while it was being packed"},
  };
  fs::create_directories(t / "res");
  // Each source is packed alone, so one failure cannot mask another. The output folder exists
  // beforehand, which lets the listing prove that it stayed empty.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    auto st = WriteBinary(t / "res", t / "p", {{c.source, c.source}}, kKey);
    ASSERT_FALSE(st);
    EXPECT_THAT(st.error().Message(), HasSubstr(c.message));
    EXPECT_THAT(ListFolder(t / "res"), ElementsAre()) << "nothing half-written stays";
  }
}

// The workers take the largest files first, so a later file can fail before an earlier one is
// read; the report still names the earliest, as if the files had been packed one by one.
TEST(WriteBinaryTest, TheEarliestFailingFileIsReportedWhateverTheOrderOfWork) {
  TempDir t;
  fs::create_symlink("/proc/self/status", t / "proc");  // lists as empty, reads as more
  WriteFile(t / "big.js", "shrunk");  // listed larger: the largest, failing at its first reads
  std::vector<CollectedFile> files;
  for (int i = 0; i < 6; ++i) {
    WriteFile(t / fmt::format("f{}.js", i), std::string(1000 + i, 'a'));
    // These listings are true in size but leave the status times at 0. That is enough here, as
    // both runs fail while reading, before the final look at the times.
    files.push_back({.name = fmt::format("f{}.js", i), .path = (t / fmt::format("f{}.js", i)).string(),
                     .size = 1000u + i});
  }
  // Placed third, between f1.js and f2.js, while the other failing file comes last. Work taken by
  // size reaches big.js first, yet proc has to be the one reported.
  files.insert(files.begin() + 2, {.name = "proc", .path = (t / "proc").string(), .size = 0});
  files.push_back({.name = "big.js", .path = (t / "big.js").string(), .size = 3u << 20});
  auto st = writeBinaryFiles(t / "res", files, kKey);
  ASSERT_FALSE(st);
  EXPECT_THAT(st.error().Message(), HasSubstr("read " + (t / "proc").string() + ": the file changed size"));
  EXPECT_THAT(ListFolder(t / "res"), ElementsAre()) << "nothing half-written stays";

  // With proc gone, big.js is the only file that fails, which shows that its failure was real and
  // merely outranked in the first run.
  files.erase(files.begin() + 2);
  st = writeBinaryFiles(t / "res", files, kKey);
  ASSERT_FALSE(st);
  EXPECT_THAT(st.error().Message(), HasSubstr("read " + (t / "big.js").string() + ": the file changed size"));
}

// Links to folders inside out/ are walked like folders, within a bound: a graph that branches at
// every level (no cycle) stops the build long before it could list its paths.
TEST(WriteBinaryTest, LinksToFoldersInsideOutAreWalkedWithinABound) {
  TempDir t;
  // Builds folders l0 to l(levels-1), each with `files` empty files and three links to the next
  // level, so the number of paths triples with every level although the tree on disk stays small.
  auto graph = [&](const fs::path& out, int levels, int files) {
    for (int i = 0; i < levels; ++i) {
      fs::create_directories(out / fmt::format("l{}", i));
      for (int f = 0; f < files; ++f) WriteFile(out / fmt::format("l{}/f{}.js", i, f), "");
      // The last level gets no links, so none dangles and there is no cycle. A target such as
      // "../l1" is resolved from inside l0 and therefore stays within out/.
      if (i + 1 < levels)
        for (const char* link : {"a", "b", "c"})
          fs::create_symlink(fmt::format("../l{}", i + 1), out / fmt::format("l{}/{}", i, link));
    }
    WriteFile(out / fmt::format("l{}/leaf.js", levels - 1), "leaf");
  };
  graph(t / "small/out", 3, 0);
  ASSERT_TRUE(WriteBinary(t / "res", t / "small", {{"out", "out"}}, kKey));
  const std::vector<std::string> names = readBack(t / "res/app.bin").names;
  EXPECT_EQ(names.size(), 1u + 3 + 9);  // l2/leaf.js, l1/*/leaf.js, l0/*/*/leaf.js
  // Entries are named after the links walked through, not after the folder where the file really
  // lies, so the one leaf on disk is stored 13 times.
  EXPECT_THAT(names, ::testing::Contains("out/l0/b/c/leaf.js"));

  // Files at every level make the bound come within a few levels.
  graph(t / "deep/out", 18, 40);
  // With 18 levels, l17's leaf alone can be reached from l0 in 3^17 = 129,140,163 ways, so the
  // walk has to stop while it is still counting. Paths through seven links from l0 already bring
  // 40 x 3^7 = 87,480 files.
  auto st = WriteBinary(t / "res2", t / "deep", {{"out", "out"}}, kKey);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), (t / "deep/out").string() +
                                      ": links add more than 100000 entries or 4 GiB to the application; replace the "
                                      "links to folders by what they should bring");
}

TEST(WriteBinaryTest, RefusesAnArchiveOf4GiBBeforeWritingAnything) {
  TempDir t;
  fs::create_directories(t / "p/out");
  // Sparse: nothing of it is read, since the sizes decide first.
  WriteFile(t / "p/out/huge.bin", "");
  // The plaintext alone is below 4 GiB; only padding, IV, index and row push the archive over, so
  // a check on plain sizes would miss it. The cast matters as well, because shifting a plain int
  // by 32 is undefined.
  fs::resize_file(t / "p/out/huge.bin", (uintmax_t{1} << 32) - 60);
  // 8 + 32 (index "out/huge.bin") + 12 + 4294967264 (blob) = 2^32 + 20.
  auto st = WriteBinary(t / "res", t / "p", {{"out", "out"}}, kKey);
  ASSERT_FALSE(st);
  EXPECT_THAT(st.error().Message(), HasSubstr((t / "res/app.bin").string()));
  EXPECT_THAT(st.error().Message(), HasSubstr("below 4 GiB"));
  EXPECT_FALSE(fs::exists(t / "res"));
}

TEST(WriteBinaryTest, ReportsKeyAndOutputFolderFailures) {
  TempDir t;
  WriteFile(t / "p/a.js", "a");
  // The space after "not" is the first character outside the Base64 alphabet, hence byte 3
  // counting from 0. The source file exists, so the key is the only thing that can fail.
  auto badKey = WriteBinary(t / "res", t / "p", {{"a.js", ""}}, "not base64!");
  ASSERT_FALSE(badKey);
  EXPECT_EQ(badKey.error().Message(), "failed to decode runtime key: illegal base64 data at input byte 3");

  WriteFile(t / "file", "");
  // A regular file stands where a parent folder is needed. The error names that file, the
  // component that blocked the path, rather than the res folder below it.
  auto badDir = WriteBinary(t / "file/res", t / "p", {{"a.js", ""}}, kKey);
  ASSERT_FALSE(badDir);
  EXPECT_EQ(badDir.error().Message(),
            "failed to create output directory: mkdir " + (t / "file").string() + ": not a directory");
}

TEST(WriteBinaryTest, ReplacesAnOlderArchive) {
  TempDir t;
  WriteFile(t / "p/a.js", "new");
  // The old file is far longer than the new archive, which takes 8 + 32 + 12 + 32 = 84 bytes, so
  // writing over it in place would leave old bytes at the end.
  WriteFile(t / "res/app.bin", std::string(10000, 'o'));
  ASSERT_TRUE(WriteBinary(t / "res", t / "p", {{"a.js", ""}}, kKey));
  EXPECT_THAT(readBack(t / "res/app.bin").contents, ElementsAre("new"));
  EXPECT_THAT(ListFolder(t / "res"), ElementsAre("app.bin"));
}

}  // namespace
}  // namespace vk
