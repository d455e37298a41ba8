/*
 * Reads the results of completed calls leniently and reduces them to what a caller needs. Shell
 * and MCP results share two templates: one tries the wrapped form, the bare outcome and the raw
 * value in turn, the other pulls a single outcome out of whichever was stored. The edit result has
 * its own codec, since it is read as part of its call.
 */
#include "executors/agents/cursor_agent/tool_results.h"

#include <nlohmann/json.hpp>

namespace zq::executors::agents::cursor_agent {

namespace {

using utils::json::Node;

// Objects holding neither key go straight to the bare outcome, which the
// wrapped form would otherwise take with both parts absent.
template <class Result, class Wrapped, class Outcome>
Result read_cursor_result(const Node& value) {
  // A non-object also tries the wrapped form first, as that form reads from arrays too.
  // {"exitCode": 0} has neither key and goes to the bare outcome.
  const bool wrapped_keys =
      value.kind != Node::Kind::object || value.find("success") || value.find("failure");
  if (wrapped_keys)
    if (auto wrapped = utils::json::from_node<Wrapped>(value)) return Result(std::move(*wrapped));
  if (auto outcome = utils::json::from_node<Outcome>(value)) return Result(std::move(*outcome));
  return Result(utils::json::Value(utils::json::to_ordered(value)));
}

template <class Outcome, class Wrapped>
std::optional<Outcome> cursor_outcome_of(std::variant<Wrapped, Outcome, utils::json::Value>&& result) {
  // Success wins when both parts are present; with neither, the empty failure part is returned.
  if (auto* wrapped = std::get_if<Wrapped>(&result))
    return wrapped->success ? std::move(wrapped->success) : std::move(wrapped->failure);
  if (auto* outcome = std::get_if<Outcome>(&result)) return std::move(*outcome);
  return std::nullopt;
}

}  // namespace

CursorShellResult CursorShellResult::read(const Node& value) {
  return read_cursor_result<CursorShellResult, CursorShellWrappedResult, CursorShellOutcome>(value);
}

std::optional<CursorShellOutcome> CursorShellResult::into_outcome() && {
  // Moves the contents out, so the result should not be read again afterwards.
  return cursor_outcome_of<CursorShellOutcome, CursorShellWrappedResult>(std::move(*this));
}

CursorMcpResult CursorMcpResult::read(const Node& value) {
  return read_cursor_result<CursorMcpResult, CursorMcpWrappedResult, CursorMcpOutcome>(value);
}

std::optional<std::string> CursorMcpResult::into_markdown() && {
  auto outcome = cursor_outcome_of<CursorMcpOutcome, CursorMcpWrappedResult>(std::move(*this));
  if (!outcome || !outcome->content) return std::nullopt;
  std::optional<std::string> out;
  for (auto& item : *outcome->content) {
    if (!item.text) continue;
    // The separator is added only once a text is there, so items without text leave no gap: "a",
    // none, "b" gives "a", a blank line, "b".
    if (out) *out += "\n\n" + item.text->text;
    else out = std::move(item.text->text);
  }
  return out;
}

}  // namespace zq::executors::agents::cursor_agent

namespace zq::utils::json {

executors::agents::cursor_agent::CursorEditResult Codec<executors::agents::cursor_agent::CursorEditResult>::read(
    const Node& n, ReadContext& ctx) {
  using namespace executors::agents::cursor_agent;
  if (n.kind != Node::Kind::object) ctx.fail("data did not match any variant of untagged enum CursorEditResult");
  // `success` must be the only key; a second key, or a success part that does not read, keeps the
  // whole object as unknown.
  if (n.members.size() == 1 && n.members.front().first == "success")
    if (auto success = from_node<CursorEditSuccessResult>(n.members.front().second)) return std::move(*success);
  return CursorEditUnknownResult{Value(to_ordered(n))};
}

}  // namespace zq::utils::json
