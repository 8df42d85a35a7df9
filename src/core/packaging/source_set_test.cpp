#include "core/packaging/source_set.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/testing.h"

namespace vk {
namespace {

namespace fs = std::filesystem;
namespace t = vk::testing;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

TEST(ModuleSpecifierTest, PackageNameOfEachSpecifierForm) {
  const std::pair<const char*, const char*> cases[] = {
      {"lodash", "lodash"},
      {"lodash/fp", "lodash"},
      {"@scope/pkg", "@scope/pkg"},
      {"@scope/pkg/deep/file.js", "@scope/pkg"},
      {"@scope", ""},
      {"@vorkantel/api", "@vorkantel/api"},
      {"fs", ""},
      {"fs/promises", ""},
      {"node:path", ""},
      {"node:fs/promises", ""},
      {"worker_threads", ""},
      {"cryptography", "cryptography"},
      {"./util", ""},
      {"../lib/x.js", ""},
      {"/abs/x.js", ""},
      {"vorkantel", ""},
      {"vorkantel/sub/path", ""},
      {"vorkantel-extra", "vorkantel-extra"},
  };
  for (const auto& [spec, name] : cases) EXPECT_EQ(moduleSpecifierToPackageName(spec), name) << spec;
}

TEST(ModuleSpecifierTest, FixedTables) {
  EXPECT_EQ(nodeBuiltins().size(), 42u);
  EXPECT_TRUE(nodeBuiltins().contains("diagnostics_channel"));
  // Each form is found, forms in their fixed order, text order within a form.
  EXPECT_THAT(ScanImportSpecifiers("const b = require( 'b' ); import a from \"a\"; import 'c';\n"
                                   "await import( \"d\" ); const e = require('e'); export * from 'f';"),
              ::testing::ElementsAre("a", "f", "c", "d", "b", "e"));
}

TEST(IsNativeBinaryTest, ByFileName) {
  const std::pair<const char*, bool> cases[] = {
      {"addon.node", true},     {"libfoo.so", true},    {"libfoo.so.1", true}, {"libfoo.so.1.2.3", true},
      {"libx.dylib", true},     {"x.dll", true},        {"LIBFOO.SO", false},  {"addon.NODE", false},
      {"x.DLL", false},         {"libfoo.sox", false},  {"node", false},       {"index.js", false},
      {"addon.node.js", false}, {"libfoo.so.txt", true},  // versioned form: ".so." anywhere
  };
  for (const auto& [name, native] : cases) EXPECT_EQ(isNativeBinary(name), native) << name;
}

// A project with an installed node_modules tree and a main bundle.
class SourceSetTest : public ::testing::Test {
 protected:
  SourceSetTest() : project_(fs::canonical(tmp_.path()) / "app") { fs::create_directories(project_); }

  void install(const std::string& name, const std::string& packageJson = "") {
    fs::create_directories(project_ / "node_modules" / name);
    if (!packageJson.empty()) t::WriteFile(project_ / "node_modules" / name / "package.json", packageJson);
  }
  void bundle(const std::string& text) { t::WriteFile(project_ / "out/main/index.js", text); }

  t::TempDir tmp_;
  fs::path project_;
};

TEST_F(SourceSetTest, DetectsImportsInPatternOrderThenDependenciesBreadthFirst) {
  install("alpha", R"({"dependencies": {"dep-a": "^1"}, "optionalDependencies": {"opt-a": "1", "opt-gone": "1"}})");
  install("@scope/beta", "{}");
  for (const char* name : {"gamma", "delta", "epsilon", "mixed", "zeta", "eta", "opt-a", "vorkantel"}) install(name);
  // Key case does not matter; epsilon is imported directly and keeps its place.
  install("dep-a", R"({"Dependencies": {"dep-deep": "1", "epsilon": "1"}})");
  install("dep-deep", "{ not json");
  bundle(R"js(const e = require("epsilon");
const m = require('mixed");
import { a } from "alpha";
export * from '@scope/beta/sub/file.js';
import "gamma/side-effect";
const d = await import( 'delta' );
import fs from "fs/promises"; import p from 'node:path'; require("crypto");
import local from "./local.js"; import abs from "/abs/x.js";
import v from "vorkantel"; require("vorkantel/sub");
const name = "zeta"; require(name); require(`eta`); import(name);
require("missing-pkg"); import("alpha");
)js");

  auto detected = detectExternalPackages(project_);
  ASSERT_TRUE(detected) << detected.error().Message();
  EXPECT_THAT(*detected,
              ElementsAre("alpha", "@scope/beta", "gamma", "delta", "epsilon", "mixed", "dep-a", "opt-a", "dep-deep"));
}

TEST_F(SourceSetTest, ScopeFolderAloneIsNotAnInstalledPackage) {
  install("@s/b");
  bundle(R"(require("@s/a"); require("@s/b"); require("@s/a/x");)");
  EXPECT_THAT(*detectExternalPackages(project_), ElementsAre("@s/b"));
}

TEST_F(SourceSetTest, MissingOrUnreadableBundle) {
  install("alpha");
  auto detected = detectExternalPackages(project_);
  ASSERT_TRUE(detected);
  EXPECT_THAT(*detected, IsEmpty());

  fs::create_directories(project_ / "out/main/index.js");
  detected = detectExternalPackages(project_);
  ASSERT_FALSE(detected);
  EXPECT_EQ(detected.error().Message(),
            "reading main bundle: read " + (project_ / "out/main/index.js").string() + ": is a directory");
}

TEST_F(SourceSetTest, InstalledDependenciesOfOnePackage) {
  for (const char* name : {"a", "b", "c", "@s/d"}) install(name);
  install("both", R"({"dependencies": {"a": "1"}, "optionalDependencies": {"a": "1", "gone": "1"}})");
  EXPECT_THAT(getInstalledPackageDeps(project_, "both"), ElementsAre("a", "a"));
  install("mixed", R"({"optionalDependencies": {"b": "1"}, "name": 7, "dependencies": {"c": "1", "@s/d": "*"}})");
  EXPECT_THAT(getInstalledPackageDeps(project_, "mixed"), UnorderedElementsAre("c", "@s/d", "b"));
  EXPECT_EQ(getInstalledPackageDeps(project_, "mixed").back(), "b") << "optional ones come last";

  // Names that would leave node_modules or name a bare scope are not packages.
  fs::create_directories(project_ / "outside");
  install("sly", R"({"dependencies": {"../outside": "1", "@s/..": "1", "@s": "1", "@s/d/..": "1", "a": "1"}})");
  EXPECT_THAT(getInstalledPackageDeps(project_, "sly"), ElementsAre("a"));

  // Anything that does not decode as name-to-range objects gives nothing.
  for (const char* bad : {"[1]", "{\"dependencies\": [\"a\"]}", "{\"dependencies\": {\"a\": 1}}", "{", "\"x\""}) {
    install("bad", bad);
    EXPECT_THAT(getInstalledPackageDeps(project_, "bad"), IsEmpty()) << bad;
  }
  EXPECT_THAT(getInstalledPackageDeps(project_, "a"), IsEmpty()) << "no package.json";
  EXPECT_THAT(getInstalledPackageDeps(project_, "gone"), IsEmpty()) << "not installed";
}

TEST_F(SourceSetTest, ExtractsNativeAddonsBesideTheArchive) {
  const fs::path nm = project_ / "node_modules";
  t::WriteFile(nm / "native-pkg/build/Release/addon.node", "addon");
  t::WriteFile(nm / "native-pkg/lib/libfoo.so.1", "versioned");
  t::WriteFile(nm / "native-pkg/lib/LIBBAR.SO", "upper");
  t::WriteFile(nm / "native-pkg/index.js", "js");
  t::WriteFile(nm / "native-pkg/odd.node/inner.dll", "inside a folder named like an add-on");
  fs::create_symlink("build/Release/addon.node", nm / "native-pkg/link.node");
  fs::permissions(nm / "native-pkg/build/Release/addon.node", fs::perms(0755));
  // A linked package folder (as linked layouts make) is read at its real place.
  t::WriteFile(project_ / "vendor/linked-real/prebuilds/linux-x64/thing.node", "thing");
  fs::create_directories(nm / "@s");
  fs::create_directory_symlink("../../vendor/linked-real", nm / "@s/linked");
  t::WriteFile(nm / "plain/index.js", "");
  fs::create_directory_symlink("../nowhere", nm / "dangling");

  const fs::path resources = tmp_ / "bin/resources";
  auto st = extractNativeAddons(resources, project_, {"native-pkg", "@s/linked", "plain", "dangling", "not-installed"});
  ASSERT_TRUE(st) << st.error().Message();

  std::vector<std::string> copied;
  for (auto it = fs::recursive_directory_iterator(resources); it != fs::recursive_directory_iterator(); ++it) {
    if (!it->is_directory()) copied.push_back(fs::relative(it->path(), resources).string());
  }
  std::sort(copied.begin(), copied.end());
  EXPECT_THAT(copied, ElementsAre("app/node_modules/@s/linked/prebuilds/linux-x64/thing.node",
                                  "app/node_modules/native-pkg/build/Release/addon.node",
                                  "app/node_modules/native-pkg/lib/libfoo.so.1",
                                  "app/node_modules/native-pkg/odd.node/inner.dll"));
  EXPECT_EQ(t::ReadFile(resources / "app/node_modules/@s/linked/prebuilds/linux-x64/thing.node"), "thing");
  EXPECT_EQ(fs::status(resources / "app/node_modules/native-pkg/build/Release/addon.node").permissions(),
            fs::perms(0755));
}

TEST_F(SourceSetTest, ExtractionFailureNamesThePackage) {
  t::WriteFile(project_ / "node_modules/@s/n/x.node", "x");
  const fs::path resources = tmp_ / "resources";
  t::WriteFile(resources / "app", "a file where the add-on folder goes");
  auto st = extractNativeAddons(resources, project_, {"@s/n"});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(),
            "extracting native addons from @s/n: mkdir " + (resources / "app").string() + ": not a directory");
}

TEST(FormAppSourcesTest, DetectedThenConfiguredWithoutRepeats) {
  AppSources app = formAppSources({"alpha", "@s/b"}, {"@s/b", "gamma", "alpha", "delta", "gamma"});
  EXPECT_THAT(app.NodeModules, ElementsAre("alpha", "@s/b", "gamma", "delta"));
  SourceSet expected;
  for (const char* path : {"node_modules/vorkantel", "vorkantel.conf.json", "package.json", "out", "node_modules/alpha",
                           "node_modules/@s/b", "node_modules/gamma", "node_modules/delta"})
    expected[path] = path;
  EXPECT_EQ(app.Sources, expected);

  EXPECT_EQ(formAppSources({}, {}).Sources.size(), 4u);
}

}  // namespace
}  // namespace vk
