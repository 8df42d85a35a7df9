// Packed applications start whatever way their packages were installed: each committed layout in
// tests/e2e/fixtures/layouts is built into app.zip, unpacked, and its main process run with node.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "e2e/support/e2e_project.h"
#include "testing/zip_testing.h"

namespace vk::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

const fs::path kLayouts = fs::path(VK_SOURCE_DIR) / "tests/e2e/fixtures/layouts";

// git would ignore folders named node_modules: the fixtures spell them "_node_modules".
fs::path unfixtured(const fs::path& rel) {
  fs::path out;
  for (const fs::path& part : rel) out /= part == "_node_modules" ? fs::path("node_modules") : part;
  return out;
}

// Copies a fixture folder's files to dest, and makes the links its "links" file lists
// ("<link> <target>" per line, the link relative to dest).
void layOut(const fs::path& from, const fs::path& dest, const fs::path& linksFile) {
  if (fs::exists(from)) {
    for (auto it = fs::recursive_directory_iterator(from); it != fs::recursive_directory_iterator(); ++it) {
      if (it->is_directory()) continue;
      const fs::path to = dest / unfixtured(fs::relative(it->path(), from));
      fs::create_directories(to.parent_path());
      fs::copy_file(it->path(), to, fs::copy_options::overwrite_existing);
    }
  }
  std::ifstream links(linksFile);
  std::string link, target;
  while (links >> link >> target) {
    fs::create_directories((dest / link).parent_path());
    fs::create_directory_symlink(target, dest / link);
  }
}

// The fake vite's main build writes the fixture's compiled main process.
void addMainRule(FakeProgram& vite, const fs::path& mainDir) {
  FakeRule rule = FakeRule().WhenArg("main");
  for (auto it = fs::recursive_directory_iterator(mainDir); it != fs::recursive_directory_iterator(); ++it) {
    if (!it->is_directory())
      rule.MakeFileFrom((fs::path("out/main") / fs::relative(it->path(), mainDir)).string(), it->path().string());
  }
  vite.AddRule(rule);
}

struct Layout {
  std::string name;
  std::string nodeModules = "[]";    // app.nodeModules
  std::string warning;               // a warning the build must print
  std::string notPacked;             // an archive path prefix that must not be in app.zip
  std::string fixture;               // the fixture folder when it is not the name
  std::string files = "[]";          // app.files
  bool encrypted = false;            // app.bin, started through the stand-in runtime
  std::string removed;               // a project path removed before the build
  std::string fixtureName() const { return fixture.empty() ? name : fixture; }

  Layout withFiles(std::string f) const { Layout l = *this; l.files = std::move(f); return l; }
  Layout encryptedFrom(std::string from) const { Layout l = *this; l.fixture = std::move(from); l.encrypted = true; return l; }
  Layout removing(std::string path) const { Layout l = *this; l.removed = std::move(path); return l; }
};

Layout row(std::string name, std::string nodeModules = "[]", std::string warning = "", std::string notPacked = "") {
  Layout l;
  l.name = std::move(name);
  l.nodeModules = std::move(nodeModules);
  l.warning = std::move(warning);
  l.notPacked = std::move(notPacked);
  return l;
}

class LayoutE2E : public E2EProject, public ::testing::WithParamInterface<Layout> {
 protected:
  // Builds the project at projectDir with the tool and checks the archive and the started main.
  void buildAndStart(const fs::path& tool, const fs::path& projectDir, const Layout& layout) {
    WriteFile(projectDir / "vorkantel.conf.json",
              std::string(R"({"app": {"name": "E2eApp", "encryptionEnabled": )") +
                  (layout.encrypted ? "true" : "false") + R"(, "nodeModules": )" + layout.nodeModules +
                  R"(, "files": )" + layout.files + "}}");
    if (!layout.removed.empty()) fs::remove_all(projectDir / layout.removed);
    RunResult r = RunProgram(tool.string(), {"build", "--verbose"}, projectDir, env_);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    if (!layout.warning.empty()) {
      EXPECT_THAT(r.out, HasSubstr("Warning"));
      EXPECT_THAT(r.out, HasSubstr(layout.warning));
    } else {
      EXPECT_THAT(r.out, Not(HasSubstr("Warning")));
    }
    EXPECT_THAT(r.out, HasSubstr("Packed "));
    const std::string ok = "layout ok: " + layout.fixtureName();
    const fs::path bin = projectDir / "build/dist/linux-x64/bin";
    if (layout.encrypted) {
      // The stand-in runtime unpacks app.bin into a private folder and starts the main process.
      ASSERT_TRUE(fs::exists(bin / "resources/app.bin")) << r.out;
      RunResult app = RunProgram((bin / "E2eApp").string(), {}, projectDir);
      EXPECT_EQ(app.exitCode, 0) << app.out << app.err << "\nbuild output:\n" << r.out;
      EXPECT_THAT(app.out, HasSubstr(ok)) << app.err;
      lastRun_ = app.out;
      return;
    }

    const fs::path zip = projectDir / "build/dist/linux-x64/bin/resources/app.zip";
    ASSERT_TRUE(fs::exists(zip)) << r.out;
    TempDir unpacked;
    for (const ZipEntry& e : ReadZip(zip)) {
      EXPECT_THAT(e.name, Not(HasSubstr(".."))) << "every name stays inside the application";
      if (!layout.notPacked.empty()) {
        EXPECT_THAT(e.name, Not(::testing::StartsWith(layout.notPacked)));
      }
      if (e.dir) continue;
      WriteFile(unpacked / e.name, e.data);
      // The runtime gives an entry the permission bits it records.
      if (e.unixMode != 0) fs::permissions(unpacked / e.name, fs::perms(e.unixMode & 0777));
    }
    // Nothing outside the unpacked folder can help Node: it sits in its own temporary folder.
    RunResult app = RunProgram("node", {(unpacked / "out/main/index.js").string()}, unpacked.path());
    EXPECT_EQ(app.exitCode, 0) << app.out << app.err << "\nbuild output:\n" << r.out;
    EXPECT_THAT(app.out, HasSubstr(ok)) << app.err;
    lastRun_ = app.out;
  }

  std::string lastRun_;  // what the started main process printed
};

TEST_P(LayoutE2E, PackedApplicationStarts) {
  const Layout& layout = GetParam();
  const fs::path fixture = kLayouts / layout.fixtureName();
  if (layout.name != "workspace-member") {
    layOut(fixture / "tree", project_.path(), fixture / "links");
    vite_ = FakeProgram(project_ / "node_modules/.bin/vite");
    addMainRule(vite_, fixture / "main");
    buildAndStart(tool_, project_.path(), layout);
    if (layout.fixtureName() == "program") {
      // The program lies runnable beside the add-ons as well; the packed code ran the unpacked one.
      const fs::path copy = project_ / "build/dist/linux-x64/bin/resources/app/node_modules/@esbuild/linux-x64/bin/esbuild";
      EXPECT_EQ(fs::status(copy).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
      EXPECT_THAT(lastRun_, HasSubstr("/node_modules/@esbuild/linux-x64/bin/esbuild"));
    }
    return;
  }
  // The application as a workspace member: the SDK and the hoisted packages at the root above it.
  TempDir root;
  const fs::path member = root / "packages/app";
  const fs::path tool = InstallStandInSdk(root.path());
  WriteE2eProject(member, kE2eConfig);
  fs::remove_all(member / "node_modules/greeter");
  layOut(fixture / "tree", root.path(), fixture / "links");
  // npm puts the launchers of hoisted packages into the root's node_modules/.bin.
  FakeProgram vite(root / "node_modules/.bin/vite");
  addMainRule(vite, fixture / "main");
  buildAndStart(tool, member, layout);
  // The runtime went into the SDK package at the root, where branding found it.
  EXPECT_TRUE(fs::exists(root / "node_modules/@vorkantel/sdk-linux-x64/runtime/chromium"));
  EXPECT_FALSE(fs::exists(member / "node_modules/@vorkantel"));
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, LayoutE2E,
    ::testing::Values(row("npm-nested"), row("lazy-chunk"), row("peers"), row("configured", R"(["view-engine"])"),
                      row("pnpm-isolated"), row("pnpm-hoisted"), row("workspace-root"), row("workspace-member"),
                      row("file-dep"), row("builtin-named"), row("template-literal", "[]", "", "node_modules/vite"),
                      row("missing", "[]",
                          "package \"not-installed-pkg\" imported by out/main/index.js is not installed"),
                      row("declared-driver", "[]", "", "node_modules/vite"), row("program"),
                      row("program-bin").encryptedFrom("program"),
                      row("data-files").withFiles(R"(["locales/**/*.json"])"),
                      row("package-imports", "[]",
                          "#source resolves to src/lib/source.js, which is not in out/: let the bundler include it, "
                          "or add it to app.files"),
                      row("minified-regex"), row("sql-string"),
                      row("framework-missing", "[]", "the framework's package \"vorkantel\" is not installed")
                          .removing("node_modules/vorkantel")),
    [](const ::testing::TestParamInfo<Layout>& info) {
      std::string name = info.param.name;
      std::replace(name.begin(), name.end(), '-', '_');
      return name;
    });

}  // namespace
}  // namespace vk::testing
