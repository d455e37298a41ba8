// The partial-message events of a "stream_event" line: a message starts,
// content blocks start, grow by deltas and stop, the message gets its stop
// reason and usage, and stops. An event or delta of another type reads as
// Unknown, keeping nothing, and is written with the type "Unknown". Every
// member is written, absent ones as null. Plain values.
#pragma once

#include "utils/json/catch_all_text.h"
#include "executors/agents/claude_code/message.h"
#include "executors/agents/claude_code/usage.h"
#include "utils/json/record.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace zq::executors::agents::claude_code {

namespace block_delta {

struct TextDelta {
  std::string text;
  bool operator==(const TextDelta&) const = default;
};
BOOST_DESCRIBE_STRUCT(TextDelta, (), (text))

struct ThinkingDelta {
  std::string thinking;
  bool operator==(const ThinkingDelta&) const = default;
};
BOOST_DESCRIBE_STRUCT(ThinkingDelta, (), (thinking))

struct SignatureDelta {
  std::string signature;  // of a thinking block
  bool operator==(const SignatureDelta&) const = default;
};
BOOST_DESCRIBE_STRUCT(SignatureDelta, (), (signature))

struct Unknown {
  bool operator==(const Unknown&) const = default;
};
BOOST_DESCRIBE_STRUCT(Unknown, (), ())

enum class Type { text_delta, thinking_delta, signature_delta, Unknown };
BOOST_DESCRIBE_ENUM(Type, text_delta, thinking_delta, signature_delta, Unknown)

}  // namespace block_delta

namespace stream_event {

enum class Type {
  message_start,
  content_block_start,
  content_block_delta,
  content_block_stop,
  message_delta,
  message_stop,
  Unknown
};
BOOST_DESCRIBE_ENUM(Type, message_start, content_block_start, content_block_delta, content_block_stop, message_delta,
                    message_stop, Unknown)

}  // namespace stream_event
}  // namespace zq::executors::agents::claude_code

template <>
struct zq::utils::json::TextCodec<zq::executors::agents::claude_code::block_delta::Type>
    : zq::utils::json::CatchAllText<zq::executors::agents::claude_code::block_delta::Type> {};
template <>
struct zq::utils::json::TextCodec<zq::executors::agents::claude_code::stream_event::Type>
    : zq::utils::json::CatchAllText<zq::executors::agents::claude_code::stream_event::Type> {};

namespace zq::executors::agents::claude_code {

// The growth of one content block, tagged by "type".
struct ClaudeContentBlockDelta : std::variant<block_delta::TextDelta, block_delta::ThinkingDelta,
                                              block_delta::SignatureDelta, block_delta::Unknown> {
  using variant::variant;
  using TextDelta = block_delta::TextDelta;
  using ThinkingDelta = block_delta::ThinkingDelta;
  using SignatureDelta = block_delta::SignatureDelta;
  using Unknown = block_delta::Unknown;
  using json_tag_type = block_delta::Type;
  static constexpr std::string_view json_tag_key = "type";
};

struct ClaudeMessageDelta {
  std::optional<std::string> stop_reason;
  std::optional<std::string> stop_sequence;
  bool operator==(const ClaudeMessageDelta&) const = default;
};
BOOST_DESCRIBE_STRUCT(ClaudeMessageDelta, (), (stop_reason, stop_sequence))

namespace stream_event {

struct MessageStart {
  ClaudeMessage message;
  bool operator==(const MessageStart&) const = default;
};
BOOST_DESCRIBE_STRUCT(MessageStart, (), (message))

// `index` is the block's position in the streamed message.
struct ContentBlockStart {
  std::uint64_t index = 0;
  ClaudeContentItem content_block;
  bool operator==(const ContentBlockStart&) const = default;
};
BOOST_DESCRIBE_STRUCT(ContentBlockStart, (), (index, content_block))

struct ContentBlockDelta {
  std::uint64_t index = 0;
  ClaudeContentBlockDelta delta;
  bool operator==(const ContentBlockDelta&) const = default;
};
BOOST_DESCRIBE_STRUCT(ContentBlockDelta, (), (index, delta))

struct ContentBlockStop {
  std::uint64_t index = 0;
  bool operator==(const ContentBlockStop&) const = default;
};
BOOST_DESCRIBE_STRUCT(ContentBlockStop, (), (index))

struct MessageDelta {
  std::optional<ClaudeMessageDelta> delta;
  std::optional<ClaudeUsage> usage;
  bool operator==(const MessageDelta&) const = default;
};
BOOST_DESCRIBE_STRUCT(MessageDelta, (), (delta, usage))

struct MessageStop {
  bool operator==(const MessageStop&) const = default;
};
BOOST_DESCRIBE_STRUCT(MessageStop, (), ())

struct Unknown {
  bool operator==(const Unknown&) const = default;
};
BOOST_DESCRIBE_STRUCT(Unknown, (), ())

}  // namespace stream_event

// One event of a "stream_event" line, tagged by "type". Each event is read on
// its own; following a block across events is the log processor's job.
struct ClaudeStreamEvent
    : std::variant<stream_event::MessageStart, stream_event::ContentBlockStart, stream_event::ContentBlockDelta,
                   stream_event::ContentBlockStop, stream_event::MessageDelta, stream_event::MessageStop,
                   stream_event::Unknown> {
  using variant::variant;
  using MessageStart = stream_event::MessageStart;
  using ContentBlockStart = stream_event::ContentBlockStart;
  using ContentBlockDelta = stream_event::ContentBlockDelta;
  using ContentBlockStop = stream_event::ContentBlockStop;
  using MessageDelta = stream_event::MessageDelta;
  using MessageStop = stream_event::MessageStop;
  using Unknown = stream_event::Unknown;
  using json_tag_type = stream_event::Type;
  static constexpr std::string_view json_tag_key = "type";
};

}  // namespace zq::executors::agents::claude_code
