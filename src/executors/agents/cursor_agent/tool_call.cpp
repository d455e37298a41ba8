/*
 * Turns one parsed JSON object into a CursorToolCall and gives a call its short name. The codec at
 * the end first rejects anything that is not an object, then hands it to read_known_cursor_tool,
 * which matches the single key against a table and uses the position found to pick both the
 * variant alternative and the body reader. A body that does not read is caught there, and the
 * codec falls back to keeping the whole object as CursorUnknownTool.
 */
#include "executors/agents/cursor_agent/tool_call.h"

#include <nlohmann/json.hpp>

namespace zq::executors::agents::cursor_agent {

namespace {

using utils::json::Node;

// Position ties three lists together: this one, kCursorToolNames and the alternatives of
// CursorToolCall. "editToolCall" stands at 7, so its body reads as alternative 7,
// CursorTool<CursorEditArgs, CursorEditResult>, and its name is "edit".
constexpr std::array<std::string_view, 11> kCursorToolKeys{
    "shellToolCall", "lsToolCall",     "globToolCall",  "grepToolCall",        "semSearchToolCall", "writeToolCall",
    "readToolCall",  "editToolCall",   "deleteToolCall", "updateTodosToolCall", "mcpToolCall"};
constexpr std::array<std::string_view, 11> kCursorToolNames{"shell", "ls",   "glob",   "grep", "semsearch", "write",
                                                            "read",  "edit", "delete", "todo", "mcp"};

// A present, non-null result is read as Result; failing it fails the body.
template <class Result>
std::optional<Result> read_cursor_tool_result(const Node& value, utils::json::ReadContext& ctx) {
  if (value.is_null()) return std::nullopt;
  // A Node result is kept without looking inside, so it cannot fail the call; only a typed result,
  // the edit tool's, can.
  if constexpr (std::is_same_v<Result, Node>) return value;
  else return utils::json::read<Result>(value, ctx);
}

// {"args": …, "result": …} or [args] or [args, result]; other keys ignored.
template <class Tool>
Tool read_cursor_tool_body(const Node& body, utils::json::ReadContext& ctx) {
  using Args = decltype(Tool::args);
  using Result = typename decltype(Tool::result)::value_type;
  Tool tool{};
  if (body.kind == Node::Kind::array) {
    // The indexing below relies on fail not returning, as an empty array has no items[0].
    if (body.items.empty() || body.items.size() > 2) ctx.fail("invalid length " + std::to_string(body.items.size()));
    tool.args = utils::json::read<Args>(body.items[0], ctx);
    if (body.items.size() == 2) tool.result = read_cursor_tool_result<Result>(body.items[1], ctx);
    return tool;
  }
  if (body.kind != Node::Kind::object) ctx.invalid_type(body, "struct variant");
  bool has_args = false, has_result = false;
  for (const auto& [key, value] : body.members) {
    if (key == "args") {
      if (has_args) ctx.fail("duplicate field `args`");
      has_args = true;
      tool.args = utils::json::read<Args>(value, ctx);
    } else if (key == "result") {
      if (has_result) ctx.fail("duplicate field `result`");
      has_result = true;
      tool.result = read_cursor_tool_result<Result>(value, ctx);
    }
  }
  // The flag is needed because tool.args is default-constructed and looks the same whether or not
  // it was read. A missing result is no error.
  if (!has_args) ctx.fail("missing field `args`");
  return tool;
}

std::optional<CursorToolCall> read_known_cursor_tool(const Node& n) {
  // Also guards front() against an empty object. Two keys make the call unknown even when one of
  // them names a known tool.
  if (n.members.size() != 1) return std::nullopt;
  const auto& [key, body] = n.members.front();
  std::size_t index = 0;
  while (index < kCursorToolKeys.size() && kCursorToolKeys[index] != key) ++index;
  if (index == kCursorToolKeys.size()) return std::nullopt;
  // Makes the runtime index a compile-time constant so that it can select a type. The index must
  // be below 11, which the check above ensures.
  return boost::mp11::mp_with_index<11>(index, [&](auto I) -> std::optional<CursorToolCall> {
    using Tool = std::variant_alternative_t<I, CursorToolCall::variant>;
    // A context of its own, so that a bad body ends here as nullopt and not as a failure of the
    // caller's read.
    utils::json::ReadContext ctx;
    try {
      return CursorToolCall(std::in_place_index<I>, read_cursor_tool_body<Tool>(body, ctx));
    } catch (utils::json::ReadContext::Failure&) {
      return std::nullopt;
    }
  });
}

}  // namespace

std::string CursorToolCall::get_name() const {
  if (const auto* unknown = std::get_if<CursorUnknownTool>(this)) {
    const auto& members = unknown->members.get();
    return members.empty() ? "unknown" : members.begin().key();
  }
  // Past the branch above, index() is at most 10 and so within the table.
  return std::string(kCursorToolNames[index()]);
}

}  // namespace zq::executors::agents::cursor_agent

namespace zq::utils::json {

executors::agents::cursor_agent::CursorToolCall Codec<executors::agents::cursor_agent::CursorToolCall>::read(
    const Node& n, ReadContext& ctx) {
  using namespace executors::agents::cursor_agent;
  if (n.kind != Node::Kind::object) ctx.fail("data did not match any variant of untagged enum CursorToolCall");
  if (auto known = read_known_cursor_tool(n)) return std::move(*known);
  return CursorUnknownTool{Value(to_ordered(n))};
}

}  // namespace zq::utils::json
