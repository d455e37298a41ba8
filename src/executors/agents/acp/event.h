// The log of an Agent Client Protocol run: one `AcpEvent` per line of the
// run's standard output, written as a compact JSON object whose single key is
// the variant's name. Records of the protocol ride inside the events in the
// shape they arrived in (protocol.h reads the keys the normalizer needs).
// Plain values; thread-safe to share read-only.
#pragma once

#include <boost/describe.hpp>

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "utils/json/record.h"
#include "utils/json/value.h"
#include "utils/values/approvals.h"

namespace zq::executors::agents::acp {

// A protocol record kept as the JSON object it arrived as, member order
// kept; reading any other JSON value fails.
struct ProtocolRecord {
  utils::json::Value json;
  bool operator==(const ProtocolRecord&) const = default;
};

// The user's decision on a tool call as the log keeps it; not the approval
// route's request body (utils::ApprovalResponse).
struct ApprovalResponse {
  std::string tool_call_id;
  utils::ApprovalStatus status;
  bool operator==(const ApprovalResponse&) const = default;
};
BOOST_DESCRIBE_STRUCT(ApprovalResponse, (), (tool_call_id, status))

namespace event {
enum class Kind {
  User,
  SessionStart,
  Message,
  Thought,
  ToolCall,
  ToolUpdate,
  Plan,
  AvailableCommands,
  CurrentMode,
  RequestPermission,
  ApprovalResponse,
  Error,
  Done,
  Other,
  SetupRequired
};
BOOST_DESCRIBE_ENUM(Kind, User, SessionStart, Message, Thought, ToolCall, ToolUpdate, Plan, AvailableCommands,
                    CurrentMode, RequestPermission, ApprovalResponse, Error, Done, Other, SetupRequired)
}  // namespace event

// Payloads by kind: text for User, SessionStart, CurrentMode, Error, Done
// (the stop reason as JSON text, quotation marks included) and SetupRequired
// (an agent that wants a sign-in first: its message, then how to sign in, on
// the lines after it); a list of
// available-command records for AvailableCommands; the ApprovalResponse
// record; for the rest the protocol record (Other keeps the whole
// session-update notification).
struct AcpEvent
    : std::variant<std::string, std::string, ProtocolRecord, ProtocolRecord, ProtocolRecord, ProtocolRecord,
                   ProtocolRecord, std::vector<ProtocolRecord>, std::string, ProtocolRecord, ApprovalResponse,
                   std::string, std::string, ProtocolRecord, std::string> {
  using variant::variant;
  using Kind = event::Kind;
  using json_tag_type = event::Kind;

  template <Kind K, class T>
  static AcpEvent make(T payload) {
    return AcpEvent(std::in_place_index<static_cast<std::size_t>(K)>, std::move(payload));
  }
  Kind kind() const { return static_cast<Kind>(index()); }
  template <Kind K>
  const auto& payload() const {
    return std::get<static_cast<std::size_t>(K)>(*this);
  }
};

// One line of the log, white space around it ignored.
std::expected<AcpEvent, utils::json::ReadError> parse_acp_event_line(std::string_view line);
// The event as one line, line feed included.
std::string acp_event_line(const AcpEvent& event);

}  // namespace zq::executors::agents::acp

template <>
struct zq::utils::json::Codec<zq::executors::agents::acp::ProtocolRecord> {
  static void write(Writer& w, const executors::agents::acp::ProtocolRecord& r);
  static executors::agents::acp::ProtocolRecord read(const Node& n, ReadContext& ctx);
};
