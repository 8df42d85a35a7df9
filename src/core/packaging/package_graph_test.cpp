#include "core/packaging/package_graph.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/packaging/import_lexer.h"

namespace vk {
namespace {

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
      // A built-in's name with a sub-path of its own stays built-in; any other sub-path can only
      // be an npm package of that name.
      {"punycode", ""},
      {"punycode/punycode.js", "punycode"},
      {"stream/web", ""},
      {"util/types", ""},
      {"events/lib/x", "events"},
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

// Text inside a template literal is code the application writes out, not an import of its own.
TEST(ModuleSpecifierTest, TemplateLiteralsAreNotImports) {
  struct Case {
    const char* code;
    std::vector<std::string> specs;
  };
  const Case cases[] = {
      {"const t = `import { defineConfig } from 'vite'`; require('a');", {"a"}},
      {"const t = `line\nrequire(\"esbuild\")\n${require('b')} and ${ {x: 1}.x } require('rollup')`;", {"b"}},
      {"const t = `a ${`nested ${require('c')} require('d')`} require('e')`;", {"c"}},
      {"// `unterminated in a comment\nrequire('f'); /* ` */ require('g');", {"f", "g"}},
      {"const s = \"`\"; require('h'); const q = '`'; require('i');", {"h", "i"}},
      {"const r = /`/g; require('j');", {"j"}},
      {"const x = a / b / c; const t = `require('k')`;", {}},
      {"// require('commented')\n/* import 'commented' */", {}},
      {"const t = `\\`require('still-template')`; require('l')", {"l"}},
  };
  for (const Case& c : cases) EXPECT_EQ(ScanImportSpecifiers(c.code), c.specs) << c.code;
  EXPECT_EQ(blankTemplateLiterals("a`b\nc`d"), "a` \n `d") << "line ends are kept";
}

}  // namespace
}  // namespace vk
