#include <gmock/gmock.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/packaging/archive.h"
#include "core/packaging/packaging_testing.h"
#include "core/packaging/reader/reader.h"
#include "os/fs.h"
#include "testing/testing.h"

namespace vk {
namespace {

namespace fs = std::filesystem;
using packaging_testing::LE16;
using packaging_testing::LE32;
using testing::ListFolder;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::TempDir;
using testing::WriteFile;

// The header fields that must not carry times, attributes or extras, read straight from the bytes.
struct ZipRecord {
  std::string name;
  uint16_t method, time, date, extraLen;
  uint16_t madeBy;
  uint32_t externalAttrs;
  uint16_t localMethod, localTime, localDate, localExtraLen;
};

std::vector<ZipRecord> readRecords(const std::string& zip) {
  size_t end = zip.size() - 22;
  EXPECT_EQ(LE32(zip, end), 0x06054b50u);
  uint16_t count = LE16(zip, end + 10);
  size_t p = LE32(zip, end + 16);
  std::vector<ZipRecord> out;
  for (uint16_t i = 0; i < count; ++i) {
    EXPECT_EQ(LE32(zip, p), 0x02014b50u);
    ZipRecord r{};
    r.madeBy = LE16(zip, p + 4);
    r.method = LE16(zip, p + 10);
    r.time = LE16(zip, p + 12);
    r.date = LE16(zip, p + 14);
    uint16_t nameLen = LE16(zip, p + 28);
    r.extraLen = LE16(zip, p + 30);
    uint16_t commentLen = LE16(zip, p + 32);
    r.externalAttrs = LE32(zip, p + 38);
    size_t local = LE32(zip, p + 42);
    r.name = zip.substr(p + 46, nameLen);
    EXPECT_EQ(LE32(zip, local), 0x04034b50u);
    r.localMethod = LE16(zip, local + 8);
    r.localTime = LE16(zip, local + 10);
    r.localDate = LE16(zip, local + 12);
    r.localExtraLen = LE16(zip, local + 28);
    out.push_back(r);
    p += 46 + nameLen + r.extraLen + commentLen;
  }
  return out;
}

TEST(PackageFilesIntoZipTest, DeflateEntriesWithoutTimesOrAttributes) {
  TempDir t;
  WriteFile(t / "p/out/main/index.js", std::string(3000, 'x'));
  WriteFile(t / "p/out/empty.txt", "");
  WriteFile(t / "p/package.json", "{\"name\":\"demo\"}");
  fs::permissions(t / "p/package.json", fs::perms::owner_all | fs::perms::group_all);
  fs::create_directories(t / "res");
  ASSERT_TRUE(PackageFilesIntoZip(t / "res/app.zip", t / "p", {{"out", "out"}, {"package.json", "package.json"}}));

  auto records = readRecords(testing::ReadFile(t / "res/app.zip"));
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].name, "out/empty.txt");
  EXPECT_EQ(records[1].name, "out/main/index.js");
  EXPECT_EQ(records[2].name, "package.json");
  for (const ZipRecord& r : records) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(r.method, 8);
    EXPECT_EQ(r.localMethod, 8);
    EXPECT_EQ(r.time, 0);
    EXPECT_EQ(r.date, 0);
    EXPECT_EQ(r.localTime, 0);
    EXPECT_EQ(r.localDate, 0);
    EXPECT_EQ(r.extraLen, 0);
    EXPECT_EQ(r.localExtraLen, 0);
    EXPECT_EQ(r.externalAttrs, 0u);
    EXPECT_EQ(r.madeBy >> 8, 0) << "made by MS-DOS: no Unix mode bits";
  }
  EXPECT_THAT(ListFolder(t / "res"), ElementsAre("app.zip"));

  // The real unzip accepts it, checksums and all.
  auto check = testing::RunProgram("unzip", {"-tq", (t / "res/app.zip").string()}, t.path());
  EXPECT_EQ(check.exitCode, 0) << check.out << check.err;

  auto zip = ZipArchive::Open(t / "res/app.zip");
  ASSERT_TRUE(zip) << zip.error().Message();
  EXPECT_EQ(zip->Read(1).value_or(""), std::string(3000, 'x'));
  EXPECT_EQ(zip->Read(2).value_or(""), "{\"name\":\"demo\"}");
}

// A program's entry records its mode, made by Unix, so that unzip and the runtime can run it.
TEST(PackageFilesIntoZipTest, ProgramsRecordTheirUnixMode) {
  TempDir t;
  WriteFile(t / "p/node_modules/tool/bin/tool", "\x7F" "ELF binary");
  WriteFile(t / "p/node_modules/tool/index.js", "module.exports = 1;");
  fs::create_directories(t / "res");
  ASSERT_TRUE(PackageFilesIntoZip(t / "res/app.zip", t / "p", {{"node_modules", "node_modules"}}, {},
                                  {{"node_modules/tool/bin/tool", 0755}}));
  auto records = readRecords(testing::ReadFile(t / "res/app.zip"));
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].name, "node_modules/tool/bin/tool");
  EXPECT_EQ(records[0].madeBy, (3 << 8) | 20);
  EXPECT_EQ(records[0].externalAttrs, 0100755u << 16);
  EXPECT_EQ(records[1].madeBy, 20);
  EXPECT_EQ(records[1].externalAttrs, 0u);

  auto check = testing::RunProgram("unzip", {"-q", (t / "res/app.zip").string(), "-d", (t / "x").string()}, t.path());
  ASSERT_EQ(check.exitCode, 0) << check.out << check.err;
  EXPECT_EQ(fs::status(t / "x/node_modules/tool/bin/tool").permissions() & fs::perms::owner_exec,
            fs::perms::owner_exec);
}

TEST(PackageFilesIntoZipTest, SameFilesGiveTheSameBytes) {
  TempDir t;
  for (int i = 0; i < 30; ++i)
    WriteFile(t / "p/out" / fmt::format("f{}.js", i), std::string(static_cast<size_t>(i * 101), 'a' + i % 26));
  fs::create_directories(t / "res");
  SourceSet set{{"out", "out"}};
  ASSERT_TRUE(PackageFilesIntoZip(t / "res/one.zip", t / "p", set));
  // A later run, with newer modification times, still gives the same bytes.
  ::sleep(1);
  for (const auto& e : fs::directory_iterator(t / "p/out")) fs::last_write_time(e.path(), fs::file_time_type::clock::now());
  ASSERT_TRUE(PackageFilesIntoZip(t / "res/two.zip", t / "p", set));
  EXPECT_EQ(testing::ReadFile(t / "res/one.zip"), testing::ReadFile(t / "res/two.zip"));
}

TEST(PackageFilesIntoZipTest, EmptySetGivesAnEmptyValidZip) {
  TempDir t;
  fs::create_directories(t / "p/empty");
  fs::create_directories(t / "res");
  ASSERT_TRUE(PackageFilesIntoZip(t / "res/app.zip", t / "p", {{"missing", ""}, {"empty", "empty"}}));
  auto zip = ZipArchive::Open(t / "res/app.zip");
  ASSERT_TRUE(zip) << zip.error().Message();
  EXPECT_TRUE(zip->Names().empty());
}

TEST(PackageFilesIntoZipTest, FailuresLeaveNoZipBehind) {
  TempDir t;
  fs::create_directories(t / "p/out");
  fs::create_directories(t / "p/dir");
  fs::create_symlink(t / "p/dir", t / "p/out/link");
  fs::create_directories(t / "res");
  auto st = PackageFilesIntoZip(t / "res/app.zip", t / "p", {{"out", "out"}});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), (t / "p/out/link").string() + " links to " + (t / "p/dir").string() + ", outside " +
                                      (t / "p/out").string() + ": only links to folders that stay inside it are packed");
  EXPECT_THAT(ListFolder(t / "res"), ElementsAre());

  // A file that changes size while it is read (a /proc file lists as empty).
  WriteFile(t / "q/a.js", "a");
  fs::create_symlink("/proc/self/status", t / "q/status");
  st = PackageFilesIntoZip(t / "res/app.zip", t / "q", {{"a.js", ""}, {"status", ""}});
  ASSERT_FALSE(st);
  EXPECT_THAT(st.error().Message(), HasSubstr("read " + (t / "q/status").string() + ": the file changed size"));
  EXPECT_THAT(ListFolder(t / "res"), ElementsAre());

  auto noDir = PackageFilesIntoZip(t / "missing/app.zip", t / "q", {{"a.js", ""}});
  ASSERT_FALSE(noDir);
  EXPECT_EQ(noDir.error().Message(), "open " + (t / "missing/app.zip").string() + ": no such file or directory");
}

// A tree that takes both roads: small files compressed whole on the workers, and files above the
// whole-buffer limit in blocks; text, random bytes and empty files among them.
SourceSet mixedTree(const fs::path& p) {
  uint64_t s = 88172645463325252ull;
  auto next = [&s] {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
  };
  for (int i = 0; i < 60; ++i) {
    std::string text;
    size_t size = i % 7 == 0 ? 0 : static_cast<size_t>(next() % (i % 5 == 0 ? 200000 : 6000));
    while (text.size() < size) text += fmt::format("const v{} = require('m{}');\n", next() % 97, next() % 13);
    text.resize(size);
    WriteFile(p / "out" / fmt::format("d{}/f{}.js", i % 4, i), text);
  }
  std::string noise(300000, '\0');
  for (char& c : noise) c = static_cast<char>(next());
  WriteFile(p / "node_modules/native/addon.node", noise);
  return {{"out", "out"}, {"node_modules/native", "node_modules/native"}};
}

TEST(PackageFilesIntoZipTest, SameBytesWhateverTheThreadsAndTheMemoryBudget) {
  TempDir t;
  SourceSet set = mixedTree(t / "p");
  fs::create_directories(t / "res");
  const uint64_t limit = 100000;  // the 200 kB files and the addon go in blocks
  struct Case {
    std::string name;
    ZipWriteLimits limits;
  } cases[] = {
      {"one.zip", {1, limit, 32u << 20}},
      {"four.zip", {4, limit, 32u << 20}},
      {"one-at-a-time.zip", {3, limit, 1}},
  };
  for (const Case& c : cases) ASSERT_TRUE(PackageFilesIntoZip(t / "res" / c.name, t / "p", set, c.limits)) << c.name;
  std::string one = testing::ReadFile(t / "res/one.zip");
  for (const Case& c : cases) EXPECT_EQ(testing::ReadFile(t / "res" / c.name), one) << c.name;

  // The real unzip reads every entry back as it was, checksums and all.
  auto tested = testing::RunProgram("unzip", {"-tq", (t / "res/one.zip").string()}, t.path());
  EXPECT_EQ(tested.exitCode, 0) << tested.out << tested.err;
  auto unzipped = testing::RunProgram("unzip", {"-q", (t / "res/one.zip").string(), "-d", (t / "x").string()}, t.path());
  ASSERT_EQ(unzipped.exitCode, 0) << unzipped.out << unzipped.err;
  auto files = collectFiles(t / "p", set);
  ASSERT_TRUE(files);
  ASSERT_EQ(files->size(), 61u);
  for (const CollectedFile& f : *files) EXPECT_EQ(testing::ReadFile(t / "x" / f.name), testing::ReadFile(f.path)) << f.name;

  // The default limits give a valid archive of the same files too.
  ASSERT_TRUE(PackageFilesIntoZip(t / "res/default.zip", t / "p", set));
  auto zip = ZipArchive::Open(t / "res/default.zip");
  ASSERT_TRUE(zip) << zip.error().Message();
  EXPECT_EQ(zip->Names().size(), 61u);
}

// Workers compress ahead, so a later file can fail first; the report names the earliest one, as
// if the files had been packed one by one, and no archive is left.
TEST(PackageFilesIntoZipTest, TheEarliestFailingFileIsReported) {
  TempDir t;
  for (int i = 0; i < 40; ++i)
    if (i != 20 && i != 33) WriteFile(t / "p/out" / fmt::format("f{:02}.js", i), std::string(5000, 'a' + i % 26));
  WriteFile(t / "p/out/f05.js", std::string(300000, 'b'));  // in blocks
  // /proc files list as empty and then read as more: they change size while packed. Named in the
  // set on their own (a link inside a walked folder may not leave the project), they come last.
  fs::create_symlink("/proc/self/status", t / "p/proc20");
  fs::create_symlink("/proc/self/stat", t / "p/proc33");
  fs::create_directories(t / "res");
  const SourceSet set{{"out", "out"}, {"proc20", "out/f20.js"}, {"proc33", "out/f33.js"}};
  for (unsigned threads : {1u, 2u, 8u}) {
    SCOPED_TRACE(threads);
    auto st = PackageFilesIntoZip(t / "res/app.zip", t / "p", set, {threads, 100000, 20000});
    ASSERT_FALSE(st);
    EXPECT_THAT(st.error().Message(), HasSubstr("read " + (t / "p/proc20").string() + ": the file changed size"));
    EXPECT_THAT(ListFolder(t / "res"), ElementsAre());
  }
}

// Checks the archive with the real unzip and extracts it, comparing every entry with its file.
void expectUnzipsToTheFiles(const TempDir& t, const fs::path& zip, const std::vector<CollectedFile>& files) {
  auto tested = testing::RunProgram("unzip", {"-tq", zip.string()}, t.path());
  EXPECT_EQ(tested.exitCode, 0) << tested.out << tested.err;
  fs::path x = t / "x";
  fs::remove_all(x);
  auto unzipped = testing::RunProgram("unzip", {"-q", zip.string(), "-d", x.string()}, t.path());
  ASSERT_EQ(unzipped.exitCode, 0) << unzipped.out << unzipped.err;
  for (const CollectedFile& f : files) EXPECT_EQ(testing::ReadFile(x / f.name), testing::ReadFile(f.path)) << f.name;
}

// Files above the whole-buffer limit are cut into blocks compressed apart, each primed with the
// window before it: the joined stream is one standard Deflate stream that every reader takes,
// whatever the threads, the budget and block sizes above or below the window.
TEST(PackageFilesIntoZipTest, LargeFilesInBlocksAreOneStreamEveryReaderTakes) {
  TempDir t;
  SourceSet set = mixedTree(t / "p");
  // Text that repeats across blocks (a block alone would compress worse) and a file of exactly
  // three blocks.
  std::string text;
  for (int i = 0; text.size() < 700000; ++i) text += fmt::format("export function f{}(a) {{ return a * {}; }}\n", i % 500, i);
  WriteFile(t / "p/out/bundle.js", text);
  WriteFile(t / "p/out/three.js", text.substr(0, 3 * 40000));
  fs::create_directories(t / "res");
  for (uint64_t block : {40000u, 10000u}) {
    SCOPED_TRACE(block);
    ZipWriteLimits one{1, 50000, 32u << 20, 0xFFFFFFFF, block};
    ZipWriteLimits many{4, 50000, 1, 0xFFFFFFFF, block};
    ASSERT_TRUE(PackageFilesIntoZip(t / "res/one.zip", t / "p", set, one));
    ASSERT_TRUE(PackageFilesIntoZip(t / "res/many.zip", t / "p", set, many));
    EXPECT_EQ(testing::ReadFile(t / "res/many.zip"), testing::ReadFile(t / "res/one.zip"));
    auto files = collectFiles(t / "p", set);
    ASSERT_TRUE(files);
    ASSERT_EQ(files->size(), 63u);
    const fs::path zip = t / "res/one.zip";
    // Info-ZIP's unzip: tested and extracted, every entry as its file.
    expectUnzipsToTheFiles(t, zip, *files);
    // 7-Zip.
    auto seven = testing::RunProgram("sh", {"-c", "exec \"$(command -v 7z || command -v 7zz)\" t -bd \"$1\"", "sh", zip.string()}, t.path());
    EXPECT_EQ(seven.exitCode, 0) << seven.out << seven.err;
    EXPECT_THAT(seven.out, HasSubstr("Everything is Ok"));
    // Python's zipfile, entry by entry against the files.
    auto py = testing::RunProgram("python3", {"-c", R"(import sys, zipfile, os
z = zipfile.ZipFile(sys.argv[1])
assert z.testzip() is None
for i in z.infolist():
    with open(os.path.join(sys.argv[2], i.filename), 'rb') as f:
        assert z.read(i) == f.read(), i.filename
print(len(z.infolist()))
)", zip.string(), (t / "p").string()}, t.path());
    EXPECT_EQ(py.exitCode, 0) << py.out << py.err;
    EXPECT_EQ(py.out, "63\n");
  }
}

// Sizes and offsets past the Zip64 limit (lowered here, so a small tree crosses it) go to Zip64
// fields in the local and central headers and the directory's place to the Zip64 end records,
// for entries compressed whole and in blocks alike.
TEST(PackageFilesIntoZipTest, SizesAndOffsetsPastTheLimitUseZip64Fields) {
  TempDir t;
  SourceSet set = mixedTree(t / "p");
  fs::create_directories(t / "res");
  ZipWriteLimits limits{2, 100000, 1u << 20, 4000, 40000};
  ASSERT_TRUE(PackageFilesIntoZip(t / "res/app.zip", t / "p", set, limits));
  auto files = collectFiles(t / "p", set);
  ASSERT_TRUE(files);
  expectUnzipsToTheFiles(t, t / "res/app.zip", *files);

  std::string bytes = testing::ReadFile(t / "res/app.zip");
  size_t end = bytes.size() - 22;
  ASSERT_EQ(LE32(bytes, end), 0x06054b50u);
  EXPECT_EQ(LE32(bytes, end + 16), 0xFFFFFFFFu) << "the directory's offset is in the Zip64 record";
  ASSERT_EQ(LE32(bytes, end - 20), 0x07064b50u);
  size_t end64 = LE32(bytes, end - 20 + 8);
  ASSERT_EQ(LE32(bytes, end64), 0x06064b50u);
  EXPECT_EQ(LE32(bytes, end64 + 32), files->size());
  // Every kind of field overflows somewhere: a large size, a large compressed size, an offset.
  size_t sizes = 0, compressed = 0, offsets = 0;
  for (size_t p = bytes.find("PK\x01\x02"); p != std::string::npos; p = bytes.find("PK\x01\x02", p + 4)) {
    sizes += LE32(bytes, p + 24) == 0xFFFFFFFFu;
    compressed += LE32(bytes, p + 20) == 0xFFFFFFFFu;
    offsets += LE32(bytes, p + 42) == 0xFFFFFFFFu;
  }
  EXPECT_GT(sizes, 0u);
  EXPECT_GT(compressed, 0u);
  EXPECT_GT(offsets, 0u);

  // The project's own reader takes it as well.
  auto zip = ZipArchive::Open(t / "res/app.zip");
  ASSERT_TRUE(zip) << zip.error().Message();
  ASSERT_EQ(zip->Names().size(), files->size());
  for (size_t i = 0; i < files->size(); ++i)
    EXPECT_EQ(zip->Read(i).value_or("?"), testing::ReadFile((*files)[i].path)) << (*files)[i].name;
}

// Past 65535 entries the count goes to the Zip64 end records.
TEST(PackageFilesIntoZipTest, MoreThan65535EntriesUseZip64EndRecords) {
  TempDir t;
  constexpr int kCount = 66000;
  fs::create_directories(t / "p/out");
  for (int i = 0; i < kCount; ++i) WriteFile(t / "p/out" / std::to_string(i), "");
  fs::create_directories(t / "res");
  ASSERT_TRUE(PackageFilesIntoZip(t / "res/many.zip", t / "p", {{"out", "out"}}));

  std::string bytes = testing::ReadFile(t / "res/many.zip");
  size_t end = bytes.size() - 22;
  EXPECT_EQ(LE16(bytes, end + 10), 0xFFFFu);
  size_t end64 = LE32(bytes, end - 20 + 8);
  ASSERT_EQ(LE32(bytes, end64), 0x06064b50u);
  EXPECT_EQ(LE32(bytes, end64 + 32), uint32_t{kCount});
  auto check = testing::RunProgram("unzip", {"-tq", (t / "res/many.zip").string()}, t.path());
  EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
  auto zip = ZipArchive::Open(t / "res/many.zip");
  ASSERT_TRUE(zip) << zip.error().Message();
  EXPECT_EQ(zip->Names().size(), size_t{kCount});
}

// Two files under one name, or a name a zip cannot hold, are refused before anything is written.
TEST(PackageFilesIntoZipTest, RefusesNamesAZipCannotHold) {
  TempDir t;
  WriteFile(t / "p/a.js", "a");
  WriteFile(t / "p/b.js", "b");
  WriteFile(t / "p/long.js", "l");
  fs::create_directories(t / "res");
  auto st = PackageFilesIntoZip(t / "res/app.zip", t / "p", {{"a.js", "x.js"}, {"b.js", "x.js"}});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "cannot pack " + (t / "p/b.js").string() + " into " + (t / "res/app.zip").string() +
                                      ": the name \"x.js\" is already taken by another file");
  st = PackageFilesIntoZip(t / "res/app.zip", t / "p", {{"long.js", std::string(70000, 'n')}});
  ASSERT_FALSE(st);
  EXPECT_THAT(st.error().Message(), HasSubstr("its name is longer than the 65535 bytes"));
  EXPECT_THAT(ListFolder(t / "res"), ElementsAre());
}

}  // namespace
}  // namespace vk
