// Each built-in grammar loads, parses a small file without errors, and its
// top-level kinds classify as the symbol table says.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/knowledge/code_chunker/language.h"
#include "services/knowledge/code_chunker/symbols.h"
#include "services/knowledge/code_chunker/syntax_tree.h"

namespace zq::services::code_chunker {
namespace {

// "type:name" for each top-level node ("-" for one that is no symbol).
std::vector<std::string> grammars_test_outline(std::string_view ext, std::string_view text) {
  std::vector<std::string> out;
  auto tree = SyntaxTree::parse(get_tree_sitter_language(ext), text);
  // Parsing gives nothing for a missing or refused grammar. The marker then shows up as an outline
  // mismatch, where going on would dereference an empty optional.
  if (!tree) return {"no tree"};
  // tree-sitter returns a tree even for broken input, with error nodes in it. Without this check a
  // faulty sample could still produce a plausible outline.
  EXPECT_FALSE(ts_node_has_error(tree->root())) << ts_node_string(tree->root());
  auto id = detect_language_id(ext);
  tree->for_each_top_level([&](TSNode node) {
    auto type = classify_node(ts_node_type(node), id);
    // A symbol without a name leaves the part after the colon empty, as in "impl:", which keeps it
    // distinct from "-", a node that is no symbol.
    out.push_back(type ? std::string(*type) + ":" + extract_symbol_name(node, text).value_or("") : "-");
  });
  return out;
}

TEST(CodeChunkerGrammars, EachGrammarClassifiesItsTopLevelKinds) {
  struct Case {
    const char* ext;
    const char* text;
    std::vector<std::string> outline;
  };
  // Punctuation counts as a top-level node too: the ";" after a C struct is its own "-". Go's
  // "type:" and Rust's "impl:" are symbols whose node has neither a name nor a declarator field.
  // JSON has no symbol table, so its kinds are tried by substring and match nothing.
  const Case cases[] = {
      {"sh", "f() { echo hi; }\necho done\n", {"function:f", "-"}},
      {"c",
       "#include <stdio.h>\nstruct point { int x; };\nenum color { RED };\nint main(void) { return 0; }\nint n;\n",
       {"-", "struct:point", "-", "enum:color", "-", "function:main", "declaration:n"}},
      {"cpp", "namespace app {}\nclass Box {};\nint *make(int a) { return 0; }\n",
       // A pointer declarator is no function declarator: its whole text is the name.
       {"namespace:app", "class:Box", "-", "function:*make(int a)"}},
      {"css", "a { color: red; }\n@media screen { a { color: blue; } }\n@keyframes spin { from { top: 0; } }\n",
       {"rule:", "media:", "keyframes:"}},
      {"go", "package main\nimport \"fmt\"\ntype T struct{}\nfunc (t T) M() {}\nfunc main() { fmt.Println() }\n",
       {"-", "-", "type:", "method:M", "function:main"}},
      {"html", "<script>x()</script>\n<style>a{}</style>\n<p>hi</p>\n", {"script:", "style:", "element:"}},
      {"java", "package p;\nimport java.util.List;\npublic class A { void m() {} }\ninterface I {}\nenum E { X }\n",
       {"-", "-", "class:A", "interface:I", "enum:E"}},
      {"js", "import x from 'y';\nfunction f() {}\nclass C {}\nlet v = 1;\nexport const e = 2;\n",
       {"-", "function:f", "class:C", "function:v", "export:e"}},
      {"json", "{\"a\": [1, 2]}\n", {"-"}},
      {"py", "import os\n@dec\ndef f():\n    pass\nclass K:\n    pass\n", {"-", "decorated:f", "class:K"}},
      {"rb", "module M\nend\nclass K\n  def m; end\nend\ndef top; end\ndef self.s; end\n",
       {"module:M", "class:K", "method:top", "method:s"}},
      {"rs",
       "use std::io;\nstruct S;\nenum E { A }\ntrait T {}\nimpl T for S {}\ntype X = u8;\nconst C: u8 = 1;\n"
       "static G: u8 = 2;\nmod m {}\nmacro_rules! mac { () => {} }\nfn f() {}\n",
       {"-", "struct:S", "enum:E", "trait:T", "impl:", "type:X", "const:C", "static:G", "module:m", "macro:mac",
        "function:f"}},
      {"tsx", "import a from 'b';\ninterface I {}\ntype T = number;\nenum E { A }\nclass C {}\nconst el = <div/>;\n",
       {"-", "interface:I", "type:T", "enum:E", "class:C", "function:el"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ext);
    // The number is the grammar's ABI version. The tree-sitter runtime accepts a limited range of
    // them and refuses the rest, and a refused grammar would leave the chunker with plain line
    // windows.
    EXPECT_EQ(ts_language_version(get_tree_sitter_language(c.ext)), 14u);
    EXPECT_EQ(grammars_test_outline(c.ext, c.text), c.outline);
  }
}

TEST(CodeChunkerGrammars, KindsOfOtherLanguagesClassifyBySubstring) {
  // These ids have no symbol table, so the parts are tried in order: "method_body" contains
  // "method", which that list maps to "function".
  EXPECT_EQ(classify_node("function_definition", "kotlin"), "function");
  EXPECT_EQ(classify_node("method_body", "php"), "function");
  // The substring list turns "namespace" into "module", whereas the C and C++ table has a
  // "namespace" type of its own.
  EXPECT_EQ(classify_node("namespace_block", "lua"), "module");
  EXPECT_EQ(classify_node("variable", "lua"), std::nullopt);
  // A listed language takes only its listed kinds.
  EXPECT_EQ(classify_node("function_signature_item", "rust"), std::nullopt);
}

}  // namespace
}  // namespace zq::services::code_chunker
