/*
 * Wraps a tree-sitter parse so that parser and tree are released together, and gives access to the
 * root's direct children and their text. Nodes refer to the tree and must not be used after it is
 * gone.
 */
#include "services/knowledge/code_chunker/syntax_tree.h"

#include <cstdint>

#include "utils/text/text.h"

namespace zq::services::code_chunker {

std::optional<SyntaxTree> SyntaxTree::parse(const TSLanguage* language, std::string_view text) {
  // The runtime counts bytes in 32 bits; a larger text is left to line windows.
  if (!language || text.size() > UINT32_MAX) return std::nullopt;
  SyntaxTree tree;
  tree.parser_.reset(ts_parser_new());
  if (!tree.parser_ || !ts_parser_set_language(tree.parser_.get(), language)) return std::nullopt;
  // The null argument means no earlier tree, hence a full parse. The tree holds byte offsets and
  // no text, so callers keep the source.
  tree.tree_.reset(ts_parser_parse_string(tree.parser_.get(), nullptr, text.data(), static_cast<uint32_t>(text.size())));
  if (!tree.tree_) return std::nullopt;
  return tree;
}

void SyntaxTree::for_each_top_level(const std::function<void(TSNode)>& visit) const {
  struct CursorDelete {
    void operator()(TSTreeCursor* c) const { ts_tree_cursor_delete(c); }
  };
  // ts_node_child(i) walks from the first child each time; a cursor is linear.
  TSTreeCursor cursor = ts_tree_cursor_new(root());
  // Frees what the cursor holds, not the cursor on the stack, even if `visit` throws.
  std::unique_ptr<TSTreeCursor, CursorDelete> owner(&cursor);
  if (!ts_tree_cursor_goto_first_child(&cursor)) return;
  do {
    visit(ts_tree_cursor_current_node(&cursor));
  } while (ts_tree_cursor_goto_next_sibling(&cursor));
}

std::optional<std::string_view> node_text(TSNode node, std::string_view text) {
  auto start = ts_node_start_byte(node);
  auto end = ts_node_end_byte(node);
  // Guards substr against offsets from a different, longer text.
  if (start > end || end > text.size()) return std::nullopt;
  auto piece = text.substr(start, end - start);
  if (!utils::is_valid_utf8(piece)) return std::nullopt;
  return piece;
}

}  // namespace zq::services::code_chunker
