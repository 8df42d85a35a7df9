/*
 * Feeds short JavaScript snippets to ScanImportSpecifiers and compares the whole list, so a missed
 * import, an extra one or a changed order fails. Many rows end in a require() that acts as a
 * probe: if the lexer misreads the quote, backtick or slash before it, that call is taken for text
 * and its name is missing.
 */
#include "core/packaging/import_lexer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vk {
namespace {

struct Case {
  const char* code;
  // Grouped by form, not by place in the text: the row that starts with import 'side' expects
  // "side" last, after the three "from" names.
  std::vector<std::string> specs;
};

// Only code imports: strings, comments and regular expressions hold text, whatever it looks like.
TEST(ImportLexerTest, OnlyCodeImports) {
  // A call's literal is held until the next token: the "," after 'attrs' confirms it, the "+"
  // after 'a' drops it.
  const Case cases[] = {
      {"const q = 'select * from \"users\"'; require('pg');", {"pg"}},
      {"const s = \"import 'x' from 'y'\"; log('from', 'z');", {}},
      {"db.raw(`select * from \"orders\"`); import a from 'a';", {"a"}},
      {"import 'side'; import{b as c}from\"b\";export*from'star';export{d}from'd';", {"b", "star", "d", "side"}},
      {"export * as ns from 'ns'; import def, * as all from 'both';", {"ns", "both"}},
      {"const m = await import(`tpl`); require(`plain`); require(`x${y}`);", {"tpl", "plain"}},
      {"import('attrs', { with: { type: 'json' } }); require('a' + b); require(name);", {"attrs"}},
      {"x.from('no'); obj = {from: 'no', import: 'no'}; Array.from(\"no\");", {}},
      {"class A { #from = 1; static require() {} }; require('after-class');", {"after-class"}},
      {"#!/usr/bin/env node\nrequire('after-hashbang');", {"after-hashbang"}},
      {"/* import 'a' */ // require('b')\nrequire('c')", {"c"}},
  };
  for (const Case& c : cases) EXPECT_EQ(ScanImportSpecifiers(c.code), c.specs) << c.code;
}

// A "/" after a keyword that precedes an expression starts a regular expression, so a backtick or
// a quote inside it opens nothing; after an operand it divides.
TEST(ImportLexerTest, RegularExpressionsAndDivisions) {
  // The token before "/" decides. In x=(a)/2 the ")" closes a plain bracket, so it divides; after
  // if(ok) the ")" closes a control head, so a regular expression starts. After "}" one is tried
  // first, and {}/2 falls back to division as no second "/" follows.
  const Case cases[] = {
      {"function f(e){return/`/.test(e)}var a=require(\"after-return\");", {"after-return"}},
      {"var t=typeof/`/;require(\"after-typeof\")", {"after-typeof"}},
      {"switch(e){case/`/.test(e):break}require(\"after-case\")", {"after-case"}},
      {"void/'/;require(\"after-void\")", {"after-void"}},
      {"x=a in/`/;y=b instanceof/\"/;require('in')", {"in"}},
      {"for(const m of/`/g.exec(s)){}require('of')", {"of"}},
      {"if(ok)/`/.test(s)&&require('control-head')", {"control-head"}},
      {"while(i--)/'/.exec(s);require('while-head')", {"while-head"}},
      {"x=(a)/2/`${require('in-template')}`;", {"in-template"}},
      {"x=a[0]/2;y=`require('not-code')`;require('after-index')", {"after-index"}},
      {"function f(){}/`/.test(s);require('after-brace')", {"after-brace"}},
      {"x={}/2;require('brace-division')", {"brace-division"}},
      {"a++/2/`${require('postfix')}`", {"postfix"}},
      {"re=/[/`]/;s=/\\/`/;require('classes-and-escapes')", {"classes-and-escapes"}},
      {"x=`${/`/.source}`;require('regex-in-substitution')", {"regex-in-substitution"}},
  };
  for (const Case& c : cases) EXPECT_EQ(ScanImportSpecifiers(c.code), c.specs) << c.code;
}

// What cannot be read whole still loses no import after it.
TEST(ImportLexerTest, BrokenCodeKeepsLaterImports) {
  // Surplus closing brackets find the nesting stack empty and pop nothing. 'unclosed' is never
  // confirmed, because the code ends before a ")" or ",".
  const Case cases[] = {
      {"x = 'unterminated\nrequire('next-line')", {"next-line"}},
      {"x = a / b\nrequire('division-not-regex')", {"division-not-regex"}},
      {"x = {}/ 1\nrequire('unended-after-brace')", {"unended-after-brace"}},
      {"}}})) require('unbalanced')", {"unbalanced"}},
      {"require('unclosed'", {}},
      {"`never closed ${require('inside')}", {"inside"}},
  };
  for (const Case& c : cases) EXPECT_EQ(ScanImportSpecifiers(c.code), c.specs) << c.code;
}

}  // namespace
}  // namespace vk
