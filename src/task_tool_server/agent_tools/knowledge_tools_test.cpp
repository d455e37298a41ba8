/*
 * Runs the knowledge tools by name against a fake local API and checks both sides of each call:
 * the text the agent gets and the request the API received. A reply has to be set for a target
 * before the tool that reaches it is called, and it stays in force for later calls to that target.
 * Bodies are compared as text, so key order, explicit nulls and number format are part of what is
 * tested.
 */
#include <gtest/gtest.h>

#include "task_tool_server/agent_server.h"
#include "task_tool_server/tools/fake_local_api.h"

namespace zq::task_tool_server {
namespace {

using namespace testing;

TEST(KnowledgeTools, UnifiedMemoryWriteAndSearch) {
  FakeLocalApi api;
  const AgentServer server(api.base_url(), "as-1", "ex-1");
  api.reply("POST /api/memory/unified/entries", test::api_success(R"({"id":"u1","project_id":null})"));
  // Only the required text is given, so the body below shows the default of each other member.
  EXPECT_EQ(compact_text(call_tool(server, "zelqo_unified_memory_write", {{"text", "We ship on Tuesdays"}})),
            R"({"id":"u1","project_id":null})");
  EXPECT_EQ(api.body_of("POST /api/memory/unified/entries"),
            R"({"text":"We ship on Tuesdays","title":"","scope":"global","category":"fact","memory_type":"F",)"
            R"("importance":0.7,"source":"ai_extracted","metadata":"{}"})");
  // Now each member is given and no default may show. The importance 1 must come out as 1.0, and
  // metadata must stay a string with its quotes escaped instead of becoming a nested object.
  call_tool(server, "zelqo_unified_memory_write",
            {{"text", "t"}, {"title", "T"}, {"scope", "project"}, {"category", "decision"}, {"memory_type", "R"},
             {"importance", 1}, {"source", "user"}, {"metadata", R"({"k":1})"}});
  EXPECT_EQ(api.body_of("POST /api/memory/unified/entries"),
            R"({"text":"t","title":"T","scope":"project","category":"decision","memory_type":"R",)"
            R"("importance":1.0,"source":"user","metadata":"{\"k\":1}"})");

  const std::string target = "POST /api/memory/unified/entries/search";
  // The four hits cover the cases of the filter: an exact match, one that differs in case, one
  // without a category, and a second exact match.
  api.reply(target, test::api_success(R"([{"id":"a","category":"decision","score":0.5},)"
                                      R"({"id":"b","category":"Decision"},{"id":"c"},{"id":"d","category":"decision"}])"));
  // Without a category nothing is filtered, so all four hits come back.
  EXPECT_EQ(Json::parse(call_tool(server, "zelqo_unified_memory_search", {{"query", "ship"}}).text).size(), 4u);
  EXPECT_EQ(api.body_of(target), R"({"query":"ship","scope":null,"category":null,"limit":5})");
  // Only a and d match "decision" exactly. The limit of 2 is checked in the request body alone,
  // since the fake returns the same four hits whatever the limit.
  EXPECT_EQ(compact_text(call_tool(server, "zelqo_unified_memory_search",
                                   {{"query", "ship"}, {"scope", "global"}, {"category", "decision"}, {"limit", 2}})),
            R"([{"id":"a","category":"decision","score":0.5},{"id":"d","category":"decision"}])");
  EXPECT_EQ(api.body_of(target), R"({"query":"ship","scope":"global","category":"decision","limit":2})");
}

TEST(KnowledgeTools, ChunksSummariesAndReindex) {
  FakeLocalApi api;
  const AgentServer server(api.base_url(), "as-1", std::nullopt);
  api.reply("GET /api/memory/chunks/for-summary", test::api_success(R"({"data":[],"remaining_count":0})"));
  // The three cases are a missing limit, which becomes 20, and a large and a negative one, which
  // pass unchanged.
  for (const auto& [arguments, target] : {std::pair<Json, std::string>{Json::object(), "limit=20"},
                                          std::pair<Json, std::string>{{{"limit", 500}}, "limit=500"},
                                          std::pair<Json, std::string>{{{"limit", -3}}, "limit=-3"}}) {
    EXPECT_EQ(compact_text(call_tool(server, "zelqo_memory_get_chunks_for_summary", arguments)),
              R"({"data":[],"remaining_count":0})");
    // The reply was set without a query string, while the recorded call includes it, so the limit
    // is checked here.
    EXPECT_EQ(api.calls().back(), "GET /api/memory/chunks/for-summary?" + target);
  }

  api.reply("POST /api/memory/chunks/summaries", test::api_success(R"({"updated":2,"model":"unknown"})"));
  // A summary may arrive as a pair of id and text or as an object with its keys in either order.
  // Both must be sent as objects with chunk_id first, and c2 must stay ahead of c1.
  call_tool(server, "zelqo_memory_write_summaries",
            {{"summaries", Json::array({Json::array({"c2", "Parses input."}), {{"summary", "Writes output."}, {"chunk_id", "c1"}}})}});
  EXPECT_EQ(api.body_of("POST /api/memory/chunks/summaries"),
            R"({"summaries":[{"chunk_id":"c2","summary":"Parses input."},{"chunk_id":"c1","summary":"Writes output."}],)"
            R"("model":null})");
  // An empty list is still posted and not treated as nothing to do.
  call_tool(server, "zelqo_memory_write_summaries", {{"summaries", Json::array()}, {"model", "m"}});
  EXPECT_EQ(api.body_of("POST /api/memory/chunks/summaries"), R"({"summaries":[],"model":"m"})");

  api.reply("POST /api/memory/kg/reindex-files",
            test::api_success(R"({"updated_files":[],"skipped_files":["a.rs"],"errors":[]})"));
  // The files must keep the agent's order, b.rs before a.rs, while the body's keys follow the
  // struct and not the order of the arguments.
  call_tool(server, "zelqo_kg_reindex", {{"files", {"b.rs", "a.rs"}}, {"workspace_dir", "/w"}});
  EXPECT_EQ(api.body_of("POST /api/memory/kg/reindex-files"),
            R"({"workspace_dir":"/w","repo_id":null,"files":["b.rs","a.rs"]})");
  // An empty file list is sent as [] and is not refused.
  call_tool(server, "zelqo_kg_reindex", {{"workspace_dir", "/w"}, {"files", Json::array()}, {"repo_id", "r1"}});
  EXPECT_EQ(api.body_of("POST /api/memory/kg/reindex-files"), R"({"workspace_dir":"/w","repo_id":"r1","files":[]})");
}

}  // namespace
}  // namespace zq::task_tool_server
