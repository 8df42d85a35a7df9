/*
 * Runs buildAndPackageAppSources on a small project in a temporary folder and inspects what it
 * leaves in the resources folder. The fixture lays out the project, a fake toolchain stands in for
 * the compile programs and logs its steps, and AppArchive opens the sealed result again with the
 * public key. A test changes the fixture's files, app_ or platform_ first and then calls build(),
 * since these are what the build reads. Failing builds are checked for their message and for the
 * absence of an archive.
 */
#include "core/pipeline/app_sources.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/pipeline/pipeline_testing.h"
#include "util/text.h"
#include "core/packaging/archive.h"
#include "core/packaging/integrity_key.h"
#include "core/packaging/reader/reader.h"
#include "core/packaging/source_set.h"
#include "testing/testing.h"
#include "vk/integrity_public_key.h"

namespace vk {
namespace {

namespace t = vk::testing;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The key that each AppArchive::Open below is given, so opening an archive also checks its seal.
const std::string kPublicPem = generated::kIntegrityPublicKeyPem;

// A project whose bundle imports an installed package (with a dependency that ships an add-on)
// and a linked package folder, with one package configured and one installed but unused.
class AppSourcesTest : public ::testing::Test {
 protected:
  // The temporary root is resolved first because the tests compare whole paths in error messages,
  // and a link in the root could make them differ. tools_ takes project_, so project_ has to be
  // declared before it.
  AppSourcesTest() : project_(fs::canonical(tmp_.path()) / "app"), tools_(project_) {
    t::WriteFile(project_ / "vorkantel.conf.json", R"({"name": "Demo"})");
    t::WriteFile(project_ / "package.json", R"({"name": "demo", "version": "1.0.0"})");
    // The built-in fs is no package and must add nothing to the source set; kPacked has no entry
    // for it.
    t::WriteFile(project_ / "main.src.js", R"(const a = require("alpha"); import l from '@s/linked'; require("fs");)");
    t::WriteFile(project_ / "out/stale.js", "left by an earlier build");
    const fs::path nm = project_ / "node_modules";
    t::WriteFile(nm / "vorkantel/index.js", "framework");
    t::WriteFile(nm / "alpha/index.js", "alpha");
    // The bundle never names beta. It ships only because this dependency list is followed from
    // alpha.
    t::WriteFile(nm / "alpha/package.json", R"({"dependencies": {"beta": "^2"}})");
    t::WriteFile(nm / "beta/index.js", "beta");
    t::WriteFile(nm / "beta/build/Release/beta.node", "beta add-on");
    t::WriteFile(nm / "gamma/index.js", "gamma");
    t::WriteFile(nm / "unused/index.js", "unused");
    t::WriteFile(project_ / "vendor/linked/index.js", "linked");
    t::WriteFile(project_ / "vendor/linked/bin/x.node", "linked add-on");
    fs::create_directories(nm / "@s");
    // A relative link target is resolved from the link's own folder, node_modules/@s, so two steps
    // up is the project and the link leads to vendor/linked.
    fs::create_directory_symlink("../../vendor/linked", nm / "@s/linked");
    t::WriteFile(project_ / "resources/icon.png", "png");
    t::WriteFile(project_ / "resources/sub/notes.txt", "notes");
    // gamma ships only through this list. alpha is both imported and listed, yet must be packed
    // once, and a listed name that is not installed must not fail the build.
    app_.NodeModules = {"gamma", "alpha", "not-installed"};
  }

  // The place for Linux, the fixture's default platform; the macOS test builds its own path.
  fs::path resources() const { return bin_ / "resources"; }
  Status build(bool production = true) {
    return buildAndPackageAppSources(platform_, bin_, project_, tools_.CliDir(), production, app_, false, "");
  }

  // Members are initialized in declaration order: project_ and bin_ are both made from tmp_, so it
  // stays first.
  t::TempDir tmp_;
  fs::path project_;
  build_testing::FakeToolchain tools_;
  Platform platform_ = Platform::Of(Os::Linux);
  fs::path bin_ = tmp_ / "dist/bin";
  App app_;
};

// Kept in byte order to compare with sorted(): '@' comes before the letters, so @s/linked precedes
// alpha. The unused package, main.src.js, the vendor folder and the resources are absent because
// they do not belong in the archive.
const std::vector<std::string> kPacked = {
    "node_modules/@s/linked/bin/x.node", "node_modules/@s/linked/index.js",
    "node_modules/alpha/index.js",       "node_modules/alpha/package.json",
    "node_modules/beta/build/Release/beta.node", "node_modules/beta/index.js",
    "node_modules/gamma/index.js",       "node_modules/vorkantel/index.js",
    "out/main/index.js",                 "package.json",
    "vorkantel.conf.json",
};

// The names in byte order (the archive keeps the order of the source paths, and a linked package's
// files are read from where the link leads).
std::vector<std::string> sorted(std::vector<std::string> names) {
  // The names came in by value, so sorting leaves the caller's list in its own order.
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(AppSourcesTest, EncryptedArchiveHoldsTheSourceSetAndVerifies) {
  auto st = build();
  ASSERT_TRUE(st) << st.error().Message();
  // Even a production build runs just these two steps here, as the project has neither src/native
  // nor src/renderer.
  EXPECT_EQ(tools_.TakeSteps(), "proto\nvite build --mode main\n");
  EXPECT_FALSE(fs::exists(project_ / "out/stale.js"));

  auto archive = AppArchive::Open(resources(), kPublicPem);
  ASSERT_TRUE(archive) << archive.error().Message();
  EXPECT_TRUE(archive->Encrypted());
  EXPECT_EQ(sorted(archive->Names()), kPacked);

  // The same names as the source set of this project gives to the writers.
  auto collected = CollectAppSources(project_, app_.NodeModules);
  ASSERT_TRUE(collected) << collected.error().Message();
  auto files = collectFiles(project_, collected->Sources);
  ASSERT_TRUE(files);
  std::vector<std::string> names;
  for (const CollectedFile& f : *files) names.push_back(f.name);
  // Compared unsorted on purpose: this is the check that the archive keeps the collected order,
  // which the sorted comparison above cannot see.
  EXPECT_EQ(archive->Names(), names);

  const fs::path extracted = tmp_ / "extracted";
  ASSERT_TRUE(archive->ExtractTo(extracted));
  for (const std::string& name : kPacked) {
    // For a linked file the prefix is cut off and the rest looked up in the link's target:
    // node_modules/@s/linked/bin/x.node is compared with vendor/linked/bin/x.node.
    const fs::path source = StartsWith(name, "node_modules/@s/linked/")
                                ? project_ / "vendor/linked" / name.substr(std::string("node_modules/@s/linked/").size())
                                : project_ / name;
    EXPECT_EQ(t::ReadFile(extracted / name), t::ReadFile(source)) << name;
  }

  // Beside the archive: the project's resources and the add-ons of the shipped packages.
  EXPECT_EQ(t::ReadFile(resources() / "icon.png"), "png");
  EXPECT_EQ(t::ReadFile(resources() / "sub/notes.txt"), "notes");
  // Add-ons ship twice: inside the archive, as kPacked lists them, and as plain files under app/
  // with the same relative path.
  EXPECT_EQ(t::ReadFile(resources() / "app/node_modules/beta/build/Release/beta.node"), "beta add-on");
  EXPECT_EQ(t::ReadFile(resources() / "app/node_modules/@s/linked/bin/x.node"), "linked add-on");
  EXPECT_TRUE(fs::exists(resources() / kRuntimeKeyFileName));
  EXPECT_FALSE(fs::exists(resources() / "app.zip"));
}

TEST_F(AppSourcesTest, ZipWhenEncryptionIsOffAndNoStaleArchiveOfTheOtherKind) {
  app_.EncryptionEnabled = false;
  auto st = build(false);
  ASSERT_TRUE(st) << st.error().Message();
  auto archive = AppArchive::Open(resources(), kPublicPem);
  ASSERT_TRUE(archive) << archive.error().Message();
  EXPECT_FALSE(archive->Encrypted());
  EXPECT_EQ(sorted(archive->Names()), kPacked);

  // Development builds reuse the output folder: switching encryption on and off again leaves
  // only the archive that the key file seals.
  app_.EncryptionEnabled = true;
  // The folder still holds app.zip from the build above, so this build has to remove it and not
  // merely write app.bin.
  ASSERT_TRUE(build(false));
  EXPECT_FALSE(fs::exists(resources() / "app.zip"));
  ASSERT_TRUE(AppArchive::Open(resources(), kPublicPem));
  app_.EncryptionEnabled = false;
  ASSERT_TRUE(build(false));
  EXPECT_FALSE(fs::exists(resources() / "app.bin"));
  archive = AppArchive::Open(resources(), kPublicPem);
  ASSERT_TRUE(archive) << archive.error().Message();
  EXPECT_FALSE(archive->Encrypted());
}

TEST_F(AppSourcesTest, WhatAnInterruptedPackingLeftIsCleanedUp) {
  // Temporary archives of killed runs pile up in the reused folder unless they are removed.
  for (const char* name : {".app.bin.0a1b2c3d.tmp", ".app.zip.12345678.tmp.AbCdEf", ".vorkantel.app.id.87654321.tmp"})
    t::WriteFile(resources() / name, "left by a killed run");
  ASSERT_TRUE(build(false));
  // Two patterns are needed: the first catches names that end in .tmp, the second the one with a
  // further suffix, .app.zip.12345678.tmp.AbCdEf.
  EXPECT_THAT(t::ListFolder(resources()), ::testing::Not(::testing::Contains(::testing::EndsWith(".tmp"))));
  EXPECT_THAT(t::ListFolder(resources()), ::testing::Not(::testing::Contains(::testing::HasSubstr(".tmp."))));
  ASSERT_TRUE(AppArchive::Open(resources(), kPublicPem));
}

// A compile step that exits 0 without its bundle (a broken shim, a changed outDir) is a failure.
TEST_F(AppSourcesTest, ACompileStepWithoutItsBundleFailsBeforeSealing) {
  // Three ways to miss the bundle: only a renderer was written, index.js is a folder because a
  // file was made inside it, or the main bundle has another name.
  for (const char* made : {"out/renderer/index.html", "out/main/index.js/inside", "out/main/main.js"}) {
    tools_.SetVite({t::FakeRule().MakeFile(made, "r\n")});
    auto st = build();
    ASSERT_FALSE(st) << made;
    EXPECT_EQ(st.error().Message(), "the compile step finished without writing " +
                                        (project_ / "out/main/index.js").string() +
                                        ": the application has no main process")
        << made;
    EXPECT_FALSE(fs::exists(resources() / "app.bin")) << made;
    EXPECT_FALSE(fs::exists(resources() / kRuntimeKeyFileName)) << made;
  }
}

TEST_F(AppSourcesTest, FailuresStopBeforeAnythingIsSealed) {
  tools_.SetVite({t::FakeRule().Stderr("vite: config not found\n").Exit(1)});
  auto st = build();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "vite: config not found");
  // The folder itself is missing, so a failed compile step ends the build before any output is
  // created.
  EXPECT_FALSE(fs::exists(resources()));

  // Yarn Plug'n'Play keeps packages in zip files that no packed application can load.
  fs::rename(project_ / "node_modules", project_ / "kept");
  t::WriteFile(project_ / ".pnp.cjs", "");
  st = build();
  ASSERT_FALSE(st);
  EXPECT_THAT(st.error().Message(), HasSubstr("Yarn Plug'n'Play"));
  EXPECT_THAT(st.error().Message(), HasSubstr("nodeLinker: node-modules"));
  // The steps were not taken after the first build, so this log covers both builds. One pair of
  // steps means the second build ran no program.
  EXPECT_EQ(tools_.TakeSteps(), "proto\nvite build --mode main\n") << "refused before compiling again";
}

TEST_F(AppSourcesTest, ResourcesFolderFollowsThePlatformAndTheApplicationName) {
  app_.Name = "Demo";
  platform_ = Platform::Of(Os::Mac);
  ASSERT_TRUE(build());
  // On macOS the application's name is part of the path, which is why app_.Name is set before the
  // build.
  const fs::path macResources = bin_ / "Demo.app/Contents/Resources";
  EXPECT_TRUE(fs::exists(macResources / "app.bin"));
  EXPECT_TRUE(fs::exists(macResources / kRuntimeKeyFileName));
  EXPECT_EQ(t::ReadFile(macResources / "icon.png"), "png");
  EXPECT_FALSE(fs::exists(resources()));
}

// A link to a folder is followed while it stays inside its package; one that leaves it is refused.
TEST_F(AppSourcesTest, LinksToFoldersInsideAPackageAreFollowed) {
  t::WriteFile(project_ / "node_modules/alpha/dist/lib.js", "lib");
  // The same file is now reachable as dist/lib.js and current/lib.js, and the archive must hold it
  // under both names.
  fs::create_directory_symlink("dist", project_ / "node_modules/alpha/current");
  app_.EncryptionEnabled = false;
  auto st = build();
  ASSERT_TRUE(st) << st.error().Message();
  auto archive = AppArchive::Open(resources(), kPublicPem);
  ASSERT_TRUE(archive) << archive.error().Message();
  EXPECT_THAT(archive->Names(), ::testing::IsSupersetOf({"node_modules/alpha/current/lib.js",
                                                         "node_modules/alpha/dist/lib.js"}));
  // Clears the archive of the successful build; otherwise the checks below for a missing app.zip
  // could trip over it.
  fs::remove_all(resources());

  struct Case {
    std::string target, problem;
  };
  // Targets are resolved from node_modules/alpha. The first two lead to a sibling package and to
  // the project's vendor folder. The last is alpha itself, where following the link would come
  // back to the link without end.
  const Case cases[] = {
      {"../beta", ", outside its package " + (project_ / "node_modules/alpha").string()},
      {"../../vendor", ", outside its package " + (project_ / "node_modules/alpha").string()},
      {".", ", a folder that holds it"},
  };
  for (const Case& c : cases) {
    const fs::path link = project_ / "node_modules/alpha/linked";
    // Removes the link and not what it points to. In the first round there is none yet, which is
    // no error.
    fs::remove(link);
    fs::create_directory_symlink(c.target, link);
    // The refusal must not depend on which kind of archive is being written.
    for (bool encrypted : {true, false}) {
      app_.EncryptionEnabled = encrypted;
      st = build();
      ASSERT_FALSE(st) << c.target;
      EXPECT_THAT(st.error().Message(), HasSubstr(link.string() + " links to ")) << c.target;
      EXPECT_THAT(st.error().Message(), HasSubstr(c.problem)) << c.target;
      EXPECT_FALSE(fs::exists(resources() / "app.bin"));
      EXPECT_FALSE(fs::exists(resources() / "app.zip"));
    }
  }
}

}  // namespace
}  // namespace vk
