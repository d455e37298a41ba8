/*
 * Pins the exact strings a LogMsg is written as and the size estimate the message store bounds its
 * history by. One table takes each alternative through its stored, event and WebSocket forms and
 * back through the reader; later tests cover refused input, line splitting and patches. Patch
 * estimates are compared with the length of nlohmann's own dump, so a change to the measuring code
 * shows up as a byte difference. The last test reads one text-built patch from several threads and
 * through a copy.
 */
#include "utils/async/log_msg.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <limits>
#include <thread>
#include <vector>

namespace zq::utils {

TEST(LogMsg, FormsAndEstimatesOfEachAlternative) {
  struct Case {
    LogMsg msg;
    const char* json;
    const char* event;
    const char* data;
    // Same as the stored form except for the two markers, which become objects holding true.
    const char* ws;
    // Texts count raw bytes plus a constant, not their escaped length: the five-byte Stderr text
    // gives 5 + 14 = 19. Ids and patches add 18, so a 36-character id gives 54.
    std::size_t bytes;
  } cases[] = {
      {LogMsg::stdout_text(""), R"({"Stdout":""})", "stdout", "", R"({"Stdout":""})", 14},
      {LogMsg::stderr_text("a\"b\\\x01"), R"({"Stderr":"a\"b\\\u0001"})", "stderr", "a\"b\\\x01",
       R"({"Stderr":"a\"b\\\u0001"})", 19},
      {LogMsg::json_patch(nlohmann::ordered_json::array()), R"({"JsonPatch":[]})", "json_patch", "[]",
       R"({"JsonPatch":[]})", 20},
      {LogMsg::session_id("3f2a9c1e-0000-4000-8000-00000000000a"),
       R"({"SessionId":"3f2a9c1e-0000-4000-8000-00000000000a"})", "session_id",
       "3f2a9c1e-0000-4000-8000-00000000000a", R"({"SessionId":"3f2a9c1e-0000-4000-8000-00000000000a"})", 54},
      {LogMsg::message_id("m1"), R"({"MessageId":"m1"})", "message_id", "m1", R"({"MessageId":"m1"})", 20},
      {LogMsg::ready(), R"("Ready")", "ready", "", R"({"Ready":true})", 13},
      {LogMsg::finished(), R"("Finished")", "finished", "", R"({"finished":true})", 16},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.msg.to_json(), c.json);
    auto ev = c.msg.to_sse_event();
    EXPECT_EQ(ev.event, c.event);
    EXPECT_EQ(ev.data, c.data);
    EXPECT_EQ(c.msg.to_ws_message_unchecked(), c.ws);
    EXPECT_EQ(c.msg.approx_bytes(), c.bytes) << c.json;
    auto back = LogMsg::from_json(c.json);
    // Must stop here on failure, since the next line dereferences the result; error() is evaluated
    // only when the assertion fails.
    ASSERT_TRUE(back) << c.json << ": " << back.error();
    EXPECT_EQ(back->to_json(), c.json);
  }
}

TEST(LogMsg, ReaderAcceptsOnlyTheKnownShapes) {
  // A marker is also read as an object, but its payload must be null: the WebSocket form with true
  // is among the refused shapes below.
  EXPECT_TRUE(LogMsg::from_json(R"( { "Finished" : null } )")->is<LogMsg::Finished>());
  EXPECT_TRUE(LogMsg::from_json(R"({"Ready":null})")->is<LogMsg::Ready>());
  auto patch = LogMsg::from_json(R"({"JsonPatch":[{"op":"add","path":"/a","value":1}]})");
  ASSERT_TRUE(patch);
  EXPECT_EQ(patch->to_sse_event().data, R"([{"op":"add","path":"/a","value":1}])");
  for (const char* bad : {R"("Stdout")", R"({"Stdout":"a","Stderr":"b"})", R"({"stdout":"a"})", R"({"Stdout":1})",
                          R"({"Ready":true})", R"({"JsonPatch":[{"op":"jump","path":"/a"}]})",
                          R"({"JsonPatch":[{"op":"add","path":"/a"}]})", R"([])", "{"})
    EXPECT_FALSE(LogMsg::from_json(bad)) << bad;
  EXPECT_EQ(LogMsg::from_json(R"({"stdout":"a"})").error(),
            "unknown variant `stdout`, expected one of `Stdout`, `Stderr`, `JsonPatch`, `SessionId`, `MessageId`, "
            "`Ready`, `Finished`");
}

TEST(LogMsg, MultiLineDataBecomesSeveralDataLines) {
  // The CR LF pair is one break; counted as two it would add an empty data line between b and c.
  EXPECT_EQ(LogMsg::stdout_text("a\nb\r\nc").to_sse_event().encode(), "event: stdout\ndata: a\ndata: b\ndata: c\n\n");
  // Empty data still needs its data line, as a browser's EventSource drops an event that has none.
  EXPECT_EQ(LogMsg::ready().to_sse_event().encode(), "event: ready\ndata: \n\n");
}

// The estimate of a patch is measured without writing it; it must still be
// the length of what would be written.
TEST(LogMsg, PatchEstimateIsTheLengthOfItsCompactJson) {
  using oj = nlohmann::ordered_json;
  // These need not be real patch operations, since json_patch measures what it is given. The
  // second dumps to 23 bytes, so its estimate is 41. The text with an embedded NUL passes its
  // length, 11, or it would end after four characters.
  const oj docs[] = {
      oj::array(),
      oj::array({oj::object(), oj::array(), nullptr, true, false}),
      oj::array({{{"op", "replace"}, {"path", "/entries/7"}, {"value", {{"type", "STDERR"}, {"content", "x"}}}}}),
      oj::array({"quote \" backslash \\ \b\f\n\r\t", std::string("nul \0 \x01 \x1f \x7f", 11)}),
      oj::array({"caf\u00e9 \u6f22\u5b57 \U0001F600", {{"k\u00e9y \"q\"", "v"}, {"", ""}}}),
      oj::array({0, -17, 18446744073709551615u, 1.5, -0.0, 1e300, 3.14159, 1e-7}),
      oj::array({9, 10, 99, 100, -1, -10, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(),
                 {{"n", nullptr}, {"t", true}, {"f", false}, {"u", 4294967296u}}}),
  };
  for (const auto& doc : docs) EXPECT_EQ(LogMsg::json_patch(doc).approx_bytes(), doc.dump().size() + 18) << doc.dump();
  // Long texts are measured eight bytes at a time: each kind of byte at each place in such a block.
  const std::string odds[] = {"\"", "\\", "\n", std::string(1, '\0'), "\x1f", " ", "\x7f", "~", "\xc3\xa9"};
  for (const auto& odd : odds)
    for (std::size_t at = 0; at < 24; ++at) {
      // The text around the odd piece stays 23 bytes long, so at 7 the two-byte é covers offsets 7
      // and 8 and straddles a block edge.
      const auto doc = oj::array({std::string(at, 'a') + odd + std::string(23 - at, 'z')});
      EXPECT_EQ(LogMsg::json_patch(doc).approx_bytes(), doc.dump().size() + 18) << doc.dump();
    }
  // In turn: a byte UTF-8 never uses, an encoded surrogate, an overlong slash and a sequence cut
  // short. Each patch falls back to the estimate of an empty array, 2 + 18.
  for (const char* bad : {"\xff", "\xed\xa0\x80", "\xc0\xaf", "ok \xe2\x82"}) {
    EXPECT_EQ(LogMsg::json_patch(oj::array({bad})).approx_bytes(), 20u);
    EXPECT_EQ(LogMsg::json_patch(oj::array({{{bad, 1}}})).approx_bytes(), 20u) << "in a key";
    EXPECT_EQ(LogMsg::json_patch(oj::array({std::string(20, 'a') + bad + std::string(20, 'b')})).approx_bytes(), 20u)
        << "in a long text";
  }
}

TEST(LogMsg, PatchThatCannotBeWrittenDegradesInEveryForm) {
  // One bad value costs the whole patch, though its op and path are valid.
  auto bad = LogMsg::json_patch(nlohmann::ordered_json::array({{{"op", "add"}, {"path", "/a"}, {"value", "\xff"}}}));
  EXPECT_EQ(bad.approx_bytes(), 20u);
  EXPECT_EQ(bad.to_sse_event().data, "[]");
  EXPECT_EQ(bad.to_ws_message_unchecked(), R"({"error":"serialization_failed"})");
}

// A patch given as its text is sent and stored as that text, and read as a
// document only when asked, once, by however many readers at a time.
TEST(LogMsg, PatchGivenAsTextIsReadOnDemand) {
  // The é sits in an ordinary literal because a raw one would keep its escapes as text. The
  // spacing and escapes match what dump writes, which the later dump comparison relies on.
  const std::string ops =
      R"([{"op":"add","path":"/entries/0","value":{"type":"STDOUT","content":"caf)" "\xc3\xa9" R"( \"q\"\n"}}])";
  const LogMsg msg{LogMsg::JsonPatch{PatchOperations::from_frame(std::string(PatchOperations::kFrameStart) + ops + "}")}};
  const auto& patch = *msg.as<LogMsg::JsonPatch>();
  EXPECT_EQ(patch.operations.text(), ops);
  EXPECT_EQ(msg.to_json(), R"({"JsonPatch":)" + ops + "}");
  EXPECT_EQ(msg.to_ws_message_unchecked(), R"({"JsonPatch":)" + ops + "}");
  EXPECT_EQ(msg.to_sse_event().data, ops);
  EXPECT_EQ(msg.approx_bytes(), ops.size() + 18);
  // Sized before the threads start, so each writes its own element and none moves.
  std::vector<const nlohmann::ordered_json*> seen(8);
  {
    // Leaving this scope joins the threads, so the pointers are read after the writes are done.
    std::vector<std::jthread> readers;
    for (auto& s : seen) readers.emplace_back([&] { s = patch.operations.get(); });
  }
  // Equal pointers show that the racing readers got one document, not a parse each.
  for (const auto* s : seen) EXPECT_EQ(s, seen.front());
  EXPECT_EQ(*seen.front(), nlohmann::ordered_json::parse(ops));
  EXPECT_EQ(seen.front()->dump(), ops);
  const LogMsg copy = msg;
  EXPECT_EQ(copy.as<LogMsg::JsonPatch>()->operations.get(), seen.front()) << "copies share the document";

  // A patch with no operations object tests false, yet is written and measured as an empty array.
  const LogMsg none{LogMsg::JsonPatch{}};
  EXPECT_FALSE(none.as<LogMsg::JsonPatch>()->operations);
  EXPECT_EQ(none.to_json(), R"({"JsonPatch":[]})");
  EXPECT_EQ(none.to_ws_message_unchecked(), R"({"JsonPatch":[]})");
  EXPECT_EQ(none.approx_bytes(), 20u);
}

}  // namespace zq::utils
