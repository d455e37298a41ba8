/*
 * Calls start_workspace_session against a fake local API whose replies let the whole sequence
 * succeed: list the projects, create and start the task, look up its workspace, then link it if an
 * issue is given. The tests vary replies or arguments and check the returned text, the recorded
 * calls and the bodies sent. The order of calls matters, because later steps use ids from earlier
 * replies.
 */
#include <nlohmann/json.hpp>

#include "db/models/project.h"
#include "db/models/task.h"
#include "db/models/workspace.h"
#include "remote_records/issue.h"
#include "task_tool_server/tools/fake_local_api.h"

namespace zq::task_tool_server::testing {
namespace {

const Uuid kNewest = *Uuid::parse("33333333-3333-4333-8333-333333333333");
const Uuid kOlder = *Uuid::parse("31111111-1111-4111-8111-111111111111");
const Uuid kTask = *Uuid::parse("77777777-7777-4777-8777-777777777777");
const std::string kCreateCall = "POST /api/tasks/create-and-start";
// The query holds the id of kTask written out, as the tool builds it from the created task's id;
// change both together or the lookup no longer matches this reply.
const std::string kAttemptsCall = "GET /api/task-attempts?task_id=77777777-7777-4777-8777-777777777777";

db::models::Project project(const Uuid& id) {
  db::models::Project p;
  p.id = id;
  p.name = "P";
  p.project_type = "coding";
  return p;
}

db::models::Workspace workspace(const Uuid& id) {
  db::models::Workspace w;
  w.id = id;
  w.task_id = kTask;
  w.branch = "zq/1-x";
  return w;
}

class WorkspaceSession : public ::testing::Test {
 protected:
  WorkspaceSession() : server_(api_.base_url()) {
    // The tool takes the front entry of the list without comparing dates, so the newest project
    // has to come first.
    api_.reply("GET /api/projects", api_data(std::vector{project(kNewest), project(kOlder)}));
    db::models::TaskWithAttemptStatus task;
    task.id = kTask;
    task.project_id = kNewest;
    api_.reply(kCreateCall, api_data(task));
    // Two workspaces come back and the front one must be used; the second bears the id of kTask,
    // so a wrong pick shows in the result.
    api_.reply(kAttemptsCall, api_data(std::vector{workspace(kWorkspace), workspace(kTask)}));
  }
  // Fills in a title and one repository only where the test gives none, so an empty repos array
  // still reaches the tool.
  mcp::CallToolResult start(Json arguments) {
    if (!arguments.contains("title")) arguments["title"] = "T";
    if (!arguments.contains("repos"))
      arguments["repos"] = Json::array({Json{{"repo_id", "22222222-2222-4222-8222-222222222222"}, {"base_branch", "main"}}});
    return call_tool(server_, "start_workspace_session", arguments);
  }
  Json sent_body() const { return Json::parse(api_.body_of(kCreateCall)); }

  FakeLocalApi api_;
  TaskServer server_;
};

// The first case breaks two rules at once, an empty repos array and a blank executor, and gets the
// repository error because that check runs first. The ideographic space U+3000 counts as white
// space, and unknown names are quoted after trimming: " open-code " is reported as 'open-code'.
TEST_F(WorkspaceSession, RefusedBeforeAnyRequest) {
  const std::pair<Json, std::string> cases[] = {
      {Json{{"repos", Json::array()}, {"executor", " "}}, "At least one repository must be specified."},
      {Json{{"executor", " \u3000\t"}}, "Executor must not be empty."},
      {Json{{"executor", " open-code "}}, "Unknown executor 'open-code'."},
      {Json{{"executor", "claude code"}}, "Unknown executor 'claude code'."},
      {Json{{"executor", "\u00e4mp"}}, "Unknown executor '\u00e4mp'."},
  };
  for (const auto& [arguments, error] : cases) EXPECT_EQ(start(arguments).text, error_text(error)) << arguments;
  EXPECT_TRUE(api_.calls().empty());
}

// The profile is compared as JSON text, so a blank or null variant must leave out its key, not
// send an empty or null value. A real variant is trimmed but keeps its case: " Plan " becomes
// "Plan".
TEST_F(WorkspaceSession, ExecutorsAndVariantsAsSent) {
  const std::tuple<Json, std::string> cases[] = {
      {Json{{"executor", " claude-code "}}, R"({"executor":"CLAUDE_CODE"})"},
      {Json{{"executor", "cursor"}}, R"({"executor":"CURSOR_AGENT"})"},
      {Json{{"executor", "Cursor-Agent"}, {"variant", " Plan "}}, R"({"executor":"CURSOR_AGENT","variant":"Plan"})"},
      {Json{{"executor", "qwen-code"}, {"variant", "  "}}, R"({"executor":"QWEN_CODE"})"},
      {Json{{"executor", "DROID"}, {"variant", nullptr}}, R"({"executor":"DROID"})"},
  };
  for (const auto& [arguments, profile] : cases) {
    auto result = start(arguments);
    EXPECT_EQ(result.text, "{\n  \"workspace_id\": \"11111111-1111-4111-8111-111111111111\"\n}") << arguments;
    EXPECT_EQ(sent_body()["executor_profile_id"].dump(), profile) << arguments;
  }
}

// Repository ids are read in braces or upper case and sent in plain lower case, and a repo may
// come as an array of its fields in order. Title and branch keep their spaces; the tool trims only
// executor and variant.
TEST_F(WorkspaceSession, CreatesInTheNewestProjectAndFindsTheWorkspace) {
  auto result = start(Json{{"title", "  Fix login "},
                           {"executor", "codex"},
                           {"repos", Json::array({Json{{"repo_id", "{22222222-2222-4222-8222-222222222222}"},
                                                       {"base_branch", " main "}},
                                                  Json::array({"AAAAAAAA-AAAA-4AAA-8AAA-AAAAAAAAAAAA", "dev"})})}});
  EXPECT_FALSE(result.is_error) << result.text;
  EXPECT_EQ(api_.calls(), (std::vector<std::string>{"GET /api/projects", kCreateCall, kAttemptsCall}));
  const Json body = sent_body();
  std::vector<std::string> keys;
  for (const auto& [key, value] : body.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"task", "executor_profile_id", "repos"}));
  EXPECT_EQ(body["task"]["project_id"], kNewest.to_string());
  EXPECT_EQ(body["task"]["title"], "  Fix login ");
  EXPECT_EQ(body["task"]["status"], "todo");
  EXPECT_TRUE(body["task"]["description"].is_null());
  EXPECT_EQ(body["repos"].dump(), R"([{"repo_id":"22222222-2222-4222-8222-222222222222","target_branch":" main "},)"
                                  R"({"repo_id":"aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa","target_branch":"dev"}])");
}

// Replies carry over within the test, so a step that failed has to be given a good reply again
// before a later step can be reached.
TEST_F(WorkspaceSession, EachStepsFailureEndsTheCall) {
  api_.reply("GET /api/projects", test::api_success("[]"));
  EXPECT_EQ(start(Json{{"executor", "amp"}}).text, error_text("No projects found. Create a project first."));
  EXPECT_EQ(api_.calls(), std::vector<std::string>{"GET /api/projects"});

  api_.reply("GET /api/projects", api_data(std::vector{project(kNewest)}));
  api_.reply(kAttemptsCall, test::api_success("[]"));
  EXPECT_EQ(start(Json{{"executor", "amp"}}).text, error_text("Workspace was not created."));

  api_.reply(kAttemptsCall, api_data(std::vector{workspace(kWorkspace)}));
  api_.reply(kCreateCall, test::api_failure("Repository not found", 404));
  EXPECT_EQ(start(Json{{"executor", "amp"}}).text, error_text("Zelqo API returned error status: 404 Not Found"));
  // Without an error status the API's own message is reported; with the 404 above, only the status
  // is.
  api_.reply(kCreateCall, test::api_failure("no git"));
  EXPECT_EQ(start(Json{{"executor", "amp"}}).text, error_text("Zelqo API returned error", "no git"));
}

TEST_F(WorkspaceSession, LinksOnlyWhenAnIssueIsGiven) {
  const std::string issue_call = "GET /api/remote/issues/" + kIssue.to_string();
  const std::string link_call = "POST /api/task-attempts/" + kWorkspace.to_string() + "/link";
  EXPECT_FALSE(start(Json{{"executor", "gemini"}}).is_error);
  for (const auto& call : api_.calls()) EXPECT_FALSE(call.starts_with("GET /api/remote/issues/")) << call;

  // The issue cannot be read: the task and its workspace stay, the call fails.
  auto unlinked = start(Json{{"executor", "gemini"}, {"issue_id", kIssue.to_string()}});
  EXPECT_EQ(unlinked.text, error_text("Zelqo API returned error status: 404 Not Found"));
  EXPECT_EQ(api_.calls().back(), issue_call);

  remote_records::Issue issue;
  issue.id = kIssue;
  // The issue lies in another project than the task: the link body must carry this id, taken from
  // the issue, and not kNewest.
  issue.project_id = kOlder;
  issue.extension_metadata = Json::object();
  api_.reply(issue_call, api_data(issue));
  api_.reply(link_call, test::api_success("null"));
  auto linked = start(Json{{"executor", "gemini"}, {"issue_id", kIssue.to_string()}});
  EXPECT_FALSE(linked.is_error) << linked.text;
  EXPECT_EQ(api_.calls().back(), link_call);
  EXPECT_EQ(api_.body_of(link_call), R"({"project_id":"31111111-1111-4111-8111-111111111111",)"
                                     R"("issue_id":"44444444-4444-4444-8444-444444444444"})");
}

}  // namespace
}  // namespace zq::task_tool_server::testing
