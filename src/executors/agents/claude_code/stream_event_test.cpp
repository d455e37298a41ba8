/*
 * Checks how streamed Claude events and their token counts are read from JSON and written back. A
 * table row pairs an input with the text it must be written as, or with nullptr where the reading
 * must fail. The expected text is in the records' own form: members in a fixed order, absent
 * optional ones as null, unread keys dropped. A new or moved member in those records therefore
 * means changing the expected strings here too.
 */
#include "executors/agents/claude_code/stream_event.h"

#include "executors/agents/claude_code/round_trip_test.h"

#include <gtest/gtest.h>

namespace zq::executors::agents::claude_code {
namespace {

TEST(ClaudeStreamEvent, EventsReadAndWrittenBack) {
  // An event or delta of an unrecognised type still reads, but is written as a bare Unknown with
  // its payload gone, as ping and input_json_delta show. A recognised type is strict: a text_delta
  // without its text, or a missing, negative or fractional index, fails the whole event. A
  // repeated key fails it even when both values are equal, and even for ping, which would
  // otherwise become Unknown.
  expect_round_trips<ClaudeStreamEvent>({
      {R"({"type":"message_start","message":{"id":"m","role":"assistant","content":[]}})",
       R"({"type":"message_start","message":{"id":"m","type":null,"role":"assistant","model":null,"content":[],)"
       R"("stop_reason":null}})"},
      {R"({"index":0,"content_block":{"type":"text","text":""},"type":"content_block_start"})",
       R"({"type":"content_block_start","index":0,"content_block":{"type":"text","text":""}})"},
      {R"({"type":"content_block_start","index":1,"content_block":{"type":"server_tool_use"}})", nullptr},
      {R"({"type":"content_block_delta","index":2,"delta":{"type":"text_delta","text":"He"}})",
       R"({"type":"content_block_delta","index":2,"delta":{"type":"text_delta","text":"He"}})"},
      {R"({"type":"content_block_delta","index":2,"delta":{"type":"thinking_delta","thinking":"t"}})",
       R"({"type":"content_block_delta","index":2,"delta":{"type":"thinking_delta","thinking":"t"}})"},
      {R"({"type":"content_block_delta","index":2,"delta":{"type":"signature_delta","signature":"s"}})",
       R"({"type":"content_block_delta","index":2,"delta":{"type":"signature_delta","signature":"s"}})"},
      {R"({"type":"content_block_delta","index":3,"delta":{"type":"input_json_delta","partial_json":"{"}})",
       R"({"type":"content_block_delta","index":3,"delta":{"type":"Unknown"}})"},
      {R"({"type":"content_block_delta","index":3,"delta":{"type":"text_delta"}})", nullptr},
      {R"({"type":"content_block_delta","index":3,"delta":{"text":"x"}})", nullptr},
      {R"({"type":"content_block_stop","index":0})", R"({"type":"content_block_stop","index":0})"},
      {R"({"type":"content_block_stop"})", nullptr},
      {R"({"type":"content_block_stop","index":-1})", nullptr},
      {R"({"type":"content_block_stop","index":1.5})", nullptr},
      {R"({"type":"content_block_stop","index":0,"index":1})", nullptr},
      {R"({"type":"message_delta"})", R"({"type":"message_delta","delta":null,"usage":null})"},
      {R"({"type":"message_delta","delta":{"stop_reason":"tool_use"},"usage":{"output_tokens":9,"x":1}})",
       R"({"type":"message_delta","delta":{"stop_reason":"tool_use","stop_sequence":null},"usage":{)"
       R"("input_tokens":null,"output_tokens":9,"cache_creation_input_tokens":null,"cache_read_input_tokens":null,)"
       R"("service_tier":null}})"},
      {R"({"type":"message_delta","usage":{"input_tokens":"3"}})", nullptr},
      {R"({"type":"message_stop","amazon-bedrock-invocationMetrics":{}})", R"({"type":"message_stop"})"},
      {R"({"type":"ping","data":[1]})", R"({"type":"Unknown"})"},
      {R"({"type":"Unknown"})", R"({"type":"Unknown"})"},
      {R"({"index":0})", nullptr},
      {R"({"type":"ping","type":"ping"})", nullptr},
  });
}

TEST(ClaudeUsage, CountsWithinTheirWidth) {
  // The counts are unsigned 64-bit: 18446744073709551615 is 2^64 - 1 and survives unchanged, while
  // one more is refused, not wrapped or rounded. An absent count comes back as null, which stays
  // distinct from a reported 0.
  expect_round_trips<ClaudeUsage>({
      {R"({"output_tokens":5})",
       R"({"input_tokens":null,"output_tokens":5,"cache_creation_input_tokens":null,"cache_read_input_tokens":null,)"
       R"("service_tier":null})"},
      {R"({"input_tokens":18446744073709551615,"output_tokens":0,"cache_creation_input_tokens":1,)"
       R"("cache_read_input_tokens":2,"service_tier":"standard","server_tool_use":{"web_search_requests":0}})",
       R"({"input_tokens":18446744073709551615,"output_tokens":0,"cache_creation_input_tokens":1,)"
       R"("cache_read_input_tokens":2,"service_tier":"standard"})"},
      {R"({"input_tokens":"3"})", nullptr},
      {R"({"input_tokens":-1})", nullptr},
      {R"({"input_tokens":1.5})", nullptr},
      {R"({"input_tokens":18446744073709551616})", nullptr},
      {R"({"service_tier":3})", nullptr},
      {R"({"output_tokens":1,"output_tokens":1})", nullptr},
  });
  // Keys this record does not hold, such as inputTokens and costUSD, are read past and do not come
  // back.
  EXPECT_EQ(round_trip<ClaudeModelUsage>(R"({"inputTokens":1,"contextWindow":200000})"),
            R"({"contextWindow":200000})");
  EXPECT_EQ(round_trip<ClaudeModelUsage>(R"({"costUSD":0.5})"), R"({"contextWindow":null})");
  // 4294967296 is 2^32, one more than 32 unsigned bits can hold, so the reading fails.
  EXPECT_EQ(round_trip<ClaudeModelUsage>(R"({"contextWindow":4294967296})"), std::nullopt);
}

}  // namespace
}  // namespace zq::executors::agents::claude_code
