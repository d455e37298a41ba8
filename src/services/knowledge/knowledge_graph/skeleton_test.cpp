/*
 * Runs short snippets of several languages through both ways of making a skeleton and compares
 * symbols, signatures, outline text and spans. Most tests go through extract_skeleton, which picks
 * the grammar from the extension. The last two reach the line scan, one through a grammar that
 * gives no tree and one by calling extract_def_from_line directly. An end line on a symbol tells
 * which way was taken, since the scan leaves it empty.
 */
#include "services/knowledge/knowledge_graph/skeleton.h"

#include <gtest/gtest.h>

#include "services/knowledge/code_chunker/language.h"
#include "tests/support/refused_grammar.h"
#include "utils/crypto/sha256.h"
#include "utils/json/record.h"

namespace zq::services::knowledge_graph {
namespace {

// "name kind visibility" of each symbol.
std::vector<std::string> skeleton_test_symbols(const CodeSkeleton& s) {
  // Leaves out signature and lines, so a failing comparison prints just the three parts under
  // test.
  std::vector<std::string> out;
  for (const auto& sym : s.symbols) out.push_back(sym.name + " " + sym.kind + " " + sym.visibility);
  return out;
}

TEST(CodeSkeleton, VisibilityRulesOfEachLanguage) {
  struct Case {
    const char* path;
    const char* text;
    std::vector<std::string> symbols;
  };
  // An exported class is a single top-level node, so its kind is "export" while its name is that
  // of the class within. The arrow function held by a constant counts as a function, and Go's
  // package clause yields no symbol.
  const Case cases[] = {
      {"a.rs", "pub fn a() {}\npub(crate) fn b() {}\nfn c() {}\n",
       {"a function public", "b function pub(crate)", "c function private"}},
      {"A.java",
       "class A { public void m() {} }\nclass B { void m() {} }\nclass C { protected int x; }\n"
       "class D { private int y; }\n",
       {"A class public", "B class internal", "C class protected", "D class private"}},
      {"a.py", "def _h():\n    pass\ndef g():\n    pass\nclass _K:\n    pass\n",
       {"_h function private", "g function public", "_K class private"}},
      {"a.go", "package main\nfunc Run() {}\nfunc run() {}\nfunc Ärger() {}\nfunc ärger() {}\n",
       {"Run function public", "run function private", "Ärger function public", "ärger function private"}},
      {"a.ts", "export default class A {}\nconst f = () => 1;\nfunction g() {}\n",
       {"A export public", "f function private", "g function private"}},
      {"a.c", "static int helper(void) { return 0; }\n", {"helper function public"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto s = extract_skeleton(c.path, c.text);
    EXPECT_EQ(skeleton_test_symbols(s), c.symbols);
    // Proves that the snippets were parsed and did not fall back to the line scan.
    for (const auto& sym : s.symbols) EXPECT_TRUE(sym.end_line.has_value());
  }
}

TEST(CodeSkeleton, SignaturesAndOutlineLines) {
  struct Case {
    const char* path;
    const char* text;
    const char* signature;
    const char* outline;
  };
  // The outline is the visibility prefix, a space and the signature. A public Rust function
  // therefore shows "pub" twice, and private ones begin with a blank. The Python case shows that
  // only the first row is used: "def _h(a," gets its colon although the parameters go on.
  const Case cases[] = {
      {"a.rs", "pub fn run(x: u32) -> u32 {\n    x\n}\n", "pub fn run(x: u32) -> u32 { ... }",
       "pub pub fn run(x: u32) -> u32 { ... }"},
      {"a.rs", "fn run(\n    a: u32,\n    b: u32,\n) -> u32 {\n    a\n}\n", "fn run( a: u32, b: u32, ) -> u32 { ... }",
       " fn run( a: u32, b: u32, ) -> u32 { ... }"},
      {"a.rs", "const MAX: u32 = 5;\n", "const MAX: u32 = 5; { ... }", " const MAX: u32 = 5; { ... }"},
      {"a.py", "def _h(a,\n       b):\n    pass\n", "def _h(a,:", " def _h(a,:"},
      {"a.go", "func Run() error {\n\treturn nil\n}\n", "func Run() error { ... }", "pub func Run() error { ... }"},
      {"a.ts", "export interface Shape {\n  x: number;\n}\n", "export interface Shape { ... }",
       "pub export interface Shape { ... }"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto s = extract_skeleton(c.path, c.text);
    // Must stop the test on failure, as symbols[0] below would otherwise read past an empty
    // vector.
    ASSERT_EQ(s.symbols.size(), 1u);
    EXPECT_EQ(s.symbols[0].signature, c.signature);
    EXPECT_EQ(s.skeleton, c.outline);
    EXPECT_EQ(s.skeleton_hash, utils::sha256_hex(c.outline));
  }
}

TEST(CodeSkeleton, ImportsLinesAndSpans) {
  auto s = extract_skeleton("src/lib.rs", "use std::io;\n\n/// Docs.\npub struct S {\n    a: u8,\n}\n");
  EXPECT_EQ(s.file_path, "src/lib.rs");
  EXPECT_EQ(s.language, "rust");
  EXPECT_EQ(s.imports, std::vector<std::string>{"use std::io;"});
  EXPECT_EQ(s.skeleton, "use std::io;\npub pub struct S { ... }");
  ASSERT_EQ(s.symbols.size(), 1u);
  EXPECT_EQ(s.symbols[0].line, 4u);
  EXPECT_EQ(s.symbols[0].end_line, 6u);
  EXPECT_EQ(utils::json::to_json(s.symbols[0]),
            R"({"name":"S","kind":"struct","visibility":"public","signature":"pub struct S { ... }","line":4,"end_line":6})");
}

TEST(CodeSkeleton, FileWithoutGrammarOrRulesIsEmpty) {
  auto s = extract_skeleton("Main.kt", "fun main() {\n    println(1)\n}\n");
  EXPECT_EQ(s.language, "kotlin");
  // The language is recognised, but the line rules have no entry for it, so "fun main() {" is
  // passed over.
  EXPECT_EQ(s.skeleton, "");
  EXPECT_TRUE(s.imports.empty());
  EXPECT_TRUE(s.symbols.empty());
  // The hash is set even without outline lines, because skeleton_finish runs on both ways.
  EXPECT_EQ(s.skeleton_hash, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(CodeSkeleton, RefusedGrammarFallsBackToLineScanning) {
  // Passes a grammar that yields no tree, although the extension has a working one.
  test::RefusedGrammar refused(code_chunker::get_tree_sitter_language("rs"));
  auto s = extract_skeleton_with("a.rs", "use std::io;\npub fn run(x: u32) {\n}\n", refused.get());
  EXPECT_EQ(s.imports, std::vector<std::string>{"use std::io;"});
  ASSERT_EQ(s.symbols.size(), 1u);
  EXPECT_EQ(s.symbols[0].end_line, std::nullopt);
  EXPECT_EQ(s.symbols[0].line, 2u);
  // Scanned outline lines are the trimmed source lines: no visibility prefix in front, and the
  // open brace is not shortened to "{ ... }".
  EXPECT_EQ(s.skeleton, "use std::io;\npub fn run(x: u32) {");
}

TEST(CodeSkeleton, LineScanNamesAndKinds) {
  struct Case {
    const char* path;
    const char* line;
    const char* symbol;  // "name kind visibility", or "" for none
  };
  // In "impl Display for S {" the word after impl is the trait, so Display becomes the name. A Go
  // method gives its receiver's first word for the same reason.
  const Case cases[] = {
      {"a.rs", "pub fn run(x: u32) {", "run(x function public"},  // only trailing non-word characters go
      {"a.rs", "impl Display for S {", "Display impl private"},
      {"a.rs", "pub struct Point;", "Point struct public"},
      {"a.go", "func (s *S) Do() {", "(s function private"},  // the word after the keyword, whatever it is
      {"a.py", "class K(Base):", "K(Base class private"},
      {"a.ts", "export const x = 1;", "x const public"},
      {"a.ts", "export type T = {", "T type public"},
      {"a.ts", "function", ""},  // no word after the keyword
      {"a.java", "public class A {", ""},  // Java has no declaration lines
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // Calls the scan directly, because these languages have grammars that extract_skeleton would
    // use instead.
    auto s = extract_def_from_line(c.path, c.line);
    auto symbols = skeleton_test_symbols(s);
    // The lone "function" also lacks the trailing space its prefix asks for, so the line is passed
    // over before any word is looked at.
    if (std::string_view(c.symbol).empty()) {
      EXPECT_TRUE(symbols.empty());
    } else {
      EXPECT_EQ(symbols, std::vector<std::string>{c.symbol});
    }
  }
}

}  // namespace
}  // namespace zq::services::knowledge_graph
