// LogMsg: the unit in which process output and live updates travel (output
// chunks, JSON patches, agent session and message ids, two markers), with its
// stored JSON form, server-sent-event and WebSocket forms and the size
// estimate the message store bounds its history by. Immutable values; a
// patch's operations may be read from any thread.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <memory>

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace zq::utils {

// The operations of a JSON patch (an RFC 6902 array), shared and immutable:
// their compact text, written once, and the document. A patch built as text
// (a conversation's, several a streamed line) reads its document only when an
// in-process reader asks for one, and keeps it from then on.
class PatchOperations {
 public:
  PatchOperations() = default;  // no operations
  // Written to text here; a document that cannot be (text that is not UTF-8) has none.
  PatchOperations(std::shared_ptr<const nlohmann::ordered_json> document);  // NOLINT: a patch is built from either
  // Operations given in their stored form, kFrameStart + operations + "}",
  // the operations as a document of them dumps to (an array, valid UTF-8);
  // taken whole, so a large patch is not copied.
  static constexpr std::string_view kFrameStart = "{\"JsonPatch\":";
  static PatchOperations from_frame(std::string frame);

  explicit operator bool() const { return shared_ != nullptr; }
  const nlohmann::ordered_json& operator*() const;
  const nlohmann::ordered_json* operator->() const { return &**this; }
  const nlohmann::ordered_json* get() const { return shared_ ? &**this : nullptr; }
  // The compact text; nothing when there are no operations or they cannot be written.
  std::optional<std::string_view> text() const;

 private:
  friend struct LogMsg;
  struct Shared;
  std::shared_ptr<const Shared> shared_;
};

struct LogMsg {
  struct Stdout { std::string text; };
  struct Stderr { std::string text; };
  // RFC 6902 operations, applied in order. Shared: a message is copied to
  // every reader and never changed.
  struct JsonPatch { PatchOperations operations; };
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
