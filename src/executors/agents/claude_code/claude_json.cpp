/*
 * Turns one parsed JSON object into a typed line and back. Reading tries the variant that "type"
 * names and, when that does not fit, keeps the entries as Unknown; writing puts "type" first or,
 * for Unknown, writes the kept entries alone. Both directions go through kLineTypes, whose order
 * must match the variant's alternatives, since a position there is the alternative's index.
 */
#include "executors/agents/claude_code/claude_json.h"

#include <boost/mp11/algorithm.hpp>
#include <nlohmann/json.hpp>

namespace zq::executors::agents::claude_code {
namespace {

// The `type` of each tagged variant, by index.
constexpr std::array<std::string_view, std::variant_size_v<ClaudeJson::variant> - 1> kLineTypes{
    "system",          "assistant",        "user",
    "tool_use",        "tool_result",      "stream_event",
    "result",          "approval_response", "control_request",
    "control_response", "control_cancel_request", "rate_limit_event",
    "tool_progress",
};

// The tagged reading; nothing when the object does not fit it.
std::optional<ClaudeJson> read_tagged_line(const utils::json::Node& object) {
  using utils::json::Node;
  const Node* type = nullptr;
  utils::json::detail::MemberList rest;
  rest.reserve(object.members.size());
  for (const auto& member : object.members) {
    if (member.first != "type") {
      rest.push_back(&member);
      continue;
    }
    // A second "type" rejects the typed reading, even when both hold the same text.
    if (type) return std::nullopt;
    type = &member.second;
  }
  if (!type || type->kind != Node::Kind::string) return std::nullopt;
  std::size_t index = 0;
  while (index < kLineTypes.size() && kLineTypes[index] != type->string) ++index;
  if (index == kLineTypes.size()) return std::nullopt;
  // A separate context, so a failed typed attempt is given up here while the caller goes on to
  // Unknown.
  utils::json::ReadContext ctx;
  try {
    // Turns the runtime index into a compile-time one: "user" is found at 2, which picks the codec
    // of the alternative at index 2.
    return boost::mp11::mp_with_index<kLineTypes.size()>(index, [&](auto I) {
      using Line = std::variant_alternative_t<I, ClaudeJson::variant>;
      return ClaudeJson(std::in_place_index<I>, utils::json::Codec<Line>::read_members(rest, ctx));
    });
  } catch (utils::json::ReadContext::Failure&) {
    return std::nullopt;
  }
}

}  // namespace
}  // namespace zq::executors::agents::claude_code

namespace zq::utils::json {

void Codec<executors::agents::claude_code::ClaudeJson>::write(Writer& w, const ClaudeJson& line) {
  using executors::agents::claude_code::kLineTypes;
  // Must come first: Unknown's index is 13, one past the last entry of kLineTypes.
  if (const auto* unknown = std::get_if<ClaudeJson::Unknown>(&line)) return json::write(w, unknown->data);
  w.begin_object();
  w.key("type");
  w.string(kLineTypes[line.index()]);
  std::visit(
      [&](const auto& alt) {
        using Line = std::remove_cvref_t<decltype(alt)>;
        if constexpr (!std::is_same_v<Line, ClaudeJson::Unknown>) Codec<Line>::write_members(w, alt);
      },
      static_cast<const ClaudeJson::variant&>(line));
  w.end_object();
}

auto Codec<executors::agents::claude_code::ClaudeJson>::read(const Node& n, ReadContext& ctx) -> ClaudeJson {
  if (n.kind != Node::Kind::object) ctx.fail("data did not match any variant of untagged enum ClaudeJson");
  if (auto line = executors::agents::claude_code::read_tagged_line(n)) return std::move(*line);
  ClaudeJson::Unknown unknown;
  // A repeated key keeps its last value.
  for (const auto& [key, value] : n.members) unknown.data.insert_or_assign(key, Value(to_ordered(value)));
  return unknown;
}

}  // namespace zq::utils::json
