/*
 * Builds real project trees in a temporary folder, runs CollectAppSources on them and compares the
 * packages, their places in the archive, the reasons, warnings and notes with what the layout
 * calls for. The fixture's helpers write packages and bundle scripts, collect() runs the code
 * under test, and placed() and archiveNames() flatten its result into strings that matchers can
 * compare. Several tests go on to extractNativeAddons and look at the files it leaves on disk, so
 * contents, links and modes are checked there and not just in the lists.
 */
#include "core/packaging/source_set.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include <nlohmann/json.hpp>

#include "core/packaging/packed_json.h"
#include "testing/testing.h"

namespace vk {
namespace {

namespace fs = std::filesystem;
namespace t = vk::testing;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::Pair;
using ::testing::UnorderedElementsAre;

// A project with an installed node_modules tree and a main bundle.
class SourceSetTest : public ::testing::Test {
 protected:
  // The temporary folder is made canonical because CollectAppSources works on the real path and
  // some warnings quote absolute paths; a link in the prefix would make those texts differ. The
  // extra "ws" level gives the workspace test a root above the project that still lies inside the
  // temporary folder.
  SourceSetTest() : project_(fs::canonical(tmp_.path()) / "ws/app") { fs::create_directories(project_); }

  // A package with package.json {"version", extra...} and an index.js, below folder.
  static void package(const fs::path& dir, const std::string& extra = "", const std::string& version = "1.0.0") {
    // No "name" is written, so the names the tests expect come from where a package is installed.
    // With extra set to "dependencies": {"b": "1"} the text becomes {"version": "1.0.0",
    // "dependencies": {"b": "1"}}; extra must therefore be JSON members without outer braces or a
    // leading comma.
    t::WriteFile(dir / "package.json", "{\"version\": \"" + version + "\"" + (extra.empty() ? "" : ", " + extra) + "}");
    t::WriteFile(dir / "index.js", "module.exports = 1;\n");
  }
  void install(const std::string& name, const std::string& extra = "", const std::string& version = "1.0.0") {
    package(project_ / "node_modules" / name, extra, version);
  }
  // The file is relative to out/main and may name subfolders, as in "chunks/lazy.mjs". Calling
  // this twice for the same file replaces the script, so a test puts all its imports for one
  // script into one call.
  void bundle(const std::string& text, const std::string& file = "index.js") {
    t::WriteFile(project_ / "out/main" / file, text);
  }
  AppSources collect(const std::vector<std::string>& configured = {}) {
    auto app = CollectAppSources(project_, configured);
    // A fatal ASSERT needs a function that returns void, so a failure is recorded here and an
    // empty AppSources returned. The expectations that follow then fail on missing entries and
    // never dereference an error.
    EXPECT_TRUE(app) << app.error().Message();
    return app ? *app : AppSources{};
  }
  // "name@version at archive path" of every packed package.
  static std::vector<std::string> placed(const AppSources& app) {
    std::vector<std::string> out;
    for (const PackedPackage& p : app.Packages) out.push_back(p.Name + "@" + p.Version + " " + p.ArchivePath);
    return out;
  }
  static std::vector<std::string> archiveNames(const AppSources& app) {
    std::vector<std::string> out;
    for (const auto& [source, archive] : app.Sources) out.push_back(archive);
    std::sort(out.begin(), out.end());
    return out;
  }

  // Must stay declared before project_: members are initialised in this order, and the constructor
  // derives project_ from tmp_.
  t::TempDir tmp_;
  fs::path project_;
};

// Goes through the import forms a script may use. The built-in modules and the relative import
// must yield no package, and zeta must stay out because its name reaches require() only through a
// variable. The project has no package.json here, so a package can come in only through a script
// or through another package.
TEST_F(SourceSetTest, ImportsOfEveryScriptThenDependenciesOptionalsAndInstalledPeers) {
  install("alpha", R"("dependencies": {"dep-a": "^1"}, "optionalDependencies": {"opt-a": "1", "opt-gone": "1"})");
  install("@scope/beta", R"("peerDependencies": {"peer": "1", "peer-gone": "1"})");
  for (const char* name : {"gamma", "lazy", "cjs", "zeta", "opt-a", "peer", "vorkantel", "unused"}) install(name);
  // dep-deep is expected below with the reason "dependency of dep-a", which holds only if this
  // capitalised key is read like "dependencies".
  install("dep-a", R"("Dependencies": {"dep-deep": "1"})");
  install("dep-deep");
  bundle(R"js(import { a } from "alpha";
export * from '@scope/beta/sub/file.js';
import "gamma/side-effect";
import fs from "fs/promises"; import p from 'node:path'; require("crypto");
import local from "./local.js"; import v from "vorkantel/sub";
const name = "zeta"; require(name); import("./chunks/lazy.mjs");
)js");
  bundle("export const l = await import('lazy');", "chunks/lazy.mjs");
  bundle("require('cjs')", "chunks/deep/x.cjs");
  // A text file below out/main is not scanned: if it were, "not-a-script" would add a warning and
  // break the IsEmpty check on the warnings.
  bundle("require('not-a-script')", "notes.txt");

  AppSources app = collect();
  EXPECT_THAT(placed(app),
              UnorderedElementsAre("alpha@1.0.0 node_modules/alpha", "@scope/beta@1.0.0 node_modules/@scope/beta",
                                   "gamma@1.0.0 node_modules/gamma", "lazy@1.0.0 node_modules/lazy",
                                   "cjs@1.0.0 node_modules/cjs", "dep-a@1.0.0 node_modules/dep-a",
                                   "dep-deep@1.0.0 node_modules/dep-deep", "opt-a@1.0.0 node_modules/opt-a",
                                   "peer@1.0.0 node_modules/peer", "vorkantel@1.0.0 node_modules/vorkantel"));
  EXPECT_THAT(app.Warnings, IsEmpty()) << "missing optional dependencies and peers are no concern";
  // The fixed paths are listed whether or not they exist: this test writes neither package.json
  // nor vorkantel.conf.json. at() throws on a missing key, which fails the test.
  for (const char* fixed : {"out", "package.json", "vorkantel.conf.json"}) EXPECT_EQ(app.Sources.at(fixed), fixed);
  EXPECT_EQ(app.Sources.at("node_modules/alpha/index.js"), "node_modules/alpha/index.js");
  for (const PackedPackage& p : app.Packages) {
    if (p.Name == "lazy") {
      EXPECT_THAT(p.Reasons, ElementsAre("imported by out/main/chunks/lazy.mjs"));
    }
    if (p.Name == "dep-deep") {
      EXPECT_THAT(p.Reasons, ElementsAre("dependency of dep-a"));
    }
  }
}

TEST_F(SourceSetTest, NestedCopiesKeepTheirPlaceAndFindTheHoistedOnes) {
  // npm: chalk 2 nested under log-symbols, its own dependency hoisted to the top.
  install("chalk", "", "5.0.0");
  // The lookup for chalk starts in log-symbols' own node_modules and finds 2.4.2 before the
  // hoisted 5.0.0. From that nested copy, "escape" is found only by walking up to the top folder,
  // so both directions of Node's search are covered.
  install("log-symbols", R"("dependencies": {"chalk": "^2"})");
  package(project_ / "node_modules/log-symbols/node_modules/chalk", R"("dependencies": {"escape": "1"})", "2.4.2");
  install("escape");
  install("unused-nested");
  package(project_ / "node_modules/log-symbols/node_modules/unused");
  bundle("require('chalk'); require('log-symbols');");
  AppSources app = collect();
  EXPECT_THAT(placed(app), UnorderedElementsAre("chalk@5.0.0 node_modules/chalk", "log-symbols@1.0.0 node_modules/log-symbols",
                                                "chalk@2.4.2 node_modules/log-symbols/node_modules/chalk",
                                                "escape@1.0.0 node_modules/escape"));
  // Checks file names as well as packages: log-symbols is packed, yet the "unused" folder inside
  // its node_modules must not slip in as if it were part of its files.
  EXPECT_THAT(archiveNames(app), Not(Contains(HasSubstr("unused"))));
}

// pnpm's isolated layout: every package lives in .pnpm/<name>@<version>/node_modules/<name>, its
// dependencies are links beside it, and only the direct ones are linked at the top.
TEST_F(SourceSetTest, LinkedPackagesAreHoistedWhereFreeAndNestedWhereAnotherVersionIs) {
  // The versions conflict on purpose of the layout: a needs b and c 2.0.0, b needs c 1.0.0. The
  // expected result puts a, b and c 2.0.0 at the top, which takes the name node_modules/c, so c
  // 1.0.0 has to go below b, where only b finds it.
  const fs::path store = project_ / "node_modules/.pnpm";
  package(store / "a@1.0.0/node_modules/a", R"("dependencies": {"b": "1", "c": "2"})");
  package(store / "b@1.0.0/node_modules/b", R"("dependencies": {"c": "1"})");
  package(store / "c@1.0.0/node_modules/c", "", "1.0.0");
  package(store / "c@2.0.0/node_modules/c", "", "2.0.0");
  t::WriteFile(store / "c@1.0.0/node_modules/c/build/c.node", "native");
  fs::create_directory_symlink("../../b@1.0.0/node_modules/b", store / "a@1.0.0/node_modules/b");
  fs::create_directory_symlink("../../c@2.0.0/node_modules/c", store / "a@1.0.0/node_modules/c");
  fs::create_directory_symlink("../../c@1.0.0/node_modules/c", store / "b@1.0.0/node_modules/c");
  fs::create_directory_symlink(".pnpm/a@1.0.0/node_modules/a", project_ / "node_modules/a");
  bundle("require('a')");

  AppSources app = collect();
  EXPECT_THAT(placed(app), UnorderedElementsAre("a@1.0.0 node_modules/a", "b@1.0.0 node_modules/b",
                                                "c@2.0.0 node_modules/c", "c@1.0.0 node_modules/b/node_modules/c"));
  // The source is the real place in the store and the archive name the new place below b, so the
  // links themselves leave no trace in the archive.
  EXPECT_EQ(app.Sources.at("node_modules/.pnpm/c@1.0.0/node_modules/c/index.js"), "node_modules/b/node_modules/c/index.js");
  EXPECT_THAT(app.NativeFiles, ElementsAre(std::pair<std::string, std::string>(
                                   "node_modules/.pnpm/c@1.0.0/node_modules/c/build/c.node",
                                   "node_modules/b/node_modules/c/build/c.node")));

  const fs::path resources = tmp_ / "bin/resources";
  // The resources folder does not exist yet; extraction creates it with its parents. The add-on
  // must land at its archive place below "app", not at its place in the store.
  ASSERT_TRUE(extractNativeAddons(resources, project_, app));
  EXPECT_EQ(t::ReadFile(resources / "app/node_modules/b/node_modules/c/build/c.node"), "native");
}

// A workspace member: its dependencies hoisted to the root above it, its sibling member linked.
TEST_F(SourceSetTest, WorkspaceRootAndMembersArePackedFromAboveTheProject) {
  // The root is ws, one level above the project. The project's own shared 2.0.0 takes
  // node_modules/shared in the archive, so the 1.0.0 that "hoisted" finds at the root must be
  // nested below "hoisted".
  const fs::path root = project_.parent_path();
  package(root / "node_modules/hoisted", R"("dependencies": {"shared": "1"})");
  package(root / "node_modules/shared", "", "1.0.0");
  package(root / "node_modules/lib-member-dep");
  package(root / "lib", R"("dependencies": {"lib-member-dep": "1"})");
  // The package is reached through a link but lies in ws/lib. Its dependency is therefore searched
  // from the real folder upwards, which leads to ws/node_modules/lib-member-dep.
  fs::create_directory_symlink("../lib", root / "node_modules/lib");
  install("shared", "", "2.0.0");  // the member's own version
  bundle("require('hoisted'); require('lib'); require('shared');");

  AppSources app = collect();
  EXPECT_THAT(placed(app),
              UnorderedElementsAre("shared@2.0.0 node_modules/shared", "hoisted@1.0.0 node_modules/hoisted",
                                   "lib@1.0.0 node_modules/lib", "shared@1.0.0 node_modules/hoisted/node_modules/shared",
                                   "lib-member-dep@1.0.0 node_modules/lib-member-dep"));
  // Sources outside the project keep a leading "..", relative to the project, while their archive
  // names start at node_modules. The linked member appears under ../lib, its real folder, and not
  // under ../node_modules/lib.
  EXPECT_EQ(app.Sources.at("../node_modules/hoisted/index.js"), "node_modules/hoisted/index.js");
  EXPECT_EQ(app.Sources.at("../lib/index.js"), "node_modules/lib/index.js");
}

TEST_F(SourceSetTest, WhatNodeWouldNotFindIsSaidAndDevelopmentOnlyPackagesAreNoted) {
  t::WriteFile(project_ / "package.json",
               R"({"dependencies": {"alpha": "1"}, "devDependencies": {"dev-only": "1", "alpha": "1"}})");
  // "@s/.." and "../x" would lead out of a package folder if joined to node_modules as paths. They
  // must be reported as not installed, like "gone", while the missing optional "opt" stays silent.
  install("alpha", R"("dependencies": {"gone": "1", "@s/..": "1", "../x": "1"}, "optionalDependencies": {"opt": "1"})");
  install("dev-only");
  install("punycode");
  // Both imports of "absent" lead to a single warning, under the package's name without the
  // subpath. The installed punycode is packed although Node has a built-in of that name, and
  // neither 'events/x' nor the bare scope '@s' may add a warning.
  bundle("require('alpha'); require('dev-only'); require('absent/x'); require('absent'); require('punycode/punycode.js');"
         "require('events/x'); require('@s');");
  AppSources app = collect({"configured-gone", "../escape"});
  EXPECT_THAT(placed(app), UnorderedElementsAre("alpha@1.0.0 node_modules/alpha", "dev-only@1.0.0 node_modules/dev-only",
                                                "punycode@1.0.0 node_modules/punycode"));
  EXPECT_THAT(app.Warnings,
              UnorderedElementsAre(
                  "package \"absent\" imported by out/main/index.js is not installed: the application will fail when "
                  "it loads it",
                  "package \"gone\" needed by \"alpha\" (" + (project_ / "node_modules/alpha").string() +
                      ") is not installed: the application will fail when it loads it",
                  "package \"@s/..\" needed by \"alpha\" (" + (project_ / "node_modules/alpha").string() +
                      ") is not installed: the application will fail when it loads it",
                  "package \"../x\" needed by \"alpha\" (" + (project_ / "node_modules/alpha").string() +
                      ") is not installed: the application will fail when it loads it",
                  "package \"configured-gone\" named in app.nodeModules is not installed",
                  "package \"../escape\" named in app.nodeModules is not installed",
                  "the framework's package \"vorkantel\" is not installed in node_modules (or has no package.json): "
                  "the application will fail when it loads it; run \"npm install\""));
  // alpha stands in both dependency lists and gets no note, since being in dependencies is enough.
  // dev-only is packed because a script imports it, and the note says so.
  EXPECT_THAT(app.Notes, ElementsAre("package \"dev-only\" is listed in devDependencies only but out/main/index.js "
                                     "imports it: packed"));
  EXPECT_THAT(describePackedPackages(app, false), ElementsAre(::testing::MatchesRegex("Packed 3 packages \\(.* KB\\)")));
  // alpha's package.json has 116 bytes and its index.js 20; 136 / 1024 is 0.13, shown as 0.1 KB.
  // Nothing was left out, so no such text follows the size, and the two reasons are joined by a
  // comma.
  EXPECT_THAT(describePackedPackages(app, true),
              Contains("  alpha@1.0.0 0.1 KB at node_modules/alpha: imported by out/main/index.js, declared in dependencies"));
}

// Packages loaded by computed names (database drivers, view engines) ship because the application
// declares them; what it only develops with ships only when imported.
TEST_F(SourceSetTest, DeclaredDependenciesShipWithTheirClosureImportedOrNot) {
  // The four @vorkantel packages are declared and installed below but expected neither among the
  // packed ones nor in a warning, while vorkantel itself ships. fsevents is missing without a
  // warning because it is optional; declared-gone is a plain dependency and draws one.
  t::WriteFile(project_ / "package.json", R"({"name": "app", "dependencies": {"knex": "3", "pg": "8",
      "@vorkantel/sdk-linux-x64": "1", "@vorkantel/cli": "1", "@vorkantel/native": "1", "@vorkantel/api": "1",
      "vorkantel": "1", "declared-gone": "1"},
      "optionalDependencies": {"fsevents": "2", "opt-here": "1"}, "devDependencies": {"vite": "6", "used-dev": "1"}})");
  // No peerDependencies here, only the metadata. sqlite3 is installed and must ship as a peer of
  // knex; mysql is not installed and must be passed over in silence.
  install("knex", R"("peerDependenciesMeta": {"sqlite3": {"optional": true}, "mysql": {"optional": true}})");
  install("pg", R"("dependencies": {"pg-pool": "3"})");
  install("pg-pool");
  install("sqlite3");
  install("opt-here");
  install("vite");
  install("used-dev");
  install("vorkantel");
  for (const char* tool : {"@vorkantel/sdk-linux-x64", "@vorkantel/cli", "@vorkantel/native", "@vorkantel/api"})
    install(tool);
  // The driver's name is known only at run time, so no scan of this script can find sqlite3 or pg.
  // used-dev ships for this require alone, while vite, also a development dependency, is never
  // imported and stays out.
  bundle("const knex = require('knex'); knex({client: process.env.CLIENT}); require('used-dev');");
  AppSources app = collect();
  EXPECT_THAT(placed(app),
              UnorderedElementsAre("knex@1.0.0 node_modules/knex", "pg@1.0.0 node_modules/pg",
                                   "pg-pool@1.0.0 node_modules/pg-pool", "sqlite3@1.0.0 node_modules/sqlite3",
                                   "opt-here@1.0.0 node_modules/opt-here", "used-dev@1.0.0 node_modules/used-dev",
                                   "vorkantel@1.0.0 node_modules/vorkantel"));
  EXPECT_THAT(app.Warnings, ElementsAre("package \"declared-gone\" listed in the dependencies of package.json is not "
                                        "installed: the application will fail when it loads it"));
  for (const PackedPackage& p : app.Packages) {
    if (p.Name == "pg") {
      EXPECT_THAT(p.Reasons, ElementsAre("declared in dependencies"));
    }
    if (p.Name == "sqlite3") {
      EXPECT_THAT(p.Reasons, ElementsAre("peer dependency of knex"));  // named in peerDependenciesMeta
    }
  }
}

// packed.json tells each way a package comes into the application by its own word.
TEST_F(SourceSetTest, PackedJsonGivesTheReasonOfEveryKindOfPackage) {
  // "#pad" is an alias for left-pad. The reason expected below names the script that uses the
  // alias, so the package counts as imported, not as declared.
  t::WriteFile(project_ / "package.json", R"({"name": "app", "imports": {"#pad": "left-pad"},
      "dependencies": {"driver": "1", "vorkantel": "1"}, "optionalDependencies": {"opt-driver": "1"}})");
  install("driver", R"("dependencies": {"driver-dep": "1"}, "peerDependencies": {"peer-lib": "1"},
      "peerDependenciesMeta": {"meta-lib": {"optional": true}}, "optionalDependencies": {"driver-opt": "1"})");
  for (const char* name : {"driver-dep", "driver-opt", "peer-lib", "meta-lib", "opt-driver", "imported", "left-pad",
                           "configured", "vorkantel"})
    install(name);
  bundle("require('imported'); require('#pad');");
  const AppSources app = collect({"configured"});
  // Parsed again from the text, so the test also shows that the output is valid JSON.
  const nlohmann::json doc = nlohmann::json::parse(PackedJsonText(app.Packages));
  std::map<std::string, std::string> reasons;
  // "by" may be absent and then becomes an empty string, which leaves a trailing space: vorkantel,
  // though declared in dependencies, is expected as "configured ". Entries are keyed by name, so
  // this works only while no package is packed in two versions.
  for (const nlohmann::json& pkg : doc["packages"])
    reasons[pkg["name"].get<std::string>()] = pkg["reason"].get<std::string>() + " " + pkg.value("by", "");
  EXPECT_THAT(reasons, UnorderedElementsAre(Pair("driver", "declared dependencies"),
                                            Pair("opt-driver", "declared optionalDependencies"),
                                            Pair("driver-dep", "dependency driver"),
                                            Pair("driver-opt", "dependency driver"),
                                            Pair("peer-lib", "peer driver"), Pair("meta-lib", "peer driver"),
                                            Pair("imported", "imported out/main/index.js"),
                                            Pair("left-pad", "imported out/main/index.js"),
                                            Pair("configured", "configured app.nodeModules"),
                                            Pair("vorkantel", "configured ")));
}

// "#" imports and the application's own name resolve through its package.json, as Node does: a
// target outside what is packed is named, and neither is "a package not installed".
TEST_F(SourceSetTest, PackageImportsAndSelfReferencesResolveThroughPackageJson) {
  // "#util/a" puts "a" for the star and gives out/main/util/a.js. "#cond" skips "types" and takes
  // "node" before "default", so its target lies in out/ and draws no warning. "#locale/x" takes
  // the target in the array, data/x.json, and "my-app/src/lib" becomes src/lib.js.
  t::WriteFile(project_ / "package.json", R"({"name": "my-app", "imports": {
      "#config": "./src/lib/config.js", "#util/*": "./out/main/util/*.js", "#dep": "left-pad",
      "#cond": {"types": "./src/c.d.ts", "node": "./out/main/c.js", "default": "./src/c.js"},
      "#locale/*": ["./data/*.json"]},
    "exports": {".": "./out/main/index.js", "./data": {"import": "./data/x.json"}, "./src/*": "./src/*.js"}})");
  t::WriteFile(project_ / "data/x.json", "{}");
  t::WriteFile(project_ / "out/main/util/a.js", "module.exports = 1;");
  install("left-pad");
  install("vorkantel");
  bundle("require('#config'); require('#util/a'); require('#dep'); require('#cond'); require('#nope');"
         "require('#locale/x'); require('my-app'); require('my-app/data'); require('my-app/missing');"
         "require('my-app/src/lib');");
  // Called directly because collect() passes no app.files. With "data" given, the targets below
  // data/ count as packed, so "#locale/x" and "my-app/data" stay out of the warnings.
  auto collected = CollectAppSources(project_, {}, {"data"});
  ASSERT_TRUE(collected) << collected.error().Message();
  const AppSources& app = *collected;
  EXPECT_THAT(placed(app), UnorderedElementsAre("left-pad@1.0.0 node_modules/left-pad",
                                                "vorkantel@1.0.0 node_modules/vorkantel"));
  // ElementsAre also fixes the order and allows nothing more, so the specifiers that resolve into
  // out/ or data/ or to an installed package are checked here by their absence.
  EXPECT_THAT(app.Warnings,
              ElementsAre("#config resolves to src/lib/config.js, which is not in out/: let the bundler include it, "
                          "or add it to app.files",
                          "package import \"#nope\" is not defined in the \"imports\" of package.json: the "
                          "application will fail when it loads it",
                          "\"my-app/missing\" names the application itself, but the \"exports\" of package.json do "
                          "not export \"./missing\": the application will fail when it loads it",
                          "my-app/src/lib resolves to src/lib.js, which is not in out/: let the bundler include it, or "
                          "add it to app.files"));
  EXPECT_EQ(app.Sources.at("data/x.json"), "data/x.json");
}

// The folder alone is not enough: without its package.json the framework counts as not installed.
// No script is written either, so collecting must succeed without an out folder. The second
// collect() sees the package written in between, so nothing may be remembered from the first.
TEST_F(SourceSetTest, AFrameworkPackageWithoutItsPackageJsonIsWarnedAbout) {
  fs::create_directories(project_ / "node_modules/vorkantel");
  AppSources app = collect();
  EXPECT_THAT(app.Warnings, ElementsAre(HasSubstr("the framework's package \"vorkantel\" is not installed")));
  install("vorkantel");
  EXPECT_THAT(collect().Warnings, IsEmpty());
}

TEST_F(SourceSetTest, ConfiguredPackagesBringTheirDependencies) {
  install("conf", R"("dependencies": {"colorette": "1"})");
  install("colorette");
  AppSources app = collect({"conf"});
  EXPECT_THAT(placed(app), UnorderedElementsAre("conf@1.0.0 node_modules/conf", "colorette@1.0.0 node_modules/colorette"));
  for (const PackedPackage& p : app.Packages) {
    if (p.Name == "conf") {
      EXPECT_THAT(p.Reasons, ElementsAre("configured in app.nodeModules"));
    }
  }
  // vorkantel is not installed in this test, yet its path is still listed among the sources.
  EXPECT_EQ(app.Sources.at("node_modules/vorkantel"), "node_modules/vorkantel") << "the framework's path stays";
}

// Programs in packages are copied out beside the add-ons, runnable, and the zip keeps their mode.
TEST_F(SourceSetTest, ProgramsInPackagesAreCopiedOutWithTheirMode) {
  const fs::path pkg = project_ / "node_modules/@esbuild/linux-x64";
  t::WriteFile(pkg / "package.json", R"({"name": "@esbuild/linux-x64", "version": "0.25.0"})");
  // The literal is split because a hex escape takes every hex digit that follows: in "\x7FELF" the
  // E would become part of the number.
  t::WriteFile(pkg / "bin/esbuild", "\x7F" "ELF...");
  fs::permissions(pkg / "bin/esbuild", fs::perms(0644));  // an installer that lost the mode
  t::WriteFile(pkg / "bin/helper", "#!/bin/sh\necho hi\n");
  fs::permissions(pkg / "bin/helper", fs::perms(0750));
  t::WriteFile(pkg / "bin/cli.js", "#!/usr/bin/env node\n");
  fs::permissions(pkg / "bin/cli.js", fs::perms(0755));
  t::WriteFile(pkg / "README", "plain text");
  AppSources app = collect({"@esbuild/linux-x64"});
  // esbuild has no execute bit at 0644 and is expected with 0755, while helper keeps its own 0750.
  // cli.js starts with a node line and README with plain text, so neither counts as a program,
  // even though cli.js is executable.
  EXPECT_THAT(app.Programs, UnorderedElementsAre(std::pair<const std::string, unsigned>(
                                                     "node_modules/@esbuild/linux-x64/bin/esbuild", 0755),
                                                 std::pair<const std::string, unsigned>(
                                                     "node_modules/@esbuild/linux-x64/bin/helper", 0750)));
  const fs::path resources = tmp_ / "resources";
  ASSERT_TRUE(extractNativeAddons(resources, project_, app));
  EXPECT_EQ(fs::status(resources / "app/node_modules/@esbuild/linux-x64/bin/esbuild").permissions(), fs::perms(0755));
  EXPECT_EQ(fs::status(resources / "app/node_modules/@esbuild/linux-x64/bin/helper").permissions(), fs::perms(0750));
  EXPECT_FALSE(fs::exists(resources / "app/node_modules/@esbuild/linux-x64/bin/cli.js"));
  EXPECT_FALSE(fs::exists(resources / "app/node_modules/@esbuild/linux-x64/README"));
}

// A link to a program or an add-on inside its package is packed as a copy of its target, and so
// copied out and kept runnable like the target itself.
TEST_F(SourceSetTest, LinksToProgramsAndAddOnsAreCopiedOutLikeTheirTargets) {
  const fs::path pkg = project_ / "node_modules/tooling";
  t::WriteFile(pkg / "package.json", R"({"name": "tooling", "version": "1.0.0"})");
  t::WriteFile(pkg / "native/tool", "\x7F" "ELF...");
  fs::permissions(pkg / "native/tool", fs::perms(0755));
  t::WriteFile(pkg / "build/Release/addon.node", "\x7F" "ELF...");
  fs::create_directories(pkg / "bin");
  // The target counts from bin, so "../native/tool" stays inside the package.
  fs::create_symlink("../native/tool", pkg / "bin/tool");
  fs::create_symlink("build/Release/addon.node", pkg / "lib.node");
  AppSources app = collect({"tooling"});
  // The link and its target are separate entries with the same mode. The add-ons are not listed
  // here, as Programs holds only what needs a mode to run.
  EXPECT_THAT(app.Programs, UnorderedElementsAre(Pair("node_modules/tooling/native/tool", 0755u),
                                                 Pair("node_modules/tooling/bin/tool", 0755u)));
  const fs::path resources = tmp_ / "resources";
  ASSERT_TRUE(extractNativeAddons(resources, project_, app));
  EXPECT_EQ(fs::status(resources / "app/node_modules/tooling/bin/tool").permissions(), fs::perms(0755));
  // symlink_status does not follow links, so this holds only if a real file was written. A copied
  // link would pass a plain is_regular_file check as long as its target was there too.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(resources / "app/node_modules/tooling/lib.node")));
  EXPECT_TRUE(fs::is_regular_file(resources / "app/node_modules/tooling/build/Release/addon.node"));
}

TEST_F(SourceSetTest, ExtractionFailureNamesTheAddOn) {
  // This package has no package.json, and being named in the configuration is enough to have its
  // add-on listed for extraction.
  t::WriteFile(project_ / "node_modules/@s/n/x.node", "x");
  AppSources app = collect({"@s/n"});
  const fs::path resources = tmp_ / "resources";
  // A file named "app" blocks the folder that extraction must create, so MakeDirs fails before a
  // copy is tried. The message must carry the add-on's archive name in front of the system's own
  // error.
  t::WriteFile(resources / "app", "a file where the add-on folder goes");
  auto st = extractNativeAddons(resources, project_, app);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "extracting native addons from node_modules/@s/n/x.node: mkdir " +
                                      (resources / "app").string() + ": not a directory");
}

}  // namespace
}  // namespace vk
