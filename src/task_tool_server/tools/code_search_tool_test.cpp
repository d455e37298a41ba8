#include <filesystem>

#include "task_tool_server/tools/fake_local_api.h"

namespace zq::task_tool_server::testing {
namespace {

const std::string kSearchCall = "POST /api/memory/kg/pageindex/search";

TEST(CodeSearchTool, SendsTheDirectoryAndQueryAndShowsTheData) {
  FakeLocalApi api;
  TaskServer server(api.base_url());
  api.reply(kSearchCall, test::api_success(R"({"query":"q","thinking":"t","results":[{"z":1,"a":2}]})"));

  struct Case {
    Json arguments;
    std::string body;
  };
  // The tool runs in this same process, so both see the same working directory.
  const std::string cwd = std::filesystem::current_path().string();
  const Case cases[] = {
      {Json{{"query", "auth middleware"}}, Json{{"workspace_dir", cwd}, {"query", "auth middleware"}}.dump()},
      {Json{{"query", ""}, {"workspace_dir", ""}}, R"({"workspace_dir":"","query":""})"},
      {Json{{"query", " q "}, {"workspace_dir", "/w s"}}, R"({"workspace_dir":"/w s","query":" q "})"},
  };
  for (const auto& c : cases) {
    auto result = call_tool(server, "pageindex_search", c.arguments);
    EXPECT_FALSE(result.is_error) << c.arguments;
    // `z` stays ahead of `a`: the answer is indented but its members are not sorted.
    EXPECT_EQ(result.text, "{\n  \"query\": \"q\",\n  \"thinking\": \"t\",\n  \"results\": [\n    {\n"
                           "      \"z\": 1,\n      \"a\": 2\n    }\n  ]\n}");
    EXPECT_EQ(api.requests().back().body, c.body);
  }
  EXPECT_TRUE(std::filesystem::path(cwd).is_absolute());

  // Registering the same call again replaces the earlier reply.
  api.reply(kSearchCall, test::api_success("null"));
  EXPECT_EQ(call_tool(server, "pageindex_search", Json{{"query", "q"}}).text,
            error_text("Zelqo API response missing data field"));
  // The result names the HTTP status; the message sent by the API does not appear.
  api.reply(kSearchCall, test::api_failure("Either index_dir or workspace_dir is required.", 400));
  EXPECT_EQ(call_tool(server, "pageindex_search", Json{{"query", "q"}}).text,
            error_text("Zelqo API returned error status: 400 Bad Request"));
}

}  // namespace
}  // namespace zq::task_tool_server::testing
