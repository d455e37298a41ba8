/*
 * Exercises the four memory tools against a fake local API, checking the request each one sends
 * and the text the agent is shown. The assistant id holds a space and a memory id a slash, so the
 * paths also prove the encoding. Setting a new reply for a target replaces the earlier one, which
 * lets one test go from a good record to odd or empty ones.
 */
#include <gtest/gtest.h>

#include "task_tool_server/agent_server.h"
#include "task_tool_server/tools/fake_local_api.h"

namespace zq::task_tool_server {
namespace {

using namespace testing;

// The encoded form of the assistant id "as 1" that each test gives its server.
constexpr const char* kMemoryToolsPath = "/api/ai-agent/assistants/as%201/memories";

TEST(MemoryTools, WriteSendsNullsAndShowsTheReducedMemory) {
  FakeLocalApi api;
  const AgentServer server(api.base_url(), "as 1", "ex-1");
  const std::string target = std::string("POST ") + kMemoryToolsPath;
  // The record has no memory_type, so the fallback "W" must appear below. Its assistant_id,
  // source, evidence_refs and created_at must not be shown.
  api.reply(target, test::api_success(R"({"id":"m1","assistant_id":"as 1","key":"k","value":"v","confidence":1,)"
                                      R"("source":"ai_agent","entities":"[\"@x\"]","evidence_refs":"[]",)"
                                      R"("created_at":"2026-01-01T00:00:00Z"})"));
  auto result = call_tool(server, "zelqo_memory_write", {{"key", "k"}, {"value", "v"}, {"entities", R"(["@x"])"}});
  EXPECT_EQ(api.body_of(target), R"({"memory_type":null,"key":"k","value":"v","confidence":null,)"
                                 R"("source":"ai_agent","entities":"[\"@x\"]","evidence_refs":null})");
  EXPECT_FALSE(result.is_error);
  // Compared with its whitespace, since the two-space indent and the null members are part of what
  // the agent sees.
  EXPECT_EQ(result.text,
            "{\n  \"success\": true,\n  \"count\": null,\n  \"memories\": null,\n  \"memory\": {\n    \"id\": \"m1\",\n"
            "    \"memory_type\": \"W\",\n    \"key\": \"k\",\n    \"value\": \"v\",\n    \"confidence\": 1.0,\n"
            "    \"entities\": \"[\\\"@x\\\"]\"\n  }\n}");

  // The reverse of the first call: the type, confidence and evidence are now given, and entities
  // is the one sent as null.
  call_tool(server, "zelqo_memory_write",
            {{"memory_type", "O"}, {"key", "k"}, {"value", "v"}, {"confidence", 1}, {"evidence_refs", "[]"}});
  EXPECT_EQ(api.body_of(target), R"({"memory_type":"O","key":"k","value":"v","confidence":1.0,)"
                                 R"("source":"ai_agent","entities":null,"evidence_refs":"[]"})");

  // A record that is no object shows every fallback.
  api.reply(target, test::api_success("42"));
  EXPECT_EQ(compact_text(call_tool(server, "zelqo_memory_write", {{"key", "k"}, {"value", "v"}})),
            R"({"success":true,"count":null,"memories":null,"memory":{"id":"","memory_type":"W","key":"",)"
            R"("value":"","confidence":1.0,"entities":"[]"}})");
}

TEST(MemoryTools, SearchSendsOnlyTheQueryAndCutsTheList) {
  FakeLocalApi api;
  const AgentServer server(api.base_url(), "as 1", std::nullopt);
  // Builds thirty records, m0 to m29, more than the default limit of 20. They lack key, value and
  // entities, so the fallbacks show up in a search too.
  std::string thirty = "[";
  for (int i = 0; i < 30; ++i)
    thirty += (i ? "," : "") + std::string(R"({"id":"m)") + std::to_string(i) + R"(","memory_type":"B","confidence":0.5})";
  thirty += "]";
  api.reply(std::string("GET ") + kMemoryToolsPath, test::api_success(thirty));
  struct Case {
    Json limit;
    std::size_t kept;
  };
  // A null limit stands for an argument left out. The rows cover the default, a cut, zero, a
  // negative limit that acts as zero, and one above the thirty records there are.
  const Case cases[] = {{nullptr, 20}, {3, 3}, {0, 0}, {-1, 0}, {100, 30}};
  for (const auto& c : cases) {
    Json arguments{{"query", "a b&c"}};
    if (!c.limit.is_null()) arguments["limit"] = c.limit;
    const Json shown = Json::parse(call_tool(server, "zelqo_memory_search", arguments).text);
    // The limit must not appear in the query. Form encoding turns the space into + and the & into
    // %26, so the & cannot start a second parameter.
    EXPECT_EQ(api.calls().back(), std::string("GET ") + kMemoryToolsPath + "?q=a+b%26c");
    EXPECT_EQ(shown["count"], c.kept) << c.limit;
    // Stops the test on a wrong size, because the check below reads index 2.
    ASSERT_EQ(shown["memories"].size(), c.kept) << c.limit;
    EXPECT_TRUE(shown["memory"].is_null());
    // Index 2 exists only when at least three memories are kept, as with the limit of 3.
    if (c.kept > 2) {
      EXPECT_EQ(shown["memories"][2].dump(), R"({"id":"m2","memory_type":"B","key":"","value":"","confidence":0.5,)"
                                             R"("entities":"[]"})");
    }
  }
  EXPECT_EQ(api.requests().back().body, "");

  // Data that is valid JSON but no list must give a parse error, not an empty result.
  api.reply(std::string("GET ") + kMemoryToolsPath, test::api_success(R"({"not":"a list"})"));
  EXPECT_EQ(call_tool(server, "zelqo_memory_search", {{"query", "x"}}).text,
            error_text("Failed to parse Zelqo API response", "error decoding response body"));
}

TEST(MemoryTools, UpdateAndDelete) {
  FakeLocalApi api;
  const AgentServer server(api.base_url(), "as 1", std::nullopt);
  // The slash of "m/1" becomes %2F, so the id stays one path segment.
  const std::string memory = std::string(kMemoryToolsPath) + "/m%2F1";
  api.reply("PUT " + memory, test::api_success(R"({"id":"m/1","memory_type":"S","key":"k","value":"v",)"
                                               R"("confidence":0.3,"entities":"[]"})"));
  // With only the confidence given, each other member must go out as null, which keeps the stored
  // value.
  auto result = call_tool(server, "zelqo_memory_update", {{"memory_id", "m/1"}, {"confidence", 0.3}});
  EXPECT_EQ(api.body_of("PUT " + memory),
            R"({"key":null,"value":null,"confidence":0.3,"entities":null,"evidence_refs":null})");
  EXPECT_EQ(Json::parse(result.text)["memory"]["confidence"], 0.3);
  // A success reply whose data is null counts as one without data, so the tool reports an error.
  api.reply("PUT " + memory, test::api_success("null"));
  EXPECT_EQ(call_tool(server, "zelqo_memory_update", {{"memory_id", "m/1"}, {"key", "k2"}}).text,
            error_text("Zelqo API response missing data field"));

  api.reply("DELETE " + memory, test::api_success("1"));
  EXPECT_EQ(call_tool(server, "zelqo_memory_delete", {{"memory_id", "m/1"}}).text,
            "{\n  \"success\": true,\n  \"deleted\": 1\n}");
  // Deleting nothing is still a success; only the count tells the agent that no memory was
  // removed.
  api.reply("DELETE " + memory, test::api_success("0"));
  EXPECT_EQ(compact_text(call_tool(server, "zelqo_memory_delete", {{"memory_id", "m/1"}})),
            R"({"success":true,"deleted":0})");
  // A negative count does not fit the unsigned type the tool asks for.
  api.reply("DELETE " + memory, test::api_success("-1"));
  EXPECT_EQ(call_tool(server, "zelqo_memory_delete", {{"memory_id", "m/1"}}).text,
            error_text("Failed to parse Zelqo API response", "error decoding response body"));
}

}  // namespace
}  // namespace zq::task_tool_server
