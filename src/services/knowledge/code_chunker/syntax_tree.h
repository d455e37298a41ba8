// One parse of one text with one grammar, owned by the call that made it:
// the parser, the tree and a cursor over the root's direct children, each
// released with its owner. Not shared between threads.
#pragma once

#include <tree_sitter/api.h>

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

namespace zq::services::code_chunker {

class SyntaxTree {
 public:
  // Nothing when the runtime refuses the grammar (another ABI) or the parse
  // yields no tree. `text` must outlive the tree.
  static std::optional<SyntaxTree> parse(const TSLanguage* language, std::string_view text);

  TSNode root() const { return ts_tree_root_node(tree_.get()); }
  // Calls `visit` with each direct child of the root, in order, named or not.
  void for_each_top_level(const std::function<void(TSNode)>& visit) const;

 private:
  struct ParserDelete {
    void operator()(TSParser* p) const { ts_parser_delete(p); }
  };
  struct TreeDelete {
    void operator()(TSTree* t) const { ts_tree_delete(t); }
  };
  std::unique_ptr<TSParser, ParserDelete> parser_;
  std::unique_ptr<TSTree, TreeDelete> tree_;
};

// The bytes of `node` in `text`, or nothing when they are not valid UTF-8
// (or lie outside the text).
std::optional<std::string_view> node_text(TSNode node, std::string_view text);

}  // namespace zq::services::code_chunker
