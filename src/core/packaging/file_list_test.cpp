/*
 * Runs tables of file names, first bytes and modes through the two checks that mark package files
 * as native, without opening a file. A failing row prints its name and the rest still run.
 */
#include "core/packaging/file_list.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace vk {
namespace {

TEST(IsNativeBinaryTest, ByFileName) {
  // Suffixes count with their dot, so "node" and "libfoo.sox" miss; "addon.node.js" misses because
  // only its end is compared.
  const std::pair<const char*, bool> cases[] = {
      {"addon.node", true},     {"libfoo.so", true},    {"libfoo.so.1", true}, {"libfoo.so.1.2.3", true},
      {"libx.dylib", true},     {"x.dll", true},        {"LIBFOO.SO", false},  {"addon.NODE", false},
      {"x.DLL", false},         {"libfoo.sox", false},  {"node", false},       {"index.js", false},
      {"addon.node.js", false}, {"libfoo.so.txt", true},  // versioned form: ".so." anywhere
  };
  for (const auto& [name, native] : cases) EXPECT_EQ(isNativeBinary(name), native) << name;
}

TEST(IsProgramTest, ByContentsAndMode) {
  struct Case {
    const char* name;
    std::string head;
    unsigned mode;
    bool program;
  };
  // The mode matters only for "#!" heads: run.sh passes with 0755 but not 0644 (0644 & 0111 is 0),
  // while the ELF row passes with 0644.
  const Case cases[] = {
      {"esbuild", "\x7F" "ELF", 0644, true},      {"rg", std::string("\xCF\xFA\xED\xFE", 4), 0755, true},
      {"fat", "\xCA\xFE\xBA\xBE", 0755, true},   {"ffmpeg.exe", "MZ\x90", 0644, true},
      {"run.sh", "#!/bin/sh", 0755, true},        {"tool", "#!/usr/bin/env python3", 0700, true},
      {"run.sh", "#!/bin/sh", 0644, false},       {"cli.js", "#!/usr/bin/env node", 0755, false},
      {"cli.cjs", "#!/usr/bin/env node", 0755, false}, {"cli.mjs", "#!/usr/bin/env node", 0755, false},
      {"LICENSE", "MIT ", 0755, false},           {"empty", "", 0755, false},
  };
  for (const Case& c : cases) EXPECT_EQ(isProgram(c.name, c.head, c.mode), c.program) << c.name;
}

}  // namespace
}  // namespace vk
