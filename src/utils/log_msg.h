// LogMsg: the unit in which process output and live updates travel (output
// chunks, JSON patches, agent session and message ids, two markers), with its
// stored JSON form, server-sent-event and WebSocket forms and the size
// estimate the message store bounds its history by. Immutable values.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <memory>

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <variant>

namespace zq::utils {

struct LogMsg {
  struct Stdout { std::string text; };
  struct Stderr { std::string text; };
  // RFC 6902 operations (a JSON array), applied in order. Shared: a message
  // is copied to every reader and never changed.
  struct JsonPatch { std::shared_ptr<const nlohmann::ordered_json> operations; };
  struct SessionId { std::string id; };
  struct MessageId { std::string id; };
  struct Ready {};
  struct Finished {};

  using Value = std::variant<Stdout, Stderr, JsonPatch, SessionId, MessageId, Ready, Finished>;
  Value value;

  static LogMsg stdout_text(std::string t) { return {Stdout{std::move(t)}}; }
  static LogMsg stderr_text(std::string t) { return {Stderr{std::move(t)}}; }
  static LogMsg json_patch(nlohmann::ordered_json ops);
  static LogMsg session_id(std::string id) { return {SessionId{std::move(id)}}; }
  static LogMsg message_id(std::string id) { return {MessageId{std::move(id)}}; }
  static LogMsg ready() { return {Ready{}}; }
  static LogMsg finished() { return {Finished{}}; }

  template <class Alt>
  bool is() const { return std::holds_alternative<Alt>(value); }
  template <class Alt>
  const Alt* as() const { return std::get_if<Alt>(&value); }

  std::string to_json() const;
  static std::expected<LogMsg, std::string> from_json(std::string_view text);

  std::size_t approx_bytes() const;

  struct SseEvent {
    std::string event;
    std::string data;
    // "event: …\ndata: …\n\n", one data line per line of the data.
    std::string encode() const;
  };
  SseEvent to_sse_event() const;
  std::string to_ws_message_unchecked() const;
};

}  // namespace zq::utils
