/*
 * Converts log messages to and from their stored JSON, and to server-sent events and WebSocket
 * frames, and estimates their size. The variant's index ties the parts together: it selects the
 * name, the event and the size rule of a message. Patches go through dump_ops, which yields
 * nothing when the operations cannot be written, and each caller picks its own fallback. Incoming
 * JSON is checked completely before a message is built from it, and errors come back as text.
 */
#include "utils/log_msg.h"

#include "utils/json/node.h"
#include "utils/json/writer.h"
#include "utils/text.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <cstring>

namespace zq::utils {

namespace {

// Must list the names in the order of the alternatives in LogMsg::Value: to_json indexes it with
// value.index() and from_json turns a position back into an index. SessionId, for example, is 3 in
// both.
constexpr std::array<std::string_view, 7> kNames = {"Stdout",    "Stderr", "JsonPatch", "SessionId",
                                                     "MessageId", "Ready",  "Finished"};

// Compact JSON of the operations, or nothing when they cannot be written
// (text that is not UTF-8).
std::optional<std::string> dump_ops(const LogMsg::JsonPatch& p) {
  // A patch without an operations pointer counts as an empty list.
  if (!p.operations) return "[]";
  try {
    return p.operations->dump();
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

// {"JsonPatch":<ops>}
std::string patch_json(std::string_view ops) {
  std::string out;
  // The wrapper takes 14 characters: 13 for {"JsonPatch": and one for the closing brace.
  out.reserve(ops.size() + 14);
  json::Writer w(out);
  w.begin_object();
  w.key("JsonPatch");
  w.raw(ops);
  w.end_object();
  return out;
}

// Length of `text` as a compact JSON string, escaped as nlohmann writes it;
// nothing when it is not UTF-8.
std::optional<std::size_t> json_string_size(std::string_view text) {
  // Starts with the raw bytes plus two quotes; `one` then adds what escaping costs. A letter and a
  // newline give 2 + 2 + 1 = 5, and a lone 0x01 gives 1 + 2 + 5 = 8.
  std::size_t size = text.size() + 2;
  bool ascii = true;
  const auto one = [&](unsigned char c) {
    // Non-ASCII bytes are written unescaped and so cost nothing extra, but they make the UTF-8
    // check below necessary.
    if (c >= 0x80) ascii = false;
    else if (c == '"' || c == '\\' || c == '\b' || c == '\t' || c == '\n' || c == '\f' || c == '\r') size += 1;
    else if (c < 0x20) size += 5;  // \u00XX
  };
  // Eight bytes at a time while none of them is escaped or non-ASCII: a
  // streamed entry's whole text is measured on each of its replaces.
  constexpr std::uint64_t kOnes = 0x0101010101010101, kHigh = 0x8080808080808080;
  const char* p = text.data();
  const char* const end = p + text.size();
  for (; end - p >= 8; p += 8) {
    std::uint64_t w;
    // memcpy loads the eight bytes without requiring `p` to be aligned.
    std::memcpy(&w, p, 8);
    const std::uint64_t quote = w ^ (kOnes * '"'), backslash = w ^ (kOnes * '\\');
    // The XORs turn a matching quote or backslash byte into zero, and subtracting 1 from zero sets
    // its high bit; subtracting 0x20 does the same for control characters.
    const std::uint64_t special = (w - kOnes * 0x20) | (quote - kOnes) | (backslash - kOnes);
    // Borrows between bytes can flag a block that needs no escape, but cannot hide one that does.
    // A false alarm costs just the slower pass, since `one` judges the bytes singly.
    if (((special & ~w) | w) & kHigh)
      for (int i = 0; i < 8; ++i) one(static_cast<unsigned char>(p[i]));
  }
  // The last zero to seven bytes do not fill a block.
  for (; p != end; ++p) one(static_cast<unsigned char>(*p));
  // Pure ASCII is valid UTF-8 already, so the second pass over the text is spent on other text
  // only.
  if (!ascii && !is_valid_utf8(text)) return std::nullopt;
  return size;
}

// Zero has one digit, which is why the count starts at 1; 17 is divided once and gives 2.
std::size_t decimal_digits(std::uint64_t v) {
  std::size_t n = 1;
  for (; v >= 10; v /= 10) ++n;
  return n;
}

// Length of dump() of `j`, without writing it: a patch that carries a
// growing entry is measured on every push.
std::optional<std::size_t> compact_json_size(const nlohmann::ordered_json& j) {
  switch (j.type()) {
    case nlohmann::ordered_json::value_t::string: return json_string_size(j.get_ref<const std::string&>());
    case nlohmann::ordered_json::value_t::array: {
      // Two brackets and a comma between neighbours: three elements start at 2 + 2. The empty case
      // is separate because size() - 1 would wrap around.
      std::size_t size = 2 + (j.empty() ? 0 : j.size() - 1);
      for (const auto& e : j) {
        auto n = compact_json_size(e);
        if (!n) return std::nullopt;
        size += *n;
      }
      return size;
    }
    case nlohmann::ordered_json::value_t::object: {
      std::size_t size = 2 + (j.empty() ? 0 : j.size() - 1);
      for (const auto& [key, value] : j.items()) {
        auto k = json_string_size(key);
        auto v = compact_json_size(value);
        if (!k || !v) return std::nullopt;
        // The 1 is the colon. An object with the member "a" set to 1 comes to 2 + 3 + 1 + 1 = 7.
        size += *k + 1 + *v;
      }
      return size;
    }
    case nlohmann::ordered_json::value_t::null: return 4;
    case nlohmann::ordered_json::value_t::boolean: return j.get<bool>() ? 4 : 5;
    case nlohmann::ordered_json::value_t::number_unsigned: return decimal_digits(j.get<std::uint64_t>());
    case nlohmann::ordered_json::value_t::number_integer: {
      const auto v = j.get<std::int64_t>();
      // The sign is removed in unsigned arithmetic because negating the smallest int64 would
      // overflow. -17 gives 1 + 2 = 3.
      return v < 0 ? 1 + decimal_digits(0 - static_cast<std::uint64_t>(v)) : decimal_digits(static_cast<std::uint64_t>(v));
    }
    default:
      try {
        // Floats land here: their length depends on how the library prints them, so the text is
        // built and measured.
        return j.dump().size();
      } catch (const nlohmann::json::exception&) {
        return std::nullopt;
      }
  }
}

// The view points into `v`, which must outlive it. Patches and the two markers have no text and
// give an empty view.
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

// Returns the message for the first rule an operation breaks, or nothing when it passes. The name
// is checked first because it decides whether "from" or "value" must be present.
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

LogMsg LogMsg::json_patch(nlohmann::ordered_json ops) {
  return {JsonPatch{std::make_shared<const nlohmann::ordered_json>(std::move(ops))}};
}

// The two markers are bare JSON strings; the other alternatives become an object whose single
// member is named after the alternative.
std::string LogMsg::to_json() const {
  if (is<Ready>()) return "\"Ready\"";
  if (is<Finished>()) return "\"Finished\"";
  // Operations that cannot be written keep the line readable as an empty patch.
  if (auto* p = as<JsonPatch>()) return patch_json(dump_ops(*p).value_or("[]"));
  std::string out;
  json::Writer w(out);
  w.begin_object();
  w.key(kNames[value.index()]);
  w.string(text_of(value));
  w.end_object();
  return out;
}

// Reads what to_json writes and also accepts a marker in object form, such as {"Ready":null}. The
// first problem found is returned as the error.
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
  if (key == "Ready" || key == "Finished") {
    if (!val.is_null()) return std::unexpected(fmt::format("invalid type: {}, expected unit", val.describe()));
    return key == "Ready" ? ready() : finished();
  }
  if (key == "JsonPatch") {
    if (val.kind != json::Node::Kind::array)
      return std::unexpected(fmt::format("invalid type: {}, expected a sequence", val.describe()));
    for (const auto& op : val.items)
      if (auto err = validate_operation(op)) return std::unexpected(*err);
    return json_patch(json::to_ordered(val));
  }
  if (val.kind != json::Node::Kind::string)
    return std::unexpected(fmt::format("invalid type: {}, expected a string", val.describe()));
  // Patches and markers have returned above, so `default` stands for index 4 alone.
  switch (index) {
    case 0: return stdout_text(val.string);
    case 1: return stderr_text(val.string);
    case 3: return session_id(val.string);
    default: return message_id(val.string);
  }
}

// Text is counted in raw bytes, before escaping, so the result is an estimate: a two-byte Stdout
// chunk counts as 16. A patch is measured in its compact JSON form.
std::size_t LogMsg::approx_bytes() const {
  switch (value.index()) {
    case 0:
    case 1: return text_of(value).size() + 14;
    case 2: {
      const auto& ops = std::get<JsonPatch>(value).operations;
      const auto size = ops ? compact_json_size(*ops) : std::optional<std::size_t>(2);
      // Operations that cannot be written count as 20, the same as an empty patch (2 + 18), which
      // is how to_json stores them.
      return size ? *size + 18 : 20;
    }
    case 3:
    case 4: return text_of(value).size() + 18;
    case 5: return 13;
    default: return 16;
  }
}

// kEvents follows the variant's order, as kNames does. Markers carry empty data, since text_of has
// nothing for them.
LogMsg::SseEvent LogMsg::to_sse_event() const {
  static constexpr std::array<std::string_view, 7> kEvents = {"stdout",     "stderr", "json_patch", "session_id",
                                                              "message_id", "ready",  "finished"};
  std::string data;
  if (auto* p = as<JsonPatch>()) data = dump_ops(*p).value_or("[]");
  else data = text_of(value);
  return {std::string(kEvents[value.index()]), std::move(data)};
}

// Data of "a", CRLF, "b" becomes the lines "data: a" and "data: b". Empty data still gets one
// "data: " line, and data ending in a line break gets an empty last one. The blank line at the end
// closes the event.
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
    // CRLF has to be skipped as a pair, or its LF would produce an additional empty data line.
    std::size_t skip = (rest[pos] == '\r' && pos + 1 < rest.size() && rest[pos + 1] == '\n') ? 2 : 1;
    rest.remove_prefix(pos + skip);
  }
  out += "\n";
  return out;
}

// Markers look different here than in to_json, so the two forms are not interchangeable.
// Operations that cannot be written are reported to the client as an error object, where to_json
// stores an empty patch.
std::string LogMsg::to_ws_message_unchecked() const {
  if (is<Ready>()) return R"({"Ready":true})";
  if (is<Finished>()) return R"({"finished":true})";
  if (auto* p = as<JsonPatch>()) {
    // Written once: a frame goes out for every patch to every client.
    auto ops = dump_ops(*p);
    return ops ? patch_json(*ops) : R"({"error":"serialization_failed"})";
  }
  return to_json();
}

}  // namespace zq::utils
