/*
 * Builds the messages written to Claude Code and sorts each line it prints into a CLIMessage.
 * Reading splits the top-level object into its `type` and the remaining members, and `type` picks
 * the record those members are read into. What does not fit on this path ends as Other with the
 * whole line, so a strange line is kept rather than reported as an error.
 */
#include "executors/agents/claude_code/control.h"

#include "utils/values/uuid.h"

#include <nlohmann/json.hpp>

namespace zq::executors::agents::claude_code {

SDKControlRequest SDKControlRequest::make(SDKControlRequestType request) {
  return SDKControlRequest{.request_id = utils::Uuid::new_v4().to_string(), .request = std::move(request)};
}

ControlResponseMessage ControlResponseMessage::make(ControlResponseType response) {
  return ControlResponseMessage{.response = std::move(response)};
}

Message Message::new_user(std::string prompt) { return Message{.message = {.content = std::move(prompt)}}; }

}  // namespace zq::executors::agents::claude_code

namespace zq::utils::json {

namespace {

// The control line's record read from every key but `type`; nothing when it
// does not fit.
template <class Line>
std::optional<Line> read_control_line(const detail::MemberList& rest) {
  // A context of its own, so a failed attempt leaves the caller's untouched.
  ReadContext ctx;
  try {
    return Codec<Line>::read_members(rest, ctx);
  } catch (ReadContext::Failure&) {
    return std::nullopt;
  }
}

}  // namespace

auto Codec<executors::agents::claude_code::CLIMessage>::read(const Node& n, ReadContext&) -> CLIMessage {
  namespace cc = executors::agents::claude_code;
  // Converts from `n` itself, so `type` stays in the line.
  const auto other = [&] { return CLIMessage(cc::cli_message::Other{Value(to_ordered(n))}); };
  if (n.kind != Node::Kind::object) return other();
  const Node* type = nullptr;
  detail::MemberList rest;
  for (const auto& member : n.members) {
    if (member.first != "type") {
      rest.push_back(&member);
      continue;
    }
    // A second `type` leaves no single tag to go by, even when both are equal.
    if (type) return other();
    type = &member.second;
  }
  if (!type || type->kind != Node::Kind::string) return other();
  const std::string& tag = type->string;
  if (tag == "result") {
    auto kept = nlohmann::ordered_json::object();
    // With a repeated key the last value stays: "a":1 then "a":2 keeps 2.
    for (const auto* member : rest) kept[member->first] = to_ordered(member->second);
    return cc::cli_message::Result{Value(std::move(kept))};
  }
  if (tag == "control_request") {
    if (auto line = read_control_line<cc::ControlRequestLine>(rest)) return std::move(*line);
  } else if (tag == "control_response") {
    if (auto line = read_control_line<cc::ControlResponseLine>(rest)) return std::move(*line);
  } else if (tag == "control_cancel_request") {
    if (auto line = read_control_line<cc::ControlCancelRequestLine>(rest)) return std::move(*line);
  }
  // Reached by unknown tags and by control lines whose record did not fit.
  return other();
}

}  // namespace zq::utils::json
