/*
 * Converts log messages between a variant in memory and their text forms: tagged JSON, server-sent
 * events and socket messages. A patch is held as a complete frame, built from a document or taken
 * over by from_frame; text() cuts the operations out of it, and operator* parses them only when no
 * document is there yet. from_json checks each patch operation before json_patch builds the
 * message. Copies of a patch can share one state, so its late parsing is guarded by a once_flag.
 */
#include "utils/async/log_msg.h"

#include "utils/json/node.h"
#include "utils/json/writer.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <array>
#include <mutex>

namespace zq::utils {

namespace {

// Indexed by value.index(), so the order must match the variant's alternatives. kEvents and the
// switches in from_json and approx_bytes depend on the same order.
constexpr std::array<std::string_view, 7> kNames = {"Stdout",    "Stderr", "JsonPatch", "SessionId",
                                                     "MessageId", "Ready",  "Finished"};

constexpr std::string_view kPatchFramePrefix = PatchOperations::kFrameStart;
constexpr std::string_view kEmptyPatchFrame = "{\"JsonPatch\":[]}";

// The view points into `v` and must not outlive it. Patches and the unit variants give an empty
// view, so callers handle patches themselves.
std::string_view text_of(const LogMsg::Value& v) {
  return std::visit(
      [](const auto& alt) -> std::string_view {
        using A = std::decay_t<decltype(alt)>;
        if constexpr (std::is_same_v<A, LogMsg::Stdout> || std::is_same_v<A, LogMsg::Stderr>) return alt.text;
        else if constexpr (std::is_same_v<A, LogMsg::SessionId> || std::is_same_v<A, LogMsg::MessageId>)
          return alt.id;
        else return {};
      },
      v);
}

// Returns the message for the first rule broken, or nothing when the operation passes. Shape, `op`
// and `path` come first, then the member that kind of operation needs: {"op":"move","path":"/a"}
// fails for want of `from`, while a remove needs nothing more.
std::optional<std::string> validate_operation(const json::Node& op) {
  static constexpr std::array<std::string_view, 6> kOps = {"add", "remove", "replace", "move", "copy", "test"};
  if (op.kind != json::Node::Kind::object) return "invalid type: " + op.describe() + ", expected a patch operation";
  const json::Node* name = op.find("op");
  if (!name || name->kind != json::Node::Kind::string) return std::string("missing field `op`");
  if (std::find(kOps.begin(), kOps.end(), name->string) == kOps.end())
    return fmt::format("unknown variant `{}`, expected one of `add`, `remove`, `replace`, `move`, `copy`, `test`",
                       name->string);
  const json::Node* path = op.find("path");
  if (!path || path->kind != json::Node::Kind::string) return std::string("missing field `path`");
  if ((name->string == "move" || name->string == "copy") && !op.find("from")) return std::string("missing field `from`");
  if ((name->string == "add" || name->string == "replace" || name->string == "test") && !op.find("value"))
    return std::string("missing field `value`");
  return std::nullopt;
}

}  // namespace

// The frame is the patch's stored and socket form; the operations are the
// text between its prefix and its closing brace.
struct PatchOperations::Shared {
  std::string frame;  // {"JsonPatch":<ops>}; empty when they cannot be written
  // Mutable, like the document, because parsing happens on first read through a const Shared.
  mutable std::once_flag read;
  mutable std::shared_ptr<const nlohmann::ordered_json> document;
};

// A null document leaves shared_ empty, and text() then gives nothing.
PatchOperations::PatchOperations(std::shared_ptr<const nlohmann::ordered_json> document) {
  if (!document) return;
  auto shared = std::make_shared<Shared>();
  try {
    const std::string ops = document->dump();
    shared->frame.reserve(kPatchFramePrefix.size() + ops.size() + 1);
    shared->frame.append(kPatchFramePrefix).append(ops).push_back('}');
  } catch (const nlohmann::json::exception&) {
    // dump() throws on strings that are not valid UTF-8. The empty frame marks that case for
    // text(), while operator* still serves the document kept below.
    shared->frame.clear();
  }
  shared->document = std::move(document);
  shared_ = std::move(shared);
}

// Takes the frame as it is, so the caller must pass one that starts with the prefix and ends with
// the closing brace. A frame of 1000 bytes may keep 314 spare (1000 / 4 + 64); with a capacity of
// 2000 it is shrunk.
PatchOperations PatchOperations::from_frame(std::string frame) {
  // Room left over from growing it would be held as long as the patch.
  if (frame.capacity() - frame.size() > frame.size() / 4 + 64) frame.shrink_to_fit();
  auto shared = std::make_shared<Shared>();
  shared->frame = std::move(frame);
  PatchOperations out;
  out.shared_ = std::move(shared);
  return out;
}

const nlohmann::ordered_json& PatchOperations::operator*() const {
  const Shared& s = *shared_;
  // Concurrent readers wait for a single parse. If the parse throws, the flag stays unset and the
  // next call tries again.
  std::call_once(s.read, [&s] {
    if (!s.document)
      s.document = std::make_shared<const nlohmann::ordered_json>(
          nlohmann::ordered_json::parse(s.frame.begin() + static_cast<std::ptrdiff_t>(kPatchFramePrefix.size()),
                                        s.frame.end() - 1));
  });
  return *s.document;
}

// The view lives only as long as the shared frame. For {"JsonPatch":[]}, 16 bytes less 13 of
// prefix and 1 of brace leave the 2 bytes of [].
std::optional<std::string_view> PatchOperations::text() const {
  if (!shared_ || shared_->frame.empty()) return std::nullopt;
  return std::string_view(shared_->frame).substr(kPatchFramePrefix.size(),
                                                 shared_->frame.size() - kPatchFramePrefix.size() - 1);
}

LogMsg LogMsg::json_patch(nlohmann::ordered_json ops) {
  return {JsonPatch{std::make_shared<const nlohmann::ordered_json>(std::move(ops))}};
}

std::string LogMsg::to_json() const {
  if (is<Ready>()) return "\"Ready\"";
  if (is<Finished>()) return "\"Finished\"";
  // Operations that cannot be written keep the line readable as an empty patch.
  if (auto* p = as<JsonPatch>())
    return std::string(p->operations.text() ? std::string_view(p->operations.shared_->frame) : kEmptyPatchFrame);
  std::string out;
  json::Writer w(out);
  w.begin_object();
  // Patches and the unit variants have returned above, so text_of() has a real payload for
  // whatever gets here.
  w.key(kNames[value.index()]);
  w.string(text_of(value));
  w.end_object();
  return out;
}

std::expected<LogMsg, std::string> LogMsg::from_json(std::string_view text) {
  auto parsed = json::parse(text);
  if (!parsed) return std::unexpected(parsed.error());
  const json::Node& n = *parsed;
  if (n.kind == json::Node::Kind::string) {
    if (n.string == "Ready") return ready();
    if (n.string == "Finished") return finished();
    return std::unexpected(fmt::format("invalid type: {}, expected one of the unit variants `Ready`, `Finished`",
                                       n.describe()));
  }
  if (n.kind != json::Node::Kind::object)
    return std::unexpected(fmt::format("invalid type: {}, expected enum LogMsg", n.describe()));
  if (n.members.size() != 1)
    return std::unexpected(fmt::format("invalid type: map with {} keys, expected map with a single key",
                                       n.members.size()));
  const auto& [key, val] = n.members.front();
  auto it = std::find(kNames.begin(), kNames.end(), key);
  if (it == kNames.end())
    return std::unexpected(fmt::format("unknown variant `{}`, expected one of `Stdout`, `Stderr`, `JsonPatch`, "
                                       "`SessionId`, `MessageId`, `Ready`, `Finished`",
                                       key));
  auto index = static_cast<std::size_t>(it - kNames.begin());
  // The unit variants are accepted both as bare strings and as an object with a null value, such
  // as {"Ready":null}.
  if (key == "Ready" || key == "Finished") {
    if (!val.is_null()) return std::unexpected(fmt::format("invalid type: {}, expected unit", val.describe()));
    return key == "Ready" ? ready() : finished();
  }
  if (key == "JsonPatch") {
    if (val.kind != json::Node::Kind::array)
      return std::unexpected(fmt::format("invalid type: {}, expected a sequence", val.describe()));
    for (const auto& op : val.items)
      if (auto err = validate_operation(op)) return std::unexpected(*err);
    // The frame is written anew from the parsed operations, so the input's spacing is not kept.
    return json_patch(json::to_ordered(val));
  }
  if (val.kind != json::Node::Kind::string)
    return std::unexpected(fmt::format("invalid type: {}, expected a string", val.describe()));
  // Only indexes 0, 1, 3 and 4 get here, so the default is MessageId.
  switch (index) {
    case 0: return stdout_text(val.string);
    case 1: return stderr_text(val.string);
    case 3: return session_id(val.string);
    default: return message_id(val.string);
  }
}

// An estimate from lengths already known, with text counted before escaping: Stdout "abc" gives 3
// + 14 = 17. A patch without text counts as the 2 bytes of [], giving 20.
std::size_t LogMsg::approx_bytes() const {
  switch (value.index()) {
    case 0:
    case 1: return text_of(value).size() + 14;
    case 2: {
      const auto ops = std::get<JsonPatch>(value).operations.text();
      return (ops ? ops->size() : 2) + 18;
    }
    case 3:
    case 4: return text_of(value).size() + 18;
    case 5: return 13;
    default: return 16;
  }
}

// The data is the bare payload without its JSON tag: raw text, or the operations array for a
// patch. Ready and Finished carry empty data.
LogMsg::SseEvent LogMsg::to_sse_event() const {
  static constexpr std::array<std::string_view, 7> kEvents = {"stdout",     "stderr", "json_patch", "session_id",
                                                              "message_id", "ready",  "finished"};
  std::string data;
  if (auto* p = as<JsonPatch>()) data = p->operations.text().value_or("[]");
  else data = text_of(value);
  return {std::string(kEvents[value.index()]), std::move(data)};
}

// "a\r\nb" becomes two data lines, a and b. Empty data still gives one empty data line, and a
// trailing line break adds one.
std::string LogMsg::SseEvent::encode() const {
  std::string out = "event: " + event + "\n";
  std::string_view rest = data;
  // Each line of the data is its own "data:" line; CR, LF and CRLF all end a line.
  for (;;) {
    auto pos = rest.find_first_of("\r\n");
    out += "data: ";
    out += rest.substr(0, pos);
    out += "\n";
    if (pos == std::string_view::npos) break;
    // CRLF is skipped as a pair; taken singly, it would add an empty line to the data.
    std::size_t skip = (rest[pos] == '\r' && pos + 1 < rest.size() && rest[pos + 1] == '\n') ? 2 : 1;
    rest.remove_prefix(pos + skip);
  }
  // The blank line ends the event; without it a client would not dispatch it.
  out += "\n";
  return out;
}

// Differs from to_json in the unit variants, sent as objects holding true, which from_json does
// not accept. A patch whose document could not be written becomes an error object here, where
// to_json gives an empty patch.
std::string LogMsg::to_ws_message_unchecked() const {
  if (is<Ready>()) return R"({"Ready":true})";
  if (is<Finished>()) return R"({"finished":true})";
  if (auto* p = as<JsonPatch>()) {
    if (!p->operations) return std::string(kEmptyPatchFrame);
    return p->operations.text() ? p->operations.shared_->frame : R"({"error":"serialization_failed"})";
  }
  return to_json();
}

}  // namespace zq::utils
