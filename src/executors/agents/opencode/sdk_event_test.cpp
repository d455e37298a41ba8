/*
 * Feeds small JSON texts to SdkEvent::parse, deserialize_f64_as_u32 and SdkError and checks what
 * comes out, as a record of which server events are accepted, ignored or refused. Text passes
 * through sdk_node into a JSON node and then through sdk_parse into an optional event, where
 * nothing means a refused event. An unfamiliar event type is not a failure: it still yields an
 * event, of kind Unknown. Most tests are tables whose rows are streamed into each assertion, so
 * that a failure prints the input that caused it. The tests share no state and can run in any
 * order.
 */
#include "executors/agents/opencode/sdk_event.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace zq::executors::agents::opencode {
namespace {

using sdk_event::Kind;

// A text that does not parse fails the test without stopping it, because ASSERT macros cannot be
// used in a function that returns a value. The caller then goes on with a default node instead of
// dereferencing an empty result.
utils::json::Node sdk_node(std::string_view text) {
  auto node = utils::json::parse(text);
  EXPECT_TRUE(node.has_value()) << text;
  return node ? std::move(*node) : utils::json::Node{};
}

std::optional<SdkEvent> sdk_parse(std::string_view text) { return SdkEvent::parse(sdk_node(text)); }

std::string sdk_event_with(std::string_view type, std::string_view properties) {
  return "{\"type\":\"" + std::string(type) + "\",\"properties\":" + std::string(properties) + "}";
}

// Pins where parsing is strict and where it is lenient. The type is compared byte for byte, so a
// capital letter or a trailing space makes it Unknown. Kinds such as session.idle accept absent or
// oddly shaped properties, while message.updated fails without its info.
TEST(SdkEventParse, SelectsTheKindByTheExactTypeOrFails) {
  struct Case {
    std::string event;
    std::optional<Kind> kind;  // nothing: no event
  };
  // Rows worth knowing before changing a parser: a repeated "type" key is refused even when both
  // values agree, and "providerID" beside "providerId" in a model counts as the same kind of
  // repeat. The envelope may be an array of type and properties. A token count given as the string
  // "12", a null or mixed "patterns" list, an empty "tool" object and a "next" that is negative or
  // fractional each refuse the whole event. An extra key beside "busy" does no harm.
  const Case cases[] = {
      {R"({"properties":{}})", std::nullopt},
      {R"({"type":5,"properties":{}})", std::nullopt},
      {R"({"type":"session.idle"})", Kind::SessionIdle},
      {R"({"type":"message.updated"})", std::nullopt},
      {R"({"type":"Session.Idle","properties":{}})", Kind::Unknown},
      {R"({"type":"session.idle ","properties":{}})", Kind::Unknown},
      {R"({"type":"brand.new","properties":[1]})", Kind::Unknown},
      {sdk_event_with("session.idle", R"("text")"), Kind::SessionIdle},
      {sdk_event_with("session.diff", "[1,2]"), Kind::SessionDiff},
      {sdk_event_with("session.compacted", "null"), Kind::SessionCompacted},
      {sdk_event_with("message.removed", "{}"), Kind::MessageRemoved},
      {sdk_event_with("message.part.removed", "{}"), Kind::MessagePartRemoved},
      {sdk_event_with("permission.replied", "{}"), Kind::PermissionReplied},
      {sdk_event_with("command.executed", "{}"), Kind::CommandExecuted},
      {sdk_event_with("tui.session.select", "{}"), Kind::TuiSessionSelect},
      {R"({"type":"session.idle","type":"session.idle"})", std::nullopt},
      {R"(["session.idle",{}])", Kind::SessionIdle},
      {R"("session.idle")", std::nullopt},
      // Messages.
      {sdk_event_with("message.updated", R"({"info":{"id":"m","role":"system"}})"), std::nullopt},
      {sdk_event_with("message.updated", R"({"info":{"id":"m","role":"assistant"}})"), Kind::MessageUpdated},
      {sdk_event_with("message.updated", R"({"info":{"id":"m","role":"user","model":{"providerID":"a","providerId":"b","modelID":"c"}}})"),
       std::nullopt},
      {sdk_event_with("message.updated", R"({"info":{"id":"m","role":"user","tokens":{"input":"12"}}})"), std::nullopt},
      {sdk_event_with("message.updated", "null"), std::nullopt},
      // Parts.
      {sdk_event_with("message.part.updated", R"({"part":{"type":"text","messageID":"m"}})"), std::nullopt},
      {sdk_event_with("message.part.updated", R"({"part":{"messageID":"m","text":"t"}})"), std::nullopt},
      {sdk_event_with("message.part.updated", R"({"part":{"type":7,"messageID":"m","text":"t"}})"), std::nullopt},
      {sdk_event_with("message.part.updated", R"({"part":{"type":"tool","messageID":"m","callID":"c","tool":null,"state":{"status":"pending"}}})"),
       std::nullopt},
      {sdk_event_with("message.part.updated", R"({"part":{"type":"tool","messageID":"m","callID":"c"}})"), std::nullopt},
      {sdk_event_with("message.part.updated", R"({"part":{"type":"tool","messageID":"m","callID":"c","state":{}}})"),
       std::nullopt},
      {sdk_event_with("message.part.updated", R"({"part":["tool","m"]})"), std::nullopt},
      // Permissions.
      {sdk_event_with("permission.asked", R"({"id":"p","permission":"bash","patterns":["a",1]})"), std::nullopt},
      {sdk_event_with("permission.asked", R"({"id":"p","permission":"bash","patterns":null})"), std::nullopt},
      {sdk_event_with("permission.asked", R"({"id":"p","permission":"bash","tool":{}})"), std::nullopt},
      // Session status.
      {sdk_event_with("session.status", R"({"status":{"type":"retry","attempt":2,"message":"m"}})"), std::nullopt},
      {sdk_event_with("session.status", R"({"status":{"type":"retry","attempt":2,"message":"m","next":1.5}})"),
       std::nullopt},
      {sdk_event_with("session.status", R"({"status":{"type":"retry","attempt":2,"message":"m","next":-1}})"),
       std::nullopt},
      {sdk_event_with("session.status", R"({"status":{"type":"busy","extra":1}})"), Kind::SessionStatus},
      {sdk_event_with("session.status", R"({"status":5})"), std::nullopt},
      {sdk_event_with("session.status", R"({"status":{}})"), std::nullopt},
      // To-dos and errors.
      {sdk_event_with("todo.updated", "{}"), std::nullopt},
      {sdk_event_with("todo.updated", R"({"todos":[{"id":"1","content":"c","status":"s"}]})"), std::nullopt},
      {sdk_event_with("todo.updated", R"({"todos":[]})"), Kind::TodoUpdated},
      {sdk_event_with("session.error", "{}"), Kind::SessionError},
  };
  for (const auto& c : cases) {
    const auto event = sdk_parse(c.event);
    // Stops the test on a mismatch, so that below an event being present also means c.kind holds a
    // value to dereference.
    ASSERT_EQ(event.has_value(), c.kind.has_value()) << c.event;
    if (event) {
      EXPECT_EQ(event->kind(), *c.kind) << c.event;
    }
  }
}

// An unknown event must keep its type and properties for later use. The properties come back with
// "b" still before "a", so key order survives as well, and the parsed node must print the same
// text before and after.
TEST(SdkEventParse, LeavesTheValueUnchangedAndKeepsAnUnknownEnvelope) {
  const auto node = sdk_node(R"({"type":"x.y","properties":{"b":1,"a":[true]},"extra":2})");
  const auto before = utils::json::to_json(node);
  const auto event = SdkEvent::parse(node);
  ASSERT_TRUE(event);
  EXPECT_EQ(utils::json::to_json(node), before);
  const auto& envelope = std::get<SdkEventEnvelope>(*event);
  EXPECT_EQ(envelope.type_, "x.y");
  EXPECT_EQ(utils::json::to_json(envelope.properties), R"({"b":1,"a":[true]})");
}

TEST(SdkEventParse, ReadsMessageInfoWithItsTwoModelForms) {
  // Wraps the info in a message.updated event and unpacks it again. A refused event marks the test
  // failed and gives an empty MessageInfo, so the checks that follow still have something to read.
  const auto info = [](std::string_view text) {
    const auto event = sdk_parse(sdk_event_with("message.updated", "{\"info\":" + std::string(text) + "}"));
    EXPECT_TRUE(event) << text;
    return event ? std::get<MessageUpdatedEvent>(*event).info : MessageInfo{};
  };
  const auto bare = info(R"({"id":"m1","role":"assistant"})");
  EXPECT_EQ(bare.role, MessageRole::assistant);
  EXPECT_FALSE(bare.model || bare.providerID || bare.modelID || bare.tokens);

  // The two places differ in spelling rules: directly in info "providerId" is passed over and
  // providerID stays empty, whereas inside "model" both "providerId" and "modelId" are accepted.
  const auto lower = info(R"({"id":"m","role":"user","providerId":"p","modelID":"x"})");
  EXPECT_FALSE(lower.providerID);
  EXPECT_EQ(lower.modelID, "x");

  const auto nested = info(R"({"id":"m","role":"user","model":{"providerId":"p","modelId":"x"}})");
  ASSERT_TRUE(nested.model);
  EXPECT_EQ(nested.model->providerID, "p");
  EXPECT_EQ(nested.model->modelID, "x");

  // In array form the fields go by position: id, role, then the model as its own array of provider
  // and model. Fields missing from the end, such as the tokens, are simply absent.
  const auto array = info(R"(["m","assistant",["p","x"]])");
  ASSERT_TRUE(array.model);
  EXPECT_EQ(array.model->modelID, "x");
}

// Counts may arrive as fractions, negatives or null and must still fit 32 bits: 12.5 becomes 13,
// 2.4 becomes 2, -3 becomes 0 and 1e12 is capped at 4294967295. The last row gives input, output
// and cache by position.
TEST(SdkEventParse, ReadsTokenCountsAsRoundedWholeNumbers) {
  struct Case {
    std::string tokens;
    std::uint32_t input, output;
    // Nothing means no cache object at all. An empty cache object is different: it is present and
    // reads as 0.
    std::optional<std::uint32_t> cache_read;
  };
  const Case cases[] = {
      {R"({"input":12.5,"output":2.4})", 13, 2, std::nullopt},
      {R"({"input":-3,"output":null})", 0, 0, std::nullopt},
      {R"({"input":1e12})", 4294967295u, 0, std::nullopt},
      {R"({"cache":{}})", 0, 0, 0},
      {R"({"input":10.6,"cache":{"read":0.5}})", 11, 0, 1},
      {R"([7,8,[9]])", 7, 8, 9},
  };
  for (const auto& c : cases) {
    const auto event =
        sdk_parse(sdk_event_with("message.updated", R"({"info":{"id":"m","role":"assistant","tokens":)" + c.tokens + "}}"));
    ASSERT_TRUE(event) << c.tokens;
    const auto& tokens = *std::get<MessageUpdatedEvent>(*event).info.tokens;
    EXPECT_EQ(tokens.input.value, c.input) << c.tokens;
    EXPECT_EQ(tokens.output.value, c.output) << c.tokens;
    EXPECT_EQ(tokens.cache ? std::optional(tokens.cache->read.value) : std::nullopt, c.cache_read) << c.tokens;
  }
}

// Tests the conversion on its own. Null counts as 0, 2.5 rounds up to 3, negative numbers end at
// 0, and 4294967295.4 as well as 1e300 end at the largest 32-bit value. Strings, booleans and
// arrays give no value, even "5" and [1].
TEST(DeserializeF64AsU32, RoundsHalvesAwayFromZeroAndCaps) {
  const std::pair<const char*, std::optional<std::uint32_t>> cases[] = {
      {"null", 0},         {"0", 0},   {"-0.0", 0},          {"2.5", 3},
      {"0.5", 1},          {"2.4", 2}, {"-3", 0},            {"-0.4", 0},
      {"4294967295", 4294967295u}, {"4294967295.4", 4294967295u}, {"1e300", 4294967295u}, {"18446744073709551615", 4294967295u},
      {"\"5\"", std::nullopt}, {"true", std::nullopt}, {"[1]", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(deserialize_f64_as_u32(sdk_node(text)), expected) << text;
}

TEST(SdkEventParse, ReadsPartsWithTheirCatchAllAndArrayForms) {
  const auto part = [](std::string_view text) {
    const auto event = sdk_parse(sdk_event_with("message.part.updated", "{\"part\":" + std::string(text) + "}"));
    EXPECT_TRUE(event) << text;
    return event ? std::get<MessagePartUpdatedEvent>(*event).part : Part(part::Other{});
  };
  // An unfamiliar part type becomes `other` without its remaining fields being judged, so a
  // numeric messageID passes here although the known types need their own fields to be right.
  EXPECT_EQ(part(R"({"type":"step-start","anything":[1,{"x":null}]})").kind(), part::Tag::other);
  EXPECT_EQ(part(R"({"type":"other","messageID":5})").kind(), part::Tag::other);

  const auto reasoning = part(R"({"type":"reasoning","messageID":"m","text":"hmm"})");
  // Part is read as a variant with text at index 0 and reasoning at index 1. The kind is asserted
  // first because std::get throws on the wrong alternative.
  ASSERT_EQ(reasoning.kind(), part::Tag::reasoning);
  EXPECT_EQ(std::get<1>(reasoning).text, "hmm");

  const auto text = part(R"(["text","m","hello"])");
  ASSERT_EQ(text.kind(), part::Tag::text);
  EXPECT_EQ(std::get<0>(text).messageID, "m");

  // The positions are type, messageID, callID, tool name and state. The array and object forms can
  // be mixed: here the state inside the array is an object.
  const auto tool = part(R"(["tool","m","c1","bash",{"status":"running","title":"t"}])");
  ASSERT_EQ(tool.kind(), part::Tag::tool);
  const auto& tool_part = std::get<ToolPart>(tool);
  EXPECT_EQ(tool_part.callID, "c1");
  EXPECT_EQ(tool_part.tool, "bash");
  EXPECT_EQ(std::get<tool_state::Running>(tool_part.state).title, "t");

  // A missing tool name reads as an empty string, while an explicit null refuses the event, as the
  // first table shows. The ToolPart is held by value because the Part returned by the lambda is a
  // temporary.
  const auto unnamed = std::get<ToolPart>(part(R"({"type":"tool","messageID":"m","callID":"c","state":{"status":"completed"}})"));
  EXPECT_EQ(unnamed.tool, "");
  const auto& completed = std::get<tool_state::Completed>(unnamed.state);
  EXPECT_FALSE(completed.input || completed.output || completed.title || completed.metadata);

  const auto state = [&](std::string_view s) {
    return std::get<ToolPart>(part(R"({"type":"tool","messageID":"m","callID":"c","state":)" + std::string(s) + "}")).state;
  };
  // An unfamiliar status is kept as the state's fifth alternative, index 4. For a pending tool, a
  // null input counts as absent but any other JSON value, such as 5, is kept as it is.
  EXPECT_EQ(state(R"({"status":"queued","input":5})").index(), 4u);
  EXPECT_FALSE(std::get<tool_state::Pending>(state(R"({"status":"pending","input":null})")).input);
  EXPECT_EQ(std::get<tool_state::Pending>(state(R"({"status":"pending","input":5})")).input->get(), 5);
  EXPECT_EQ(std::get<tool_state::Error>(state(R"(["error",null,"boom"])")).error, "boom");
}

// Checks the defaults: left out, the patterns are empty, the metadata is a JSON null and the tool
// is absent. An explicit null tool equals a missing one.
TEST(SdkEventParse, ReadsPermissionsStatusesTodosAndErrors) {
  const auto asked = sdk_parse(sdk_event_with("permission.asked", R"({"id":"p","permission":"edit"})"));
  ASSERT_TRUE(asked);
  const auto& permission = std::get<PermissionAskedEvent>(*asked);
  EXPECT_TRUE(permission.patterns.empty());
  EXPECT_TRUE(permission.metadata.get().is_null());
  EXPECT_FALSE(permission.tool);
  const auto null_tool = sdk_parse(sdk_event_with("permission.asked", R"({"id":"p","permission":"edit","tool":null})"));
  ASSERT_TRUE(null_tool);
  EXPECT_FALSE(std::get<PermissionAskedEvent>(*null_tool).tool);

  // "next" stands before "type" on purpose: the status tag need not come first for the other
  // fields to be read.
  const auto retry = sdk_parse(
      sdk_event_with("session.status", R"({"status":{"next":1000,"type":"retry","attempt":2,"message":"slow"}})"));
  ASSERT_TRUE(retry);
  const auto& r = std::get<session_status::Retry>(std::get<SessionStatusEvent>(*retry).status);
  EXPECT_EQ(r.attempt, 2u);
  EXPECT_EQ(r.next, 1000u);
  EXPECT_EQ(r.message, "slow");
  const auto other = sdk_parse(sdk_event_with("session.status", R"({"status":{"type":"paused"}})"));
  ASSERT_TRUE(other);
  EXPECT_TRUE(std::holds_alternative<session_status::Other>(std::get<SessionStatusEvent>(*other).status));

  for (const char* properties : {"{}", R"({"error":null})"}) {
    const auto error = sdk_parse(sdk_event_with("session.error", properties));
    ASSERT_TRUE(error) << properties;
    EXPECT_FALSE(std::get<SessionErrorEvent>(*error).error) << properties;
  }
  // The error is stored as raw JSON whatever its shape, so a bare string prints with its quotes.
  const auto text_error = sdk_parse(sdk_event_with("session.error", R"({"error":"boom"})"));
  ASSERT_TRUE(text_error);
  EXPECT_EQ(utils::json::to_json(std::get<SessionErrorEvent>(*text_error).error->value), R"("boom")");
}

// A fallback applies only when the preferred key is missing, not when it has the wrong type. A
// "name" of 5 gives "unknown" although "type" is "B", and a data.message of 7 gives no message
// although "m2" stands beside it. With data as [1] there is no data.message, so "m2" is used.
TEST(SdkError, TakesItsNameAndMessageByTheirFallbacks) {
  struct Case {
    const char* error;
    const char* name;
    std::optional<std::string> message;
  };
  const Case cases[] = {
      {R"({"name":"A","type":"B","data":{"message":"m1"},"message":"m2"})", "A", "m1"},
      {R"({"name":5,"type":"B"})", "unknown", std::nullopt},
      {R"({"type":"B","message":"m2"})", "B", "m2"},
      {R"({"data":{"message":7},"message":"m2"})", "unknown", std::nullopt},
      {R"({"data":[1],"message":"m2"})", "unknown", "m2"},
      {R"("bare")", "unknown", std::nullopt},
  };
  for (const auto& c : cases) {
    const SdkError error{sdk_node(c.error)};
    EXPECT_EQ(error.name(), c.name) << c.error;
    EXPECT_EQ(error.message(), c.message) << c.error;
  }
}

}  // namespace
}  // namespace zq::executors::agents::opencode
