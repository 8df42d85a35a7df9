/*
 * Checks how reason texts are split into a kind and a source, and that the packed.json document
 * matches a literal exactly. The document test builds two packages, renders them in both input
 * orders, then writes the file and reads it back, comparing each result with the same text.
 */
#include "core/packaging/packed_json.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/packaging/source_set.h"
#include "testing/testing.h"

namespace vk {
namespace {

TEST(ParsePackReasonTest, EachTextInPackedJsonWords) {
  struct Case {
    const char* text;
    const char* reason;
    const char* by;
  };
  // The last row has no known prefix, so its whole text comes back as the source of a dependency.
  // The bare "declared" and the framework row expect an empty source.
  const Case cases[] = {
      {"imported by out/main/index.js", "imported", "out/main/index.js"},
      {"dependency of fastify", "dependency", "fastify"},
      {"peer dependency of react-dom", "peer", "react-dom"},
      {"peer of react-dom", "peer", "react-dom"},
      {"declared in package.json", "declared", "package.json"},
      {"declared", "declared", ""},
      {"configured in app.nodeModules", "configured", "app.nodeModules"},
      {"the framework's package", "configured", ""},
      {"something new", "dependency", "something new"},
  };
  for (const Case& c : cases) {
    const PackReason r = ParsePackReason(c.text);
    EXPECT_EQ(r.Reason, c.reason) << c.text;
    EXPECT_EQ(r.By, c.by) << c.text;
  }
}

TEST(PackedJsonTest, StableOrderWithReasonsSizesAndWhatWasLeftOut) {
  PackedPackage b;
  b.Name = "b";
  b.Version = "2.0.0";
  b.ArchivePath = "node_modules/b";
  b.Size = 20;
  b.Reasons = {"dependency of a", "imported by out/main/index.js"};
  b.LeftOutSize = 15;
  // Listed with source-maps first, while the expected text has documentation first.
  b.LeftOut = {{"source-maps", 10}, {"documentation", 5}};
  PackedPackage a;
  a.Name = "a";
  // Version and LeftOut stay unset for this package; the expected text still holds their keys,
  // with an empty string, a zero size and an empty object.
  a.ArchivePath = "node_modules/a";
  a.Size = 7;
  a.Reasons = {"configured in app.nodeModules"};
  const std::string text = PackedJsonText({b, a});
  EXPECT_EQ(text, R"({
  "packages": [
    {
      "name": "a",
      "version": "",
      "path": "node_modules/a",
      "size": 7,
      "reason": "configured",
      "by": "app.nodeModules",
      "leftOut": {
        "size": 0,
        "classes": {}
      }
    },
    {
      "name": "b",
      "version": "2.0.0",
      "path": "node_modules/b",
      "size": 20,
      "reason": "dependency",
      "by": "a",
      "otherReasons": [
        {
          "reason": "imported",
          "by": "out/main/index.js"
        }
      ],
      "leftOut": {
        "size": 15,
        "classes": {
          "documentation": 5,
          "source-maps": 10
        }
      }
    }
  ]
}
)");
  // The order is the archive's, whatever order the packages came in.
  EXPECT_EQ(PackedJsonText({a, b}), text);

  testing::TempDir t;
  std::filesystem::create_directories(t / "dist/linux-x64");
  // An assertion rather than an expectation, because the read below needs the file.
  ASSERT_TRUE(WritePackedJson(t / "dist/linux-x64/packed.json", {a, b}));
  EXPECT_EQ(testing::ReadFile(t / "dist/linux-x64/packed.json"), text);
}

}  // namespace
}  // namespace vk
