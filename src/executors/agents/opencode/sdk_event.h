// The events an OpenCode server publishes about its sessions, as the executor
// reads them: the envelope {"type", "properties"}, the closed set of event
// kinds selected by the type text, and the payload records of the kinds that
// carry one. Only the keys Zelqo uses are read; unknown keys are skipped, a
// key given twice (or under both spellings) fails, optional keys take null as
// absent, and every record is also read from an array of its values in field
// order (a tagged record's tag first). Read-only formats: nothing here is
// written back to the server. Plain values; thread-safe to share read-only.
#pragma once

#include "executors/agents/opencode/whole_count.h"
#include "utils/json/catch_all_text.h"
#include "utils/json/node.h"
#include "utils/json/record.h"
#include "utils/json/value.h"

#include <boost/describe.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zq::executors::agents::opencode {

enum class MessageRole { user, assistant };
BOOST_DESCRIBE_ENUM(MessageRole, user, assistant)

struct MessageModelInfo {
  std::string providerID;
  std::string modelID;
  static constexpr bool json_reads_array = true;
  static constexpr std::array json_aliases{std::pair{std::string_view("providerId"), std::string_view("providerID")},
                                           std::pair{std::string_view("modelId"), std::string_view("modelID")}};
};
BOOST_DESCRIBE_STRUCT(MessageModelInfo, (), (providerID, modelID))

// Only the count of tokens read from the cache is kept.
struct MessageTokensCache {
  WholeCount read;
  static constexpr bool json_reads_array = true;
  static constexpr std::array json_optional_keys{std::string_view("read")};
};
BOOST_DESCRIBE_STRUCT(MessageTokensCache, (), (read))

struct MessageTokens {
  WholeCount input;
  WholeCount output;
  std::optional<MessageTokensCache> cache;
  static constexpr bool json_reads_array = true;
  static constexpr std::array json_optional_keys{std::string_view("input"), std::string_view("output"),
                                                 std::string_view("cache")};
};
BOOST_DESCRIBE_STRUCT(MessageTokens, (), (input, output, cache))

// Only whether the message is finished is read.
struct MessageTime {
  std::optional<WholeCount> completed;
  static constexpr bool json_reads_array = true;
  static constexpr std::array json_optional_keys{std::string_view("completed")};
};
BOOST_DESCRIBE_STRUCT(MessageTime, (), (completed))

// The model may come as `model` or as the top-level ids; both are kept apart.
struct MessageInfo {
  std::string id;
  MessageRole role = MessageRole::user;
  std::optional<MessageModelInfo> model;
  std::optional<std::string> providerID;
  std::optional<std::string> modelID;
  std::optional<MessageTokens> tokens;
  std::optional<MessageTime> time;
  static constexpr bool json_reads_array = true;
  static constexpr std::array json_optional_keys{std::string_view("model"), std::string_view("providerID"),
                                                 std::string_view("modelID"), std::string_view("tokens"),
                                                 std::string_view("time")};
};
BOOST_DESCRIBE_STRUCT(MessageInfo, (), (id, role, model, providerID, modelID, tokens, time))

struct MessageUpdatedEvent {
  MessageInfo info;
  static constexpr bool json_reads_array = true;
};
BOOST_DESCRIBE_STRUCT(MessageUpdatedEvent, (), (info))

// The whole text of a text or reasoning part; `id` names the part its
// deltas stream into.
struct TextPart {
  std::string messageID;
  std::string text;
  std::optional<std::string> id;
  static constexpr bool json_reads_array = true;
  static constexpr std::array json_optional_keys{std::string_view("id")};
};
BOOST_DESCRIBE_STRUCT(TextPart, (), (messageID, text, id))

namespace tool_state {
struct Pending {
  std::optional<utils::json::Value> input;
  static constexpr std::array json_optional_keys{std::string_view("input")};
};
struct Running {
  std::optional<utils::json::Value> input;
  std::optional<std::string> title;
  std::optional<utils::json::Value> metadata;
  static constexpr std::array json_optional_keys{std::string_view("input"), std::string_view("title"),
                                                 std::string_view("metadata")};
};
struct Completed {
  std::optional<utils::json::Value> input;
  std::optional<std::string> output;
  std::optional<std::string> title;
  std::optional<utils::json::Value> metadata;
  static constexpr std::array json_optional_keys{std::string_view("input"), std::string_view("output"),
                                                 std::string_view("title"), std::string_view("metadata")};
};
struct Error {
  std::optional<utils::json::Value> input;
  std::optional<std::string> error;
  std::optional<utils::json::Value> metadata;
  static constexpr std::array json_optional_keys{std::string_view("input"), std::string_view("error"),
                                                 std::string_view("metadata")};
};
// Any other status; its keys are skipped.
struct Unknown {};
BOOST_DESCRIBE_STRUCT(Pending, (), (input))
BOOST_DESCRIBE_STRUCT(Running, (), (input, title, metadata))
BOOST_DESCRIBE_STRUCT(Completed, (), (input, output, title, metadata))
BOOST_DESCRIBE_STRUCT(Error, (), (input, error, metadata))
BOOST_DESCRIBE_STRUCT(Unknown, (), ())

enum class Tag { pending, running, completed, error, unknown };
BOOST_DESCRIBE_ENUM(Tag, pending, running, completed, error, unknown)
}  // namespace tool_state

}  // namespace zq::executors::agents::opencode

template <>
struct zq::utils::json::TextCodec<zq::executors::agents::opencode::tool_state::Tag>
    : zq::utils::json::CatchAllText<zq::executors::agents::opencode::tool_state::Tag> {};

namespace zq::executors::agents::opencode {

// Tagged by "status".
struct ToolStateUpdate : std::variant<tool_state::Pending, tool_state::Running, tool_state::Completed,
                                      tool_state::Error, tool_state::Unknown> {
  using variant::variant;
  using json_tag_type = tool_state::Tag;
  static constexpr std::string_view json_tag_key = "status";
  static constexpr bool json_reads_array = true;
};

struct ToolPart {
  std::string messageID;
  std::string callID;
  std::string tool;
  ToolStateUpdate state;
  static constexpr bool json_reads_array = true;
  static constexpr std::array json_optional_keys{std::string_view("tool")};
};
BOOST_DESCRIBE_STRUCT(ToolPart, (), (messageID, callID, tool, state))

namespace part {
// Any other part type; its keys are skipped.
struct Other {};
BOOST_DESCRIBE_STRUCT(Other, (), ())

enum class Tag { text, reasoning, tool, other };
BOOST_DESCRIBE_ENUM(Tag, text, reasoning, tool, other)
}  // namespace part

}  // namespace zq::executors::agents::opencode

template <>
struct zq::utils::json::TextCodec<zq::executors::agents::opencode::part::Tag>
    : zq::utils::json::CatchAllText<zq::executors::agents::opencode::part::Tag> {};

namespace zq::executors::agents::opencode {

// Tagged by "type"; the text and reasoning forms share TextPart, so the form
// is told by `kind()`.
struct Part : std::variant<TextPart, TextPart, ToolPart, part::Other> {
  using variant::variant;
  using json_tag_type = part::Tag;
  static constexpr std::string_view json_tag_key = "type";
  static constexpr bool json_reads_array = true;

  part::Tag kind() const { return static_cast<part::Tag>(index()); }
};

// `delta` is the text this update added, where the server sends one.
struct MessagePartUpdatedEvent {
  Part part;
  std::optional<std::string> delta;
  static constexpr bool json_reads_array = true;
  static constexpr std::array json_optional_keys{std::string_view("delta")};
};
BOOST_DESCRIBE_STRUCT(MessagePartUpdatedEvent, (), (part, delta))

// Text a part gained: `field` names the part's member (its "text").
struct MessagePartDeltaEvent {
  std::string messageID;
  std::string partID;
  std::string field;
  std::string delta;
  static constexpr bool json_reads_array = true;
};
BOOST_DESCRIBE_STRUCT(MessagePartDeltaEvent, (), (messageID, partID, field, delta))

struct PermissionToolInfo {
  std::string callID;
  static constexpr bool json_reads_array = true;
};
BOOST_DESCRIBE_STRUCT(PermissionToolInfo, (), (callID))

struct PermissionAskedEvent {
  std::string id;
  std::string permission;
  std::vector<std::string> patterns;
  utils::json::Value metadata;  // null when absent
  std::optional<PermissionToolInfo> tool;
  static constexpr bool json_reads_array = true;
  static constexpr std::array json_optional_keys{std::string_view("patterns"), std::string_view("metadata"),
                                                 std::string_view("tool")};
};
BOOST_DESCRIBE_STRUCT(PermissionAskedEvent, (), (id, permission, patterns, metadata, tool))

namespace session_status {
struct Idle {};
struct Busy {};
struct Retry {
  std::uint64_t attempt = 0;
  std::string message;
  std::uint64_t next = 0;
};
// Any other status type; its keys are skipped.
struct Other {};
BOOST_DESCRIBE_STRUCT(Idle, (), ())
BOOST_DESCRIBE_STRUCT(Busy, (), ())
BOOST_DESCRIBE_STRUCT(Retry, (), (attempt, message, next))
BOOST_DESCRIBE_STRUCT(Other, (), ())

enum class Tag { idle, busy, retry, other };
BOOST_DESCRIBE_ENUM(Tag, idle, busy, retry, other)
}  // namespace session_status

}  // namespace zq::executors::agents::opencode

template <>
struct zq::utils::json::TextCodec<zq::executors::agents::opencode::session_status::Tag>
    : zq::utils::json::CatchAllText<zq::executors::agents::opencode::session_status::Tag> {};

namespace zq::executors::agents::opencode {

// Tagged by "type".
struct SessionStatus : std::variant<session_status::Idle, session_status::Busy, session_status::Retry,
                                    session_status::Other> {
  using variant::variant;
  using json_tag_type = session_status::Tag;
  static constexpr std::string_view json_tag_key = "type";
  static constexpr bool json_reads_array = true;
};

struct SessionStatusEvent {
  SessionStatus status;
  static constexpr bool json_reads_array = true;
};
BOOST_DESCRIBE_STRUCT(SessionStatusEvent, (), (status))

// The server's error, kept whole as it was sent (never null).
struct SdkError {
  utils::json::Node value;

  // "name" when the object has it (its string, else "unknown"); without it
  // the string under "type"; "unknown" for anything else.
  std::string name() const;
  // The string at /data/message when that path exists, else the object's
  // string "message"; nothing when the value found is no string.
  std::optional<std::string> message() const;
};

}  // namespace zq::executors::agents::opencode

template <>
struct zq::utils::json::Codec<zq::executors::agents::opencode::SdkError> {
  static void write(Writer& w, const zq::executors::agents::opencode::SdkError& e) { json::write(w, e.value); }
  static zq::executors::agents::opencode::SdkError read(const Node& n, ReadContext&) { return {n}; }
};

namespace zq::executors::agents::opencode {

struct SessionErrorEvent {
  std::optional<SdkError> error;
  static constexpr bool json_reads_array = true;
  static constexpr std::array json_optional_keys{std::string_view("error")};
};
BOOST_DESCRIBE_STRUCT(SessionErrorEvent, (), (error))

// Stored as the server sends them.
struct SdkTodo {
  std::string id;
  std::string content;
  std::string status;
  std::string priority;
  static constexpr bool json_reads_array = true;
};
BOOST_DESCRIBE_STRUCT(SdkTodo, (), (id, content, status, priority))

struct TodoUpdatedEvent {
  std::vector<SdkTodo> todos;
  static constexpr bool json_reads_array = true;
};
BOOST_DESCRIBE_STRUCT(TodoUpdatedEvent, (), (todos))

// One event as it arrives; also what an event of an unlisted type keeps.
struct SdkEventEnvelope {
  std::string type_;
  utils::json::Node properties;
  static constexpr bool json_reads_array = true;
  static constexpr std::array json_optional_keys{std::string_view("properties")};
};
BOOST_DESCRIBE_STRUCT(SdkEventEnvelope, (), (type_, properties))

namespace sdk_event {
// The kinds that carry no data of their own.
struct MessageRemoved {};
struct MessagePartRemoved {};
struct PermissionReplied {};
struct SessionIdle {};
struct SessionDiff {};
struct SessionCompacted {};
struct CommandExecuted {};
struct TuiSessionSelect {};

enum class Kind {
  MessageUpdated,
  MessagePartUpdated,
  MessagePartDelta,
  MessageRemoved,
  MessagePartRemoved,
  PermissionAsked,
  PermissionReplied,
  SessionIdle,
  SessionStatus,
  SessionDiff,
  SessionCompacted,
  SessionError,
  TodoUpdated,
  CommandExecuted,
  TuiSessionSelect,
  Unknown
};
}  // namespace sdk_event

// The typed event: one alternative per kind, in the order of sdk_event::Kind.
struct SdkEvent
    : std::variant<MessageUpdatedEvent, MessagePartUpdatedEvent, MessagePartDeltaEvent, sdk_event::MessageRemoved,
                   sdk_event::MessagePartRemoved, PermissionAskedEvent, sdk_event::PermissionReplied,
                   sdk_event::SessionIdle, SessionStatusEvent, sdk_event::SessionDiff, sdk_event::SessionCompacted,
                   SessionErrorEvent, TodoUpdatedEvent, sdk_event::CommandExecuted, sdk_event::TuiSessionSelect,
                   SdkEventEnvelope> {
  using variant::variant;

  sdk_event::Kind kind() const { return static_cast<sdk_event::Kind>(index()); }

  // Reads one event's value, leaving it unchanged: the kind by the exact type
  // text, `properties` read as the kind's record where it has one and
  // dropped unread where it has none; `Unknown` keeps the envelope of any
  // other type. Nothing when the envelope or the record fails; never logs.
  static std::optional<SdkEvent> parse(const utils::json::Node& value);
};

}  // namespace zq::executors::agents::opencode
