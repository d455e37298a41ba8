/*
 * Reads and writes message content that carries no tag: the JSON node's kind alone chooses between
 * a string and an item array.
 */
#include "executors/agents/claude_code/message.h"

namespace zq::utils::json {

void Codec<executors::agents::claude_code::ClaudeMessageContent>::write(Writer& w, const ClaudeMessageContent& c) {
  std::visit([&](const auto& form) { json::write(w, form); }, static_cast<const ClaudeMessageContent::variant&>(c));
}

auto Codec<executors::agents::claude_code::ClaudeMessageContent>::read(const Node& n, ReadContext& ctx)
    -> ClaudeMessageContent {
  static constexpr std::string_view kNoVariant = "data did not match any variant of untagged enum ClaudeMessageContent";
  if (n.kind == Node::Kind::string) return n.string;
  if (n.kind != Node::Kind::array) ctx.fail(std::string(kNoVariant));
  // One bad item rejects the whole array; its own error is replaced by the general message given
  // for a wrong node kind.
  try {
    ReadContext items;
    return json::read<ClaudeMessageContent::Items>(n, items);
  } catch (ReadContext::Failure&) {
    ctx.fail(std::string(kNoVariant));
  }
}

}  // namespace zq::utils::json
