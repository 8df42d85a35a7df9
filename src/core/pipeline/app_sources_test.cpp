#include "testing/host_testing.h"
#include "core/pipeline/app_sources.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "os/host.h"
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

const std::string kPublicPem = generated::kIntegrityPublicKeyPem;

// A project whose bundle imports an installed package (with a dependency that ships an add-on)
// and a linked package folder, with one package configured and one installed but unused.
class AppSourcesTest : public ::testing::Test {
 protected:
  AppSourcesTest() : project_(fs::canonical(tmp_.path()) / "app"), tools_(project_), host_("linux") {
    t::WriteFile(project_ / "vorkantel.conf.json", R"({"name": "Demo"})");
    t::WriteFile(project_ / "package.json", R"({"name": "demo", "version": "1.0.0"})");
    t::WriteFile(project_ / "main.src.js", R"(const a = require("alpha"); import l from '@s/linked'; require("fs");)");
    t::WriteFile(project_ / "out/stale.js", "left by an earlier build");
    const fs::path nm = project_ / "node_modules";
    t::WriteFile(nm / "vorkantel/index.js", "framework");
    t::WriteFile(nm / "alpha/index.js", "alpha");
    t::WriteFile(nm / "alpha/package.json", R"({"dependencies": {"beta": "^2"}})");
    t::WriteFile(nm / "beta/index.js", "beta");
    t::WriteFile(nm / "beta/build/Release/beta.node", "beta add-on");
    t::WriteFile(nm / "gamma/index.js", "gamma");
    t::WriteFile(nm / "unused/index.js", "unused");
    t::WriteFile(project_ / "vendor/linked/index.js", "linked");
    t::WriteFile(project_ / "vendor/linked/bin/x.node", "linked add-on");
    fs::create_directories(nm / "@s");
    fs::create_directory_symlink("../../vendor/linked", nm / "@s/linked");
    t::WriteFile(project_ / "resources/icon.png", "png");
    t::WriteFile(project_ / "resources/sub/notes.txt", "notes");
    app_.NodeModules = {"gamma", "alpha", "not-installed"};
  }

  fs::path resources() const { return bin_ / "resources"; }
  Status build(bool production = true) {
    return buildAndPackageAppSources(bin_, project_, tools_.CliDir(), production, app_);
  }

  t::TempDir tmp_;
  fs::path project_;
  build_testing::FakeToolchain tools_;
  HostOverride host_;
  fs::path bin_ = tmp_ / "dist/bin";
  App app_;
};

const std::vector<std::string> kPacked = {
    "node_modules/@s/linked/bin/x.node", "node_modules/@s/linked/index.js",
    "node_modules/alpha/index.js",       "node_modules/alpha/package.json",
    "node_modules/beta/build/Release/beta.node", "node_modules/beta/index.js",
    "node_modules/gamma/index.js",       "node_modules/vorkantel/index.js",
    "out/main/index.js",                 "package.json",
    "vorkantel.conf.json",
};

TEST_F(AppSourcesTest, EncryptedArchiveHoldsTheSourceSetAndVerifies) {
  auto st = build();
  ASSERT_TRUE(st) << st.error().Message();
  EXPECT_EQ(tools_.TakeSteps(), "proto\nvite build --mode main\n");
  EXPECT_FALSE(fs::exists(project_ / "out/stale.js"));

  auto archive = AppArchive::Open(resources(), kPublicPem);
  ASSERT_TRUE(archive) << archive.error().Message();
  EXPECT_TRUE(archive->Encrypted());
  EXPECT_EQ(archive->Names(), kPacked);

  // The same names as the source set of this project gives to the writers.
  auto detected = detectExternalPackages(project_);
  ASSERT_TRUE(detected);
  auto files = collectFiles(project_, formAppSources(*detected, app_.NodeModules).Sources);
  ASSERT_TRUE(files);
  std::vector<std::string> names;
  for (const CollectedFile& f : *files) names.push_back(f.name);
  EXPECT_EQ(archive->Names(), names);

  const fs::path extracted = tmp_ / "extracted";
  ASSERT_TRUE(archive->ExtractTo(extracted));
  for (const std::string& name : kPacked) {
    const fs::path source = StartsWith(name, "node_modules/@s/linked/")
                                ? project_ / "vendor/linked" / name.substr(std::string("node_modules/@s/linked/").size())
                                : project_ / name;
    EXPECT_EQ(t::ReadFile(extracted / name), t::ReadFile(source)) << name;
  }

  // Beside the archive: the project's resources and the add-ons of the shipped packages.
  EXPECT_EQ(t::ReadFile(resources() / "icon.png"), "png");
  EXPECT_EQ(t::ReadFile(resources() / "sub/notes.txt"), "notes");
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
  EXPECT_EQ(archive->Names(), kPacked);

  // Development builds reuse the output folder: switching encryption on and off again leaves
  // only the archive that the key file seals.
  app_.EncryptionEnabled = true;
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
  EXPECT_THAT(t::ListFolder(resources()), ::testing::Not(::testing::Contains(::testing::EndsWith(".tmp"))));
  EXPECT_THAT(t::ListFolder(resources()), ::testing::Not(::testing::Contains(::testing::HasSubstr(".tmp."))));
  ASSERT_TRUE(AppArchive::Open(resources(), kPublicPem));
}

TEST_F(AppSourcesTest, WithoutABundleOnlyConfiguredPackagesAreShipped) {
  tools_.SetVite({t::FakeRule().MakeFile("out/renderer/index.html", "r\n")});
  ASSERT_TRUE(build());
  auto archive = AppArchive::Open(resources(), kPublicPem);
  ASSERT_TRUE(archive) << archive.error().Message();
  // alpha is configured, so it ships, but its dependencies are not walked.
  EXPECT_THAT(archive->Names(),
              ElementsAre("node_modules/alpha/index.js", "node_modules/alpha/package.json", "node_modules/gamma/index.js",
                          "node_modules/vorkantel/index.js", "out/renderer/index.html", "package.json",
                          "vorkantel.conf.json"));
  EXPECT_FALSE(fs::exists(resources() / "app/node_modules/beta"));
}

TEST_F(AppSourcesTest, FailuresStopBeforeAnythingIsSealed) {
  tools_.SetVite({t::FakeRule().Stderr("vite: config not found\n").Exit(1)});
  auto st = build();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "vite: config not found");
  EXPECT_FALSE(fs::exists(resources()));

  tools_.SetVite({t::FakeRule().MakeFile("out/main/index.js/inside")});
  st = build();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "detecting external packages: reading main bundle: read " +
                                      (project_ / "out/main/index.js").string() + ": is a directory");
  EXPECT_FALSE(fs::exists(resources() / kRuntimeKeyFileName));
}

TEST_F(AppSourcesTest, ResourcesFolderFollowsTheHostAndTheApplicationName) {
  app_.Name = "Demo";
  {
    HostOverride mac("darwin");
    ASSERT_TRUE(build());
    const fs::path macResources = bin_ / "Demo.app/Contents/Resources";
    EXPECT_TRUE(fs::exists(macResources / "app.bin"));
    EXPECT_TRUE(fs::exists(macResources / kRuntimeKeyFileName));
    EXPECT_EQ(t::ReadFile(macResources / "icon.png"), "png");
  }
  HostOverride none("");
  auto st = build();
  ASSERT_FALSE(st);
  EXPECT_THAT(st.error().Message(), ::testing::StartsWith("unsupported platform: "));
  EXPECT_FALSE(fs::exists(resources()));
}

// The writers list a link to a folder found inside a package as a file, and cannot read it.
TEST_F(AppSourcesTest, LinkToAFolderInsideAPackageStopsThePacking) {
  fs::create_directory_symlink("../beta", project_ / "node_modules/alpha/linked-dep");
  for (bool encrypted : {true, false}) {
    app_.EncryptionEnabled = encrypted;
    auto st = build();
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Message(),
              "read " + (project_ / "node_modules/alpha/linked-dep").string() + ": is a directory");
    EXPECT_FALSE(fs::exists(resources() / "app.bin"));
    EXPECT_FALSE(fs::exists(resources() / "app.zip"));
  }
}

}  // namespace
}  // namespace vk
