/*
 * Runs the research plan tools through the agent server against a fake local API and compares the
 * exact requests and result texts. Each reply is registered before the call that fetches it, and
 * what the fake recorded is read afterwards.
 */
#include <gtest/gtest.h>

#include "task_tool_server/agent_server.h"
#include "task_tool_server/tools/fake_local_api.h"

namespace zq::task_tool_server {
namespace {

using namespace testing;

TEST(ResearchPlanTools, SaveReadAndStaleness) {
  FakeLocalApi api;
  const AgentServer server(api.base_url(), "as-1", std::nullopt);
  api.reply("POST /api/memory/research-plans", test::api_success(R"({"id":"rp1"})"));
  call_tool(server, "zelqo_research_plan_save", {{"workspace_dir", "/w"}, {"title", "Auth"}, {"file_path", "plan.md"}});
  // The one title fills both title and summary, and a missing file list goes out as an empty
  // array, not as null.
  EXPECT_EQ(api.body_of("POST /api/memory/research-plans"),
            R"({"workspace_dir":"/w","title":"Auth","summary":"Auth","file_path":"plan.md","related_files":[]})");
  call_tool(server, "zelqo_research_plan_save",
            {{"workspace_dir", "/w"}, {"title", "Auth"}, {"file_path", "plan.md"}, {"related_files", {"b.rs", "a.rs"}}});
  // The files keep the order given: b.rs stays ahead of a.rs.
  EXPECT_EQ(api.body_of("POST /api/memory/research-plans"),
            R"({"workspace_dir":"/w","title":"Auth","summary":"Auth","file_path":"plan.md",)"
            R"("related_files":["b.rs","a.rs"]})");

  // The slash in the id becomes %2F, so "rp/1" stays one path segment.
  api.reply("GET /api/memory/research-plans/rp%2F1/content", test::api_success(R"({"content":"# Plan\nline"})"));
  EXPECT_EQ(call_tool(server, "zelqo_research_plan_read", {{"id", "rp/1"}}).text,
            "{\n  \"content\": \"# Plan\\nline\"\n}");
  api.reply("GET /api/memory/research-plans/rp1/staleness", test::api_success(R"({"status":"fresh"})"));
  call_tool(server, "zelqo_research_plan_check_freshness", {{"id", "rp1"}, {"workspace_dir", "/w s"}});
  // This query is form-encoded, so the space in "/w s" becomes a plus sign.
  EXPECT_EQ(api.calls().back(), "GET /api/memory/research-plans/rp1/staleness?workspace_dir=%2Fw+s");
  EXPECT_EQ(api.requests().back().body, "");
  api.reply("GET /api/memory/research-plans/none/content", FakeResponse{400, R"({"success":false})"});
  EXPECT_EQ(call_tool(server, "zelqo_research_plan_read", {{"id", "none"}}).text,
            error_text("Zelqo API returned error status: 400 Bad Request"));
}

}  // namespace
}  // namespace zq::task_tool_server
