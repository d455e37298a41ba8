// A grammar the tree-sitter runtime refuses: a copy of a real one that claims
// a language ABI the runtime does not have, to drive the fallbacks taken when
// ts_parser_set_language fails. Header-only; each test keeps its own copy.
#pragma once

#include <tree_sitter/parser.h>

namespace zq::test {

struct RefusedGrammar {
  explicit RefusedGrammar(const TSLanguage* real) : language(*real) { language.version = 99; }
  const TSLanguage* get() const { return &language; }
  TSLanguage language;
};

}  // namespace zq::test
