/*
 * Drives the board tools by name against a fake local API, comparing the requests it records with
 * the answers the agent would read. Replies are registered by method and path, and stay in force
 * until a later one replaces them. Bodies are compared as text, so key order and explicit nulls
 * count. Odd entries, failed reads and ids with reserved characters are mixed in with ordinary
 * data, since much of the code under test decides what to do with those.
 */
#include <gtest/gtest.h>

#include "task_tool_server/agent_server.h"
#include "task_tool_server/tools/fake_local_api.h"

namespace zq::task_tool_server {
namespace {

using namespace testing;

// Follows the list from empty, through a mix of good and odd projects, to data that is no list at
// all.
TEST(BoardTools, ListProjectsAddsReducedRepositories) {
  FakeLocalApi api;
  const AgentServer server(api.base_url(), "as-1", std::nullopt);
  api.reply("GET /api/projects", test::api_success("[]"));
  EXPECT_EQ(call_tool(server, "zelqo_list_projects", Json::object()).text, "[]");

  // Four kinds of entry: an id that needs encoding, a project that already has a "repositories"
  // member, an id that is not a string, and an entry that is not an object.
  api.reply("GET /api/projects",
            test::api_success(R"([{"id":"p/1","name":"API"},{"id":"p2","repositories":"old","hidden":false},)"
                              R"({"id":5,"name":"odd"},"text"])"));
  // The extra "x" must not reach the agent, and the missing display_name must come back as null.
  api.reply("GET /api/projects/p%2F1/repositories",
            test::api_success(R"([{"id":"r1","name":"api","display_name":"The API","path":"/src/api","x":1},)"
                              R"({"id":"r2","name":"web","path":"/src/web"}])"));
  // This read fails, yet the tool as a whole must still succeed.
  api.reply("GET /api/projects/p2/repositories", FakeResponse{500, "{}"});
  auto result = call_tool(server, "zelqo_list_projects", {{"ignored", true}});
  EXPECT_FALSE(result.is_error);
  // "repositories" is added at the end for the first project but replaced in place for the second,
  // so "hidden" still follows it. The old value gives way to [] even though the read failed. The
  // last two entries are unchanged.
  EXPECT_EQ(compact_text(result),
            R"([{"id":"p/1","name":"API","repositories":[)"
            R"({"id":"r1","name":"api","display_name":"The API","path":"/src/api"},)"
            R"({"id":"r2","name":"web","display_name":null,"path":"/src/web"}]},)"
            R"({"id":"p2","repositories":[],"hidden":false},{"id":5,"name":"odd"},"text"])");
  // The first two calls are the two listings, as the empty one asked for nothing more. The number
  // 5 and the plain text caused no request.
  EXPECT_EQ(api.calls(), (std::vector<std::string>{"GET /api/projects", "GET /api/projects", "GET /api/projects/p%2F1/repositories",
                                                  "GET /api/projects/p2/repositories"}));

  api.reply("GET /api/projects", test::api_success(R"({"items":[]})"));
  EXPECT_EQ(compact_text(call_tool(server, "zelqo_list_projects", Json::object())), R"({"items":[]})");
  // One more than the four above: data that is an object leads to no repository reads.
  EXPECT_EQ(api.calls().size(), 5u);
}

TEST(BoardTools, CreateProjectWithAndWithoutARepository) {
  FakeLocalApi api;
  const AgentServer server(api.base_url(), "as-1", std::nullopt);
  api.reply("POST /api/projects", test::api_success(R"({"id":"p1"})"));
  // A path given as null must act like one that is left out.
  for (const Json& arguments : {Json{{"name", "Notes"}}, Json{{"name", "Notes"}, {"git_repo_path", nullptr}}}) {
    EXPECT_EQ(compact_text(call_tool(server, "zelqo_create_project", arguments)), R"({"id":"p1"})");
    EXPECT_EQ(api.body_of("POST /api/projects"), R"({"name":"Notes","project_type":"general","repositories":[]})");
  }
  call_tool(server, "zelqo_create_project", {{"name", "API"}, {"git_repo_path", "/src/api"}});
  // The project's name serves as the repository's display name, and project_type is absent rather
  // than null.
  EXPECT_EQ(api.body_of("POST /api/projects"),
            R"({"name":"API","repositories":[{"display_name":"API","git_repo_path":"/src/api"}]})");
  // The API is what judges the path; its message reaches the agent inside the tool's error text.
  api.reply("POST /api/projects", test::api_failure("The specified directory is not a git repository"));
  EXPECT_EQ(call_tool(server, "zelqo_create_project", {{"name", "API"}, {"git_repo_path", "/tmp"}}).text,
            error_text("Zelqo API returned error", "The specified directory is not a git repository"));
}

TEST(BoardTools, ListTasksFiltersWhatTheApiReturns) {
  FakeLocalApi api;
  const AgentServer server(api.base_url(), "as-1", std::nullopt);
  // Mixes the cases a filter has to tell apart: different letter case, a null source, an empty
  // source and an entry that is not an object.
  const std::string tasks = R"([{"id":"t1","status":"done","external_source":"github"},)"
                            R"({"id":"t2","status":"todo","external_source":null},)"
                            R"({"id":"t3","status":"done","external_source":""},)"
                            R"({"id":"t4","status":"Done","external_source":"GitHub"},"odd"])";
  // Registered without a query, yet it answers calls that have one; the query is checked
  // separately through calls().
  api.reply("GET /api/tasks", test::api_success(tasks));
  // `filters` are the arguments added to the project id; `ids` are the tasks expected, joined by
  // spaces, with "?" for the entry that is no object.
  struct Case {
    Json filters;
    std::string ids;
  };
  // The source "" finds t2 (null), t3 (empty) and the odd entry, since all three read as empty
  // text. "don" finds nothing, as a prefix is no match. A null filter is the same as none.
  const Case cases[] = {
      {Json::object(), "t1 t2 t3 t4 ?"},
      {{{"status", "DONE"}}, "t1 t3 t4"},
      {{{"status", "done"}, {"external_source", "github"}}, "t1 t4"},
      {{{"external_source", ""}}, "t2 t3 ?"},
      {{{"status", "don"}}, ""},
      {{{"status", nullptr}}, "t1 t2 t3 t4 ?"},
  };
  for (const auto& c : cases) {
    Json arguments = c.filters;
    // The space and the "&" show that the id is encoded: unencoded, the "&x" would start a second
    // parameter.
    arguments["project_id"] = "p 1&x";
    const Json shown = Json::parse(call_tool(server, "zelqo_list_tasks", arguments).text);
    std::string ids;
    for (const auto& task : shown) ids += (ids.empty() ? "" : " ") + (task.is_object() ? task["id"].get<std::string>() : "?");
    EXPECT_EQ(ids, c.ids) << c.filters;
    EXPECT_EQ(api.calls().back(), "GET /api/tasks?project_id=p+1%26x");
  }
  // A filter is given, but there is no list to apply it to, so the object comes back whole.
  api.reply("GET /api/tasks", test::api_success(R"({"not":"a list"})"));
  EXPECT_EQ(compact_text(call_tool(server, "zelqo_list_tasks", {{"project_id", "p"}, {"status", "done"}})),
            R"({"not":"a list"})");
}

TEST(BoardTools, CreateTaskBodies) {
  FakeLocalApi api;
  // The server has both an assistant and an execution id, and the expected bodies still show
  // "assistant_id":null.
  const AgentServer server(api.base_url(), "as-1", "ex-1");
  api.reply("POST /api/tasks", test::api_success(R"({"id":"t1"})"));
  // `extra` is added to the required project and title; `body` is the complete request expected.
  struct Case {
    Json extra;
    std::string body;
  };
  const Case cases[] = {
      {Json::object(),
       R"({"project_id":"p1","title":"Fix","description":"","status":"todo","parent_workspace_id":null,)"
       R"("image_ids":null,"external_item_id":null,"external_source":null,"planned_date":null,"planned_time":null,)"
       R"("recurrence_rule":null,"assistant_id":null,"schedule_executor_profile":null,"schedule_repos_json":null,)"
       R"("schedule_status":null,"recurrence_source_task_id":null})"},
      {{{"executor", R"(CLAUDE"CODE)"}, {"repo_ids", Json::array()}, {"description", "d"}},
       R"({"project_id":"p1","title":"Fix","description":"d","status":"todo","parent_workspace_id":null,)"
       R"("image_ids":null,"external_item_id":null,"external_source":null,"planned_date":null,"planned_time":null,)"
       R"("recurrence_rule":null,"assistant_id":null,"schedule_executor_profile":"{\"executor\":\"CLAUDE\\\"CODE\"}",)"
       R"("schedule_repos_json":"[]","schedule_status":"pending","recurrence_source_task_id":null})"},
      {{{"repo_ids", {"r1", "r2"}},
        {"image_ids", {"i1"}},
        {"external_item_id", "o/r#1"},
        {"external_source", "github"},
        {"planned_date", "2026-03-03"},
        {"planned_time", "not a time"},
        {"recurrence_rule", R"({"type":"daily"})"}},
       R"({"project_id":"p1","title":"Fix","description":"","status":"todo","parent_workspace_id":null,)"
       R"("image_ids":["i1"],"external_item_id":"o/r#1","external_source":"github","planned_date":"2026-03-03",)"
       R"("planned_time":"not a time","recurrence_rule":"{\"type\":\"daily\"}","assistant_id":null,)"
       R"("schedule_executor_profile":null,"schedule_repos_json":"[\"r1\",\"r2\"]","schedule_status":null,)"
       R"("recurrence_source_task_id":null})"},
  };
  for (const auto& c : cases) {
    Json arguments = c.extra;
    arguments["project_id"] = "p1";
    arguments["title"] = "Fix";
    EXPECT_EQ(compact_text(call_tool(server, "zelqo_create_task", arguments)), R"({"id":"t1"})");
    EXPECT_EQ(api.body_of("POST /api/tasks"), c.body) << c.extra;
  }
}

TEST(BoardTools, TaskStatusAndDependencies) {
  FakeLocalApi api;
  const AgentServer server(api.base_url(), "as-1", std::nullopt);
  // The stored project is "P1" in capitals, so the accepted update below also proves that case is
  // ignored.
  api.reply("GET /api/tasks/t%2F1%3Fx", test::api_success(R"({"id":"t/1?x","project_id":"P1","status":"todo"})"));
  api.reply("PUT /api/tasks/t%2F1%3Fx", test::api_success(R"({"id":"t/1?x","status":"done"})"));
  auto other = call_tool(server, "zelqo_update_task_status", {{"project_id", "p2"}, {"task_id", "t/1?x"}, {"status", "done"}});
  EXPECT_TRUE(other.is_error);
  // The last call is still the read, so the refusal came before any PUT was sent.
  EXPECT_EQ(api.calls().back(), "GET /api/tasks/t%2F1%3Fx") << "nothing changed";
  call_tool(server, "zelqo_update_task_status", {{"project_id", "p1"}, {"task_id", "t/1?x"}, {"status", "done"}});
  EXPECT_EQ(api.calls().back(), "PUT /api/tasks/t%2F1%3Fx");
  // The body holds the new status and no other member of the task.
  EXPECT_EQ(api.body_of("PUT /api/tasks/t%2F1%3Fx"), R"({"status":"done"})");

  api.reply("POST /api/task-dependencies", test::api_success(R"({"id":"d1","dependency_type":"blocks"})"));
  call_tool(server, "zelqo_add_task_dependency", {{"from_task_id", "a"}, {"to_task_id", "b"}});
  // The type and the plan were not given and are sent as null; the "blocks" in the reply comes
  // from the API, not from the tool.
  EXPECT_EQ(api.body_of("POST /api/task-dependencies"),
            R"({"from_task_id":"a","to_task_id":"b","dependency_type":null,"plan_id":null})");
  api.reply("GET /api/task-dependencies", test::api_success("[]"));
  EXPECT_EQ(call_tool(server, "zelqo_get_task_dependencies", {{"task_id", "a b"}}).text, "[]");
  EXPECT_EQ(api.calls().back(), "GET /api/task-dependencies?task_id=a+b");
  // The data is the number 0, which must count as an answer and not as missing data.
  api.reply("DELETE /api/task-dependencies/d%3F1", test::api_success("0"));
  auto removed = call_tool(server, "zelqo_remove_task_dependency", {{"dependency_id", "d?1"}});
  EXPECT_FALSE(removed.is_error);
  EXPECT_EQ(removed.text, "0");
}

// Covers an assistant that can be read and an API that cannot be reached; the second must not be
// reported as an error.
TEST(BoardTools, ContextNeverFails) {
  FakeLocalApi api;
  api.reply("GET /api/ai-agent/assistants/as-1", test::api_success(R"({"id":"as-1","name":"Scout"})"));
  EXPECT_EQ(compact_text(call_tool(AgentServer(api.base_url(), "as-1", "ex-1"), "zelqo_get_context", Json::object())),
            R"({"assistant_id":"as-1","execution_id":"ex-1","assistant":{"id":"as-1","name":"Scout"}})");
  // The GET carries no body.
  EXPECT_EQ(api.requests().back().body, "");
  // Nothing listens on this port, so the connection itself fails, unlike the 500 reply used for
  // the projects.
  const std::string down = "http://127.0.0.1:" + std::to_string(test::FakeHttpServer::closed_port());
  auto result = call_tool(AgentServer(down, "as-1", std::nullopt), "zelqo_get_context", {{"anything", 1}});
  EXPECT_FALSE(result.is_error);
  // Both ids are answered from the server's own state, and the two nulls have different causes: no
  // execution id was set, and the assistant could not be read.
  EXPECT_EQ(result.text, "{\n  \"assistant_id\": \"as-1\",\n  \"execution_id\": null,\n  \"assistant\": null\n}");
}

}  // namespace
}  // namespace zq::task_tool_server
