// Which top-level tree-sitter nodes are symbols, of what type, and their
// names: the tables the chunker and the skeletons share. Pure; thread-safe.
#pragma once

#include <tree_sitter/api.h>

#include <optional>
#include <string>
#include <string_view>

namespace zq::services::code_chunker {

// The symbol type of a node kind in a language ("function", "struct", ...),
// or nothing when that kind is no symbol there.
std::optional<std::string_view> classify_node(std::string_view kind, std::string_view language_id);

// The name of a symbol node, read from `source` (the text the tree was parsed
// from); nothing when it has none or its bytes are not valid UTF-8.
std::optional<std::string> extract_symbol_name(TSNode node, std::string_view source);

}  // namespace zq::services::code_chunker
