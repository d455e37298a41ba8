// The assistant tools against a running zelqo-desktop: both real programs,
// the assistant made through the local API, a real git repository.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>

#include "records/profile_id.h"
#include "tests/support/git_repo.h"
#include "tests/support/headless_desktop.h"
#include "tests/support/http_client.h"
#include "tests/support/mcp_process.h"
#include "tests/support/temp_dir.h"

namespace zq::task_tool_server {
namespace {

using WireJson = nlohmann::json;

// A running desktop with one assistant in it, made anew for each test. The temporary folder is
// declared first and so is destroyed last, after the desktop that works in it.
struct AgentToolsDesktop {
  test::TempDir dir;
  // Optional so that the start can wait until the constructor has prepared the folder.
  std::optional<test::HeadlessDesktop> desktop;
  std::string assistant_id;

  AgentToolsDesktop() {
    // The data folder is made before the program starts on the directory that holds it.
    std::filesystem::create_directories(dir / "data");
    desktop.emplace(dir.path());
    test::HttpClient http(desktop->port());
    auto made = http.request("POST", "/api/ai-agent/assistants", {{"Content-Type", "application/json"}},
                             R"({"name":"Scout"})");
    // A constructor cannot use the ASSERT macros, which return from the function, so a failure
    // here is only recorded.
    EXPECT_EQ(made.status, 200u) << made.body;
    assistant_id = WireJson::parse(made.body)["data"]["id"];
  }

  // Makes a tool server process that talks to this desktop. Because the assistant's id is given in
  // the environment, the server skips the bootstrap request and acts as the assistant made above.
  test::McpProcess agent() const {
    return test::McpProcess({.env = {{"ZELQO_BUTLER_MODE", "1"},
                                     {"ZELQO_ASSISTANT_ID", assistant_id},
                                     {"ZELQO_BACKEND_URL", "http://127.0.0.1:" + desktop->port_text()}}});
  }
};

// The parsed text of a successful call.
WireJson agent_tools_result(test::McpProcess& mcp, std::string_view tool, const WireJson& arguments) {
  WireJson reply = mcp.call_tool(tool, arguments);
  // A failed call is recorded with the reply and the server's log, but does not by itself end the
  // test.
  EXPECT_EQ(reply["result"]["isError"], false) << tool << reply << mcp.log();
  if (!reply["result"].is_object()) return WireJson();
  // The tool's answer is JSON text inside the JSON reply, so it needs a second parse.
  return WireJson::parse(reply["result"]["content"][0]["text"].get<std::string>());
}

// Follows one question from asking to answer: the tool opens an approval, the test answers it over
// HTTP as the chat would, and the tools then read the answer back.
TEST(AgentToolsDesktop, AQuestionAnsweredInTheChat) {
  AgentToolsDesktop app;
  auto mcp = app.agent();
  mcp.handshake();
  WireJson asked = agent_tools_result(mcp, "zelqo_ask_user", {{"question", "Deploy now?"}, {"options", {"yes", "no"}}});
  const std::string approval_id = asked["approval_id"];
  // Every later step addresses the approval by this id, so the test stops here if there is no real
  // one.
  ASSERT_NE(approval_id, "unknown");
  // The button in the form must carry the same id in its action, since that is how an answer finds
  // its approval. The indices fix the layout: second message, fourth component.
  EXPECT_EQ(asked["messages"][1]["surfaceUpdate"]["components"][3]["component"]["Button"]["action"]["context"][0]
               ["value"]["literalString"],
            approval_id);
  // Until someone answers, the approval is pending and its content is null.
  EXPECT_EQ(agent_tools_result(mcp, "zelqo_check_approval", {{"approval_id", approval_id}}),
            (WireJson{{"approval_id", approval_id}, {"status", "pending"}, {"edited_content", nullptr}}));

  // What the chat does on "question:submit".
  test::HttpClient http(app.desktop->port());
  // The chosen option travels as the edited content of an approval, so "yes" is what the agent
  // later reads as the answer.
  auto answered = http.request("POST", "/api/ai-agent/approvals/" + approval_id + "/respond",
                               {{"Content-Type", "application/json"}},
                               R"({"status":"approved","edited_content":"yes"})");
  ASSERT_EQ(answered.status, 200u) << answered.body;

  EXPECT_EQ(agent_tools_result(mcp, "zelqo_check_approval", {{"approval_id", approval_id}}),
            (WireJson{{"approval_id", approval_id}, {"status", "approved"}, {"edited_content", "yes"}}));
  // The answer counts as an edit although the question had no original content, which is why
  // has_edits is true beside a null original.
  EXPECT_EQ(agent_tools_result(mcp, "zelqo_get_edited_content", {{"approval_id", approval_id}}),
            (WireJson{{"approval_id", approval_id},
                      {"has_edits", true},
                      {"edited_content", "yes"},
                      {"original_content", nullptr}}));
  // The server must also end with exit code 0; its log is shown if it does not.
  EXPECT_EQ(mcp.finish().code, 0) << mcp.log();
}

// Takes a memory through writing, searching, updating and deleting, with the desktop's own search
// index answering, so a stale index would show in the counts.
TEST(AgentToolsDesktop, MemoriesThroughTheRealIndex) {
  AgentToolsDesktop app;
  auto mcp = app.agent();
  mcp.handshake();
  WireJson written = agent_tools_result(
      mcp, "zelqo_memory_write",
      {{"memory_type", "O"}, {"key", "deploy day"}, {"value", "Fridays are frozen"}, {"confidence", 0.4}});
  const std::string id = written["memory"]["id"];
  // The id is taken from the reply and put into the expected value, so the whole record can be
  // compared. The entities come back as the text "[]" although none were given.
  EXPECT_EQ(written["memory"], (WireJson{{"id", id},
                                         {"memory_type", "O"},
                                         {"key", "deploy day"},
                                         {"value", "Fridays are frozen"},
                                         {"confidence", 0.4},
                                         {"entities", "[]"}}));
  // A second memory that shares no word with the query below, so the count of 1 shows that the
  // search selects. It also shows that type and confidence may be left out.
  agent_tools_result(mcp, "zelqo_memory_write", {{"key", "coffee"}, {"value", "the team likes it strong"}});

  WireJson found = agent_tools_result(mcp, "zelqo_memory_search", {{"query", "frozen"}});
  EXPECT_EQ(found["count"], 1);
  ASSERT_EQ(found["memories"].size(), 1u);
  EXPECT_EQ(found["memories"][0]["id"], id);
  EXPECT_EQ(agent_tools_result(mcp, "zelqo_memory_search", {{"query", "nothing matches"}})["count"], 0);

  // Only the confidence is sent; the key and value checked below must keep what was first written.
  WireJson updated = agent_tools_result(mcp, "zelqo_memory_update", {{"memory_id", id}, {"confidence", 0.9}});
  EXPECT_EQ(updated["memory"]["confidence"], 0.9);
  EXPECT_EQ(updated["memory"]["key"], "deploy day");
  EXPECT_EQ(updated["memory"]["value"], "Fridays are frozen");

  EXPECT_EQ(agent_tools_result(mcp, "zelqo_memory_delete", {{"memory_id", id}}),
            (WireJson{{"success", true}, {"deleted", 1}}));
  // Deleting the same memory again is still a success, and the count of 0 tells that nothing was
  // there.
  EXPECT_EQ(agent_tools_result(mcp, "zelqo_memory_delete", {{"memory_id", id}}),
            (WireJson{{"success", true}, {"deleted", 0}}));
  // The deleted memory must be gone from the index too, not only from the store.
  EXPECT_EQ(agent_tools_result(mcp, "zelqo_memory_search", {{"query", "frozen"}})["count"], 0);
  EXPECT_EQ(mcp.finish().code, 0) << mcp.log();
}

// Runs projects, tasks and dependencies through the tools on a real repository. Some results are
// read back over HTTP, which shows what was stored and not just what a tool reported.
TEST(AgentToolsDesktop, TheBoardThroughTheAssistantTools) {
  AgentToolsDesktop app;
  const test::GitRepo repo(app.dir / "repos" / "api");
  repo.write("README.md", "api\n");
  // The repository gets a first commit before it is handed to a project.
  repo.commit_all("start");
  auto mcp = app.agent();
  mcp.handshake();

  WireJson general = agent_tools_result(mcp, "zelqo_create_project", {{"name", "Notes"}});
  // Without a repository path the project is of the general type; the next one is given a path and
  // so has a repository.
  EXPECT_EQ(general["project_type"], "general");
  WireJson coding =
      agent_tools_result(mcp, "zelqo_create_project", {{"name", "API"}, {"git_repo_path", repo.path().string()}});
  const std::string project_id = coding["id"];

  WireJson projects = agent_tools_result(mcp, "zelqo_list_projects", WireJson::object());
  std::string repo_id;
  // Projects are recognised by id, so the test does not depend on the order of the list.
  for (const auto& project : projects) {
    if (project["id"] == general["id"]) {
      EXPECT_EQ(project["repositories"], WireJson::array());
    }
    if (project["id"] != project_id) continue;
    ASSERT_EQ(project["repositories"].size(), 1u) << projects;
    const auto& shown = project["repositories"][0];
    repo_id = shown["id"];
    // The id and path are copied from the reply, so this line checks the two names and that there
    // are no further keys; the path is checked separately below.
    EXPECT_EQ(shown, (WireJson{{"id", repo_id}, {"name", "api"}, {"display_name", "API"}, {"path", shown["path"]}}));
    // Both sides are made canonical because one folder can be spelled in several ways, for
    // instance through a symbolic link.
    EXPECT_EQ(std::filesystem::canonical(shown["path"].get<std::string>()), std::filesystem::canonical(repo.path()));
  }
  // The loop would pass without a single check if the project were missing from the list; an empty
  // id reveals that.
  ASSERT_FALSE(repo_id.empty()) << projects;

  WireJson queued = agent_tools_result(
      mcp, "zelqo_create_task",
      {{"project_id", project_id}, {"title", "Fix login"}, {"executor", "CLAUDE_CODE"}, {"repo_ids", {repo_id}}});
  const std::string first = queued["id"];
  WireJson second = agent_tools_result(mcp, "zelqo_create_task", {{"project_id", project_id}, {"title", "Ship"}});
  const std::string second_id = second["id"];

  // What the task scheduler will read.
  auto stored = test::http_get(app.desktop->port(), "/api/tasks/" + first);
  ASSERT_EQ(stored.status, 200u) << stored.body;
  const WireJson task = WireJson::parse(stored.body)["data"];
  // The profile is stored as JSON text inside a string member. Reading it with the application's
  // own type shows that the scheduler's form was written, not merely similar text.
  auto profile = utils::json::from_json<executors::ExecutorProfileId>(task["schedule_executor_profile"].get<std::string>());
  ASSERT_TRUE(profile) << task;
  EXPECT_EQ(profile->executor, executors::BaseCodingAgent::CLAUDE_CODE);
  // The repository ids are stored as text in the same way, here an array with the one id.
  EXPECT_EQ(WireJson::parse(task["schedule_repos_json"].get<std::string>()), WireJson::array({repo_id}));

  // Sorts the titles so that the comparisons below do not depend on the order in which tasks are
  // listed.
  const auto titles = [&](const WireJson& arguments) {
    std::vector<std::string> out;
    for (const auto& t : agent_tools_result(mcp, "zelqo_list_tasks", arguments)) out.push_back(t["title"]);
    std::sort(out.begin(), out.end());
    return out;
  };
  // The filter is given in upper case and still finds both new tasks.
  EXPECT_EQ(titles({{"project_id", project_id}, {"status", "TODO"}}), (std::vector<std::string>{"Fix login", "Ship"}));
  WireJson moved = agent_tools_result(mcp, "zelqo_update_task_status",
                                      {{"project_id", project_id}, {"task_id", second_id}, {"status", "inprogress"}});
  EXPECT_EQ(moved["status"], "inprogress");
  // A task of another project is refused, and left as it was.
  WireJson elsewhere = mcp.call_tool("zelqo_update_task_status",
                                     {{"project_id", general["id"]}, {"task_id", second_id}, {"status", "done"}});
  EXPECT_EQ(elsewhere["result"]["isError"], true) << elsewhere;
  EXPECT_NE(elsewhere.dump().find("is not in project"), std::string::npos) << elsewhere;
  // Read straight from the application: the refused change to "done" must have left the earlier
  // status in place.
  EXPECT_EQ(WireJson::parse(test::http_get(app.desktop->port(), "/api/tasks/" + second_id).body)["data"]["status"],
            "inprogress");
  // A name is one folder's name, never a path out of the projects' folder.
  WireJson escaping = mcp.call_tool("zelqo_create_project", {{"name", "../../escaped-by-name"}});
  EXPECT_EQ(escaping["result"]["isError"], true) << escaping;
  // Only the second task was moved, so the filter must leave out "Fix login".
  EXPECT_EQ(titles({{"project_id", project_id}, {"status", "inprogress"}}), (std::vector<std::string>{"Ship"}));
  EXPECT_EQ(titles({{"project_id", general["id"]}}), std::vector<std::string>{});

  WireJson dependency =
      agent_tools_result(mcp, "zelqo_add_task_dependency", {{"from_task_id", first}, {"to_task_id", second_id}});
  // No type was given, so this is the default.
  EXPECT_EQ(dependency["dependency_type"], "blocks");
  // The dependency is looked up from the task it points to, so it must be found from that end as
  // well.
  WireJson listed = agent_tools_result(mcp, "zelqo_get_task_dependencies", {{"task_id", second_id}});
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["id"], dependency["id"]);
  // The result is the number removed: 1 the first time, 0 when the same dependency is removed
  // again, and neither is an error.
  EXPECT_EQ(agent_tools_result(mcp, "zelqo_remove_task_dependency", {{"dependency_id", dependency["id"]}}), 1);
  EXPECT_EQ(agent_tools_result(mcp, "zelqo_remove_task_dependency", {{"dependency_id", dependency["id"]}}), 0);
  EXPECT_EQ(agent_tools_result(mcp, "zelqo_get_task_dependencies", {{"task_id", second_id}}), WireJson::array());
  EXPECT_EQ(mcp.finish().code, 0) << mcp.log();
}

}  // namespace
}  // namespace zq::task_tool_server
