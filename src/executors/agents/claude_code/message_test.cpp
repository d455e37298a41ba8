/*
 * Pins down how Claude message JSON is read and written back, down to key order and explicit
 * nulls. Whole messages go through `expect_round_trips`, which compares exact text; the other
 * tests read values directly to check which content alternative was chosen and what a failure
 * reports. Tool result text items are read on their own, as a list.
 */
#include "executors/agents/claude_code/message.h"

#include "executors/agents/claude_code/round_trip_test.h"

#include <gtest/gtest.h>

namespace zq::executors::agents::claude_code {
namespace {

using utils::json::from_json;

// Output has a fixed key order whatever the input order, and absent optional members come back as
// null. Members the records don't hold, such as `usage`, `citations` and `signature`, are dropped.
// A tool result's `content` may be null but not missing, and a repeated key fails the whole read.
TEST(ClaudeMessage, BodiesReadAndWrittenBack) {
  expect_round_trips<ClaudeMessage>({
      {R"({"role":"user","content":"hi"})",
       R"({"id":null,"type":null,"role":"user","model":null,"content":"hi","stop_reason":null})"},
      {R"({"id":"m1","type":"message","role":"assistant","model":"opus","content":[],"stop_reason":"end_turn",)"
       R"("usage":{"input_tokens":3},"stop_sequence":null})",
       R"({"id":"m1","type":"message","role":"assistant","model":"opus","content":[],"stop_reason":"end_turn"})"},
      {R"({"role":"assistant","content":[{"type":"text","text":"a","citations":[]},)"
       R"({"type":"thinking","thinking":"t","signature":"sig"}]})",
       R"({"id":null,"type":null,"role":"assistant","model":null,"content":[{"type":"text","text":"a"},)"
       R"({"type":"thinking","thinking":"t"}],"stop_reason":null})"},
      {R"({"role":"assistant","content":[{"id":"tu1","name":"Read","input":{"file_path":"a"},"type":"tool_use"}]})",
       R"({"id":null,"type":null,"role":"assistant","model":null,"content":[{"type":"tool_use","id":"tu1",)"
       R"("name":"Read","input":{"file_path":"a"}}],"stop_reason":null})"},
      {R"({"role":"user","content":[{"type":"tool_result","tool_use_id":"tu1",)"
       R"("content":[{"type":"text","text":"x"}]}]})",
       R"({"id":null,"type":null,"role":"user","model":null,"content":[{"type":"tool_result","tool_use_id":"tu1",)"
       R"("content":[{"type":"text","text":"x"}],"is_error":null}],"stop_reason":null})"},
      {R"({"role":"user","content":[{"type":"tool_result","tool_use_id":"tu1","content":null,"is_error":true}]})",
       R"({"id":null,"type":null,"role":"user","model":null,"content":[{"type":"tool_result","tool_use_id":"tu1",)"
       R"("content":null,"is_error":true}],"stop_reason":null})"},
      {R"({"content":"hi"})", nullptr},
      {R"({"role":"user"})", nullptr},
      {R"({"role":"user","role":"user","content":"hi"})", nullptr},
      {R"({"role":"user","content":[{"type":"text","text":"a"},{"type":"image","source":{}}]})", nullptr},
      {R"({"role":"user","content":[{"type":"tool_use","name":"Read","input":{"file_path":"a"}}]})", nullptr},
      {R"({"role":"user","content":[{"type":"tool_result","tool_use_id":"tu1"}]})", nullptr},
      {R"({"role":"user","content":[{"text":"a"}]})", nullptr},
  });
}

// `std::get` throws when the other alternative is held, so these lines also check which one was
// chosen: an empty array must become empty Items, not a failure.
TEST(ClaudeMessage, ContentIsItemsOrOneString) {
  auto text = from_json<ClaudeMessage>(R"({"role":"user","content":"hi"})");
  ASSERT_TRUE(text);
  EXPECT_EQ(std::get<ClaudeMessageContent::Text>(text->content), "hi");
  auto items = from_json<ClaudeMessage>(R"({"role":"user","content":[]})");
  ASSERT_TRUE(items);
  EXPECT_TRUE(std::get<ClaudeMessageContent::Items>(items->content).empty());
  // The last case is an array, but its unknown item type makes the Items reading fail too, so the
  // error names only the content as a whole.
  for (const char* content : {"null", "5", "{}", R"([{"type":"image"}])"}) {
    auto r = from_json<ClaudeMessage>(std::string(R"({"role":"user","content":)") + content + "}");
    ASSERT_FALSE(r) << content;
    EXPECT_EQ(r.error().to_string(), "content: data did not match any variant of untagged enum ClaudeMessageContent");
  }
  // Read on its own, the same item keeps the precise reason that the message above loses.
  auto item = from_json<ClaudeContentItem>(R"({"type":"image"})");
  ASSERT_FALSE(item);
  EXPECT_EQ(item.error().message,
            "unknown variant `image`, expected one of `text`, `thinking`, `tool_use`, `tool_result`");
}

// `type` may be left out here, unlike in message content, where an item without it is refused.
TEST(ClaudeToolResultTextItem, ListOfTextBlocksOnly) {
  auto texts = from_json<std::vector<ClaudeToolResultTextItem>>(R"([{"type":"text","text":"a"},{"text":"b"}])");
  ASSERT_TRUE(texts);
  EXPECT_EQ(*texts, (std::vector<ClaudeToolResultTextItem>{{"a"}, {"b"}}));
  // One bad element refuses the whole list, and a bare string is not taken as a list of one.
  for (const char* refused : {R"([{"text":"a"},{"type":"image"}])", R"("a")", R"([{"text":1}])", "null"})
    EXPECT_FALSE(from_json<std::vector<ClaudeToolResultTextItem>>(refused)) << refused;
}

}  // namespace
}  // namespace zq::executors::agents::claude_code
