/*
 * Tests the layering rules on the real source tree and on small trees written into temporary
 * folders. The first test is the actual gate: it fails as soon as a file under src breaks a rule.
 * The others check the checker, first the lookup functions alone, then CheckTree with files that
 * break one rule each beside files that must pass. The small trees are only read as text, so their
 * contents need not compile and the headers they include need not exist.
 */
#include "layering/layering.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/testing.h"

namespace vk::layering {
namespace {

TEST(LayeringTest, SourceTreeKeepsItsEdges) {
  // A missing src folder makes the directory iterator throw, so a wrong path fails the test
  // instead of passing with an empty list.
  const std::vector<std::string> problems = CheckTree(std::filesystem::path(VK_SOURCE_DIR) / "src");
  EXPECT_THAT(problems, ::testing::IsEmpty());
}

TEST(LayeringTest, LayersAndEdges) {
  EXPECT_EQ(LayerOf("core/packaging/reader/reader.h"), "core/packaging");
  EXPECT_EQ(LayerOf("os/fs.h"), "os");
  EXPECT_EQ(LayerOf("main.cpp"), "main");
  // The folder core is no layer by itself; only the folders listed below it are.
  EXPECT_EQ(LayerOf("core/other/x.h"), "");
  struct Case {
    const char* from;
    const char* to;
    bool allowed;
  };
  // Beside the allowed edges, the rows cover upward ones (os to project) and ones between
  // neighbours (core/branding to core/packaging), which are refused as well.
  const Case cases[] = {
      {"cmd", "core/pipeline", true},     {"core/pipeline", "core/branding", true},
      {"core/installer", "core/signing", true}, {"core/signing", "core/installer", false},
      {"core/branding", "core/packaging", false}, {"core/packaging", "core/pipeline", false},
      {"project", "os", true},            {"os", "project", false},
      {"util", "os", false},              {"ico", "util", true},
      {"ico", "os", false},               {"core/pipeline", "cmd", false},
  };
  for (const Case& c : cases) EXPECT_EQ(EdgeAllowed(c.from, c.to), c.allowed) << c.from << " -> " << c.to;
}

TEST(LayeringTest, ReportsEachKindOfBreak) {
  testing::TempDir src;
  testing::WriteFile(src / "util/text.h", "#include \"os/fs.h\"\n");
  testing::WriteFile(src / "core/branding/x.cpp",
                     "#include \"core/branding/x.h\"\n#include <unistd.h>\n#include \"testing/testing.h\"\n"
                     "#include \"os/clock_testing.h\"\n");
  // Includes the same helpers as the file above, but its _test.cpp name allows them.
  testing::WriteFile(src / "core/branding/x_test.cpp",
                     "#include \"testing/testing.h\"\n#include \"util/text.h\"\n#include \"os/clock_testing.h\"\n");
  testing::WriteFile(src / "os/fs_posix.cpp", "#include <unistd.h>\n#include \"util/text.h\"\n");
  // Empty on purpose: the path alone is enough for a report.
  testing::WriteFile(src / "misc/y.cpp", "");
  // The match is exact, so it also proves that x_test.cpp and fs_posix.cpp give no problem. The
  // order is that of the sorted paths, not the order of writing.
  EXPECT_THAT(CheckTree(src.path()),
              ::testing::ElementsAre("core/branding/x.cpp:2: <unistd.h> outside os/",
                                     "core/branding/x.cpp:3: test helper testing/testing.h in production code",
                                     "core/branding/x.cpp:4: test helper os/clock_testing.h in production code",
                                     "misc/y.cpp: not in any layer", "util/text.h:1: util may not include os/fs.h"));
}

TEST(LayeringTest, FileSystemCallsBelongToTheFileSystemUnit) {
  testing::TempDir src;
  // Calls that touch files, each on its own line, then the path type and its lexical members,
  // which touch nothing.
  testing::WriteFile(src / "ico/a.cpp",
                     "if (fs::exists(p)) return;\n"
                     "std::filesystem::remove(p, ec);\n"
                     "for (const auto& e : fs::directory_iterator(dir)) {}\n"
                     "FILE* f = std::fopen(name.c_str(), \"rb\");\n"
                     "std::ofstream(path) << text;\n"
                     "const fs::path q = p.lexically_normal() / fs::path(\"x\");\n"
                     "const fs::file_status s; auto o = fs::copy_options::none; char c = fs::path::preferred_separator;\n"
                     "zip_file_t* z = zip_fopen_index(zip, 0, 0);\n"
                     "int n = 0;  // fs::exists(p) in a comment\n");
  // The unit itself and the tests may touch files directly; links are resolved by the unit's
  // own code on Windows, so only its POSIX half may leave that to the library.
  testing::WriteFile(src / "os/fs.cpp", "fs::rename(a, b, ec);\nauto r = fs::weakly_canonical(p, ec);\n");
  testing::WriteFile(src / "os/fs_posix.cpp", "auto r = fs::canonical(p, ec);\n");
  // Lies in os/ like the POSIX file above, so only the file name's ending decides that this call
  // is reported.
  testing::WriteFile(src / "os/fs_win.cpp", "auto r = std::filesystem::canonical(p);\n");
  testing::WriteFile(src / "core/branding/x_test.cpp", "fs::create_directories(dir);\n");
  testing::WriteFile(src / "core/branding/x_testing.h", "std::ofstream(path) << text;\n");
  EXPECT_THAT(CheckTree(src.path()),
              ::testing::ElementsAre("ico/a.cpp:1: fs::exists outside os/: use the file-system unit",
                                     "ico/a.cpp:2: std::filesystem::remove outside os/: use the file-system unit",
                                     "ico/a.cpp:3: fs::directory_iterator outside os/: use the file-system unit",
                                     "ico/a.cpp:4: fopen outside os/: use the file-system unit",
                                     "ico/a.cpp:5: std::ofstream outside os/: use the file-system unit",
                                     "os/fs.cpp:2: fs::weakly_canonical where Windows builds it, which sees no "
                                     "links: use RealPath",
                                     "os/fs_win.cpp:1: std::filesystem::canonical where Windows builds it, which "
                                     "sees no links: use RealPath"));
}

}  // namespace
}  // namespace vk::layering
