/*
 * Completes partial tool-call updates and reads protocol records out of an event's JSON.
 */
#include "executors/agents/acp/protocol.h"

#include <nlohmann/json.hpp>

namespace zq::executors::agents::acp {

// An update with only an id and the title "Read a.txt" becomes a pending call of kind other with
// no content or locations; rawInput and rawOutput stay unset.
std::optional<ToolCall> ToolCallUpdate::into_tool_call() const {
  if (!title) return std::nullopt;
  return ToolCall{
      .toolCallId = toolCallId,
      .title = *title,
      .kind = kind.value_or(ToolKind::other),
      .status = status.value_or(ToolCallStatus::pending),
      .content = content.value_or(std::vector<ToolCallContent>{}),
      .locations = locations.value_or(std::vector<ToolCallLocation>{}),
      .rawInput = rawInput,
      .rawOutput = rawOutput,
  };
}

template <class T>
std::optional<T> read_protocol_record(const ProtocolRecord& record) {
  // The reason for a failed reading is dropped here; callers learn only that there is no value.
  auto read = utils::json::from_ordered_json<T>(record.json.get());
  if (!read) return std::nullopt;
  return std::move(*read);
}

// The template's body is visible only in this file, so each record type needs an instantiation
// here, or its callers do not link.
template std::optional<ContentBlock> read_protocol_record<ContentBlock>(const ProtocolRecord&);
template std::optional<ToolCall> read_protocol_record<ToolCall>(const ProtocolRecord&);
template std::optional<ToolCallUpdate> read_protocol_record<ToolCallUpdate>(const ProtocolRecord&);
template std::optional<Plan> read_protocol_record<Plan>(const ProtocolRecord&);
template std::optional<AvailableCommand> read_protocol_record<AvailableCommand>(const ProtocolRecord&);
template std::optional<PermissionRequest> read_protocol_record<PermissionRequest>(const ProtocolRecord&);

}  // namespace zq::executors::agents::acp
