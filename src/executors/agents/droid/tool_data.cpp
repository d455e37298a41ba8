/*
 * Turns parsed JSON nodes into Droid's typed tool calls and tool results, trying the strictest
 * shape first. A tool call that fits no known tool comes back from the helper as an empty optional
 * rather than an error, so the codec can still keep the object whole. Tool results are looked up
 * by member name through one path, whether the members were left over by a record or sit in their
 * own object.
 */
#include "executors/agents/droid/tool_data.h"

#include <nlohmann/json.hpp>

namespace zq::utils::json {

using executors::agents::droid::DroidToolData;
using executors::agents::droid::ToolError;
using executors::agents::droid::ToolResultPayload;
namespace droid_tool = executors::agents::droid::droid_tool;
namespace tool_result_payload = executors::agents::droid::tool_result_payload;

namespace {

std::optional<droid_tool::Known> read_known_droid_tool(const Node& n) {
  if (n.kind == Node::Kind::object) {
    if (auto known = from_node<droid_tool::Known>(n)) return std::move(*known);
    return std::nullopt;
  }
  // ["Read", {"path": "a"}] is rebuilt below as {"toolName": "Read", "parameters": {"path": "a"}};
  // an array of any other length ends as a read failure, since Unknown takes only objects.
  if (n.kind != Node::Kind::array || n.items.size() != 2) return std::nullopt;
  Node object;
  object.kind = Node::Kind::object;
  object.members = {{std::string(droid_tool::Known::json_tag_key), n.items[0]},
                    {std::string(droid_tool::Known::json_content_key), n.items[1]}};
  if (auto known = from_node<droid_tool::Known>(object)) return std::move(*known);
  return std::nullopt;
}

// The only member named `key`; none when it is missing or given twice.
const Node* droid_single_member(const detail::MemberList& members, std::string_view key) {
  const Node* found = nullptr;
  for (const auto* member : members) {
    if (member->first != key) continue;
    if (found) return nullptr;
    found = &member->second;
  }
  return found;
}

}  // namespace

DroidToolData Codec<DroidToolData>::read(const Node& n, ReadContext& ctx) {
  if (auto known = read_known_droid_tool(n))
    return std::visit([](auto& tool) { return DroidToolData(std::move(tool)); }, *known);
  if (n.kind != Node::Kind::object) ctx.fail("data did not match any variant of untagged enum DroidToolData");
  droid_tool::Unknown unknown;
  // A repeated key keeps its last value: {"a": 1, "a": 2} stores 2.
  for (const auto& [key, value] : n.members) unknown.fields.insert_or_assign(key, Value(to_ordered(value)));
  return unknown;
}

ToolResultPayload Codec<ToolResultPayload>::read_members(const detail::MemberList& members, ReadContext& ctx) {
  if (const Node* value = droid_single_member(members, "value"))
    return tool_result_payload::Value{Value(to_ordered(*value))};
  // Also reached when "value" was given twice, as the lookup then finds none. An "error" that does
  // not fit ToolError falls through to the failure.
  if (const Node* error = droid_single_member(members, "error"))
    if (auto read = from_node<ToolError>(*error)) return tool_result_payload::Error{std::move(*read)};
  ctx.fail("data did not match any variant of untagged enum ToolResultPayload");
}

ToolResultPayload Codec<ToolResultPayload>::read(const Node& n, ReadContext& ctx) {
  if (n.kind != Node::Kind::object) ctx.fail("data did not match any variant of untagged enum ToolResultPayload");
  return read_members(detail::members_of(n), ctx);
}

}  // namespace zq::utils::json
