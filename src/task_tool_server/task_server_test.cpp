/*
 * Checks the task server against a fake local API inside the test process: how URLs are joined,
 * how results are written, how each kind of reply is judged, and what start-up makes of full,
 * partial and failed answers. Coroutines are driven to their end with `block_on`, so each test
 * reads top to bottom. The start-up tests share a fixture whose reply table is set first and then
 * read by the fake server while `init` runs. Expected error texts are mostly built with the
 * server's own `err`, whose exact output is pinned separately by literal strings.
 */
#include "task_tool_server/task_server.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <condition_variable>
#include <mutex>

#include "db/models/workspace.h"
#include "tests/support/fake_http_server.h"

namespace zq::task_tool_server {
namespace {

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;
using test::FakeRequest;
using test::FakeResponse;

// Each id repeats its own digit, so a mix-up between two ids is plain in a failure message. The
// dereference relies on these literals being valid UUIDs.
const Uuid kWorkspace = *Uuid::parse("11111111-1111-4111-8111-111111111111");
const Uuid kRepo = *Uuid::parse("22222222-2222-4222-8222-222222222222");
const Uuid kRemoteProject = *Uuid::parse("33333333-3333-4333-8333-333333333333");
const Uuid kIssue = *Uuid::parse("44444444-4444-4444-8444-444444444444");
const Uuid kOrganization = *Uuid::parse("55555555-5555-4555-8555-555555555555");

// Serialised from the real record, so the field names follow it. The display name and worktree
// status have no place in the tool's context and must not turn up in the expected value.
std::string workspace_context_json() {
  db::models::WorkspaceContext context;
  context.workspace.id = kWorkspace;
  context.workspace.branch = "zq/1a2b-fix-login";
  db::models::RepoWithTargetBranch repo;
  repo.id = kRepo;
  repo.name = "api";
  repo.display_name = "The API";
  repo.target_branch = "main";
  repo.worktree_status = "active";
  context.workspace_repos.push_back(repo);
  return utils::json::to_json(context);
}

// Written by hand, as the remote side would send it. `issue_id` is either a quoted id or a bare
// null, and `updated_at` has a +02:00 offset, so the link is only read if offsets other than Z are
// accepted.
std::string remote_workspace_json(bool with_issue) {
  return R"({"id":"66666666-6666-4666-8666-666666666666","project_id":")" + kRemoteProject.to_string() +
         R"(","owner_user_id":"77777777-7777-4777-8777-777777777777","issue_id":)" +
         (with_issue ? "\"" + kIssue.to_string() + "\"" : std::string("null")) +
         R"(,"archived":false,"created_at":"2025-03-01T08:00:00Z","updated_at":"2025-03-01T08:00:00+02:00"})";
}

// Start-up takes just `organization_id` from this; the other fields are there so that the record
// can be read.
std::string remote_project_json() {
  return R"({"id":")" + kRemoteProject.to_string() + R"(","organization_id":")" + kOrganization.to_string() +
         R"(","name":"P","color":"#fff","created_at":"2025-03-01T08:00:00Z","updated_at":"2025-03-01T08:00:00Z"})";
}

Json text_of(const mcp::CallToolResult& result) { return Json::parse(result.text); }

// Slashes at the end of the base and at the start of the path collapse into exactly one, while
// those inside the path and query stay. A base of "///" trims to nothing, which leaves
// "/api/repos". No request is sent.
TEST(TaskServerUrl, TrimsSlashesAtTheSeamOnly) {
  const std::tuple<std::string, std::string, std::string> cases[] = {
      {"http://h:1//", "//api/repos", "http://h:1/api/repos"},
      {"http://h:1", "", "http://h:1/"},
      {"///", "api/repos", "/api/repos"},
      {"http://h:1/", "/api/a//b?x=1&y=/z", "http://h:1/api/a//b?x=1&y=/z"},
      {"", "/api", "/api"},
  };
  for (const auto& [base, path, want] : cases) EXPECT_EQ(TaskServer(base).url(path), want) << base << " " << path;
}

// These literals pin the exact text an agent receives: two-space indent, fields in declaration
// order, and null for unset optionals.
TEST(TaskServerResults, PrettyJsonAndErrorObjects) {
  auto none = TaskServer::err("Failed to connect to Zelqo API");
  EXPECT_TRUE(none.is_error);
  EXPECT_EQ(none.text, "{\n  \"success\": false,\n  \"error\": \"Failed to connect to Zelqo API\"\n}");
  // Empty details are still details: the key is written with "", whereas leaving the argument out
  // drops the key altogether.
  auto empty = TaskServer::err("Zelqo API returned error", "");
  EXPECT_EQ(empty.text, "{\n  \"success\": false,\n  \"error\": \"Zelqo API returned error\",\n  \"details\": \"\"\n}");

  McpContext context;
  context.workspace_id = kWorkspace;
  // Covers three kinds of character: the newline and the control byte 0x01 must be escaped, while
  // the two-byte UTF-8 letter passes through unchanged.
  context.workspace_branch = "line\nbreak \xc3\xa9\x01";
  auto ok = TaskServer::success(context);
  EXPECT_FALSE(ok.is_error);
  EXPECT_EQ(ok.text,
            "{\n  \"organization_id\": null,\n  \"project_id\": null,\n  \"issue_id\": null,\n"
            "  \"workspace_id\": \"11111111-1111-4111-8111-111111111111\",\n"
            "  \"workspace_branch\": \"line\\nbreak \xc3\xa9\\u0001\",\n  \"workspace_repos\": []\n}");

  // Gives 08:00 UTC on 1 March 2025 plus the extra time. The cases show the fraction printed in
  // groups of three digits, as short as the value allows: none for a whole second, .250 for 250
  // ms, .000001 for 1 us, and nine digits for 7 ns.
  const auto at = [](std::chrono::nanoseconds extra) {
    return OffsetTime{std::chrono::sys_days{std::chrono::year{2025} / 3 / 1} + 8h + extra};
  };
  const std::pair<OffsetTime, std::string> times[] = {
      {at(0ns), "2025-03-01T08:00:00+00:00"},
      {at(250ms), "2025-03-01T08:00:00.250+00:00"},
      {at(1us), "2025-03-01T08:00:00.000001+00:00"},
      {at(7ns), "2025-03-01T08:00:00.000000007+00:00"},
  };
  for (const auto& [time, want] : times) EXPECT_EQ(utils::json::to_json(time), "\"" + want + "\"");

  EXPECT_EQ(TaskServer::success(ListReposResponse{}).text, "{\n  \"repos\": [],\n  \"count\": 0\n}");
  // Unset scripts appear as null instead of being left out, so a reader can tell that the
  // repository has none.
  EXPECT_EQ(TaskServer::success(RepoDetails{kRepo, "api", "API", {}, {}, {}}).text,
            "{\n  \"id\": \"22222222-2222-4222-8222-222222222222\",\n  \"name\": \"api\",\n"
            "  \"display_name\": \"API\",\n  \"setup_script\": null,\n  \"cleanup_script\": null,\n"
            "  \"dev_server_script\": null\n}");
}

// What a tool sees for each reply of the local API.
TEST(TaskServerSendRequest, JudgesEveryReply) {
  // One path per kind of reply. "/refused-data" carries both a refusal and data, and the refusal
  // must win; "/trailing" is a valid envelope followed by a second JSON value.
  std::map<std::string, FakeResponse> replies = {
      {"/ok", test::api_success(R"({"v":1})")},
      {"/404", test::api_failure("Repository not found.", 404)},
      {"/599", FakeResponse{599, "{}"}},
      {"/refused", test::api_failure(std::nullopt)},
      {"/refused-empty", test::api_failure("")},
      {"/refused-data", FakeResponse{200, R"({"success":false,"data":{"v":1},"message":"no"})"}},
      {"/no-data", test::api_success("null")},
      {"/trailing", FakeResponse{200, R"({"success":true,"data":{"v":1}} {})"}},
      {"/no-success", FakeResponse{200, R"({"data":{"v":1}})"}},
      {"/html", FakeResponse{200, "<html>hi</html>", "text/html"}},
      {"/204", FakeResponse{204, ""}},
  };
  test::FakeHttpServer api([&](const FakeRequest& r) { return replies.at(r.target); });
  // The extra slash on the base is trimmed when the URL is joined, so the targets still match the
  // table's keys.
  TaskServer server(api.base_url() + "/");
  // Folds both outcomes into one string. The "data " prefix keeps a success from being mistaken
  // for an error text, which starts with a brace.
  const auto send = [&](std::string path) {
    utils::http::Request request;
    request.url = server.url(path);
    auto result = utils::block_on(server.send_request<Json>(std::move(request)));
    return result ? "data " + result->dump() : result.error().text;
  };
  const auto failure = [](std::string error, std::optional<std::string> details = std::nullopt) {
    return TaskServer::err(error, std::move(details)).text;
  };
  EXPECT_EQ(send("/ok"), R"(data {"v":1})");
  EXPECT_EQ(send("/404"), failure("Zelqo API returned error status: 404 Not Found"));
  EXPECT_EQ(send("/599"), failure("Zelqo API returned error status: 599 <unknown status code>"));
  // A refusal without a message reads "Unknown error", but an empty message is passed on as it is.
  EXPECT_EQ(send("/refused"), failure("Zelqo API returned error", "Unknown error"));
  EXPECT_EQ(send("/refused-empty"), failure("Zelqo API returned error", ""));
  EXPECT_EQ(send("/refused-data"), failure("Zelqo API returned error", "no"));
  EXPECT_EQ(send("/no-data"), failure("Zelqo API response missing data field"));
  // All four have a 2xx status, so the failure comes from reading the body: extra text after the
  // envelope, a missing "success", HTML, and no body at all.
  for (const char* path : {"/trailing", "/no-success", "/html", "/204"})
    EXPECT_EQ(send(path), failure("Failed to parse Zelqo API response", "error decoding response body")) << path;

  // This variant only asks whether the API accepted the request, so the null data that fails above
  // is fine here. A refusal is still reported the same way.
  const auto send_empty = [&](std::string path) {
    utils::http::Request request;
    request.url = server.url(path);
    auto result = utils::block_on(server.send_request_empty(std::move(request)));
    return result ? std::string("ok") : result.error().text;
  };
  EXPECT_EQ(send_empty("/no-data"), "ok");
  EXPECT_EQ(send_empty("/refused"), failure("Zelqo API returned error", "Unknown error"));

  // Nothing listens on this port, so the connection itself fails, and the error must name the full
  // URL that was asked for.
  const std::string down = "http://127.0.0.1:" + std::to_string(test::FakeHttpServer::closed_port());
  TaskServer unreachable(down);
  utils::http::Request request;
  request.url = unreachable.url("/api/repos");
  auto result = utils::block_on(unreachable.send_request<Json>(std::move(request)));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text,
            failure("Failed to connect to Zelqo API", "error sending request for url (" + down + "/api/repos)"));
}

// The fake holds its answer until the test lets it go, so the call can only end early through the
// 300 ms limit given to the server.
TEST(TaskServerSendRequest, ARequestTheApiHoldsEndsAtTheTimeLimit) {
  std::mutex mu;
  std::condition_variable released_cv;
  bool released = false;
  test::FakeHttpServer api([&](const FakeRequest&) {
    std::unique_lock lock(mu);
    // The 20 s bound keeps the fake's handler from waiting forever if the release never comes. It
    // lies far above the 300 ms limit, so it cannot be what ends the call.
    released_cv.wait_for(lock, 20s, [&] { return released; });
    return test::api_success("[]");
  });
  TaskServer server(api.base_url(), 300ms);
  const mcp::Tool* tool = server.tools().find("list_repos");
  ASSERT_NE(tool, nullptr);
  auto outcome = utils::block_on(tool->handler(Json::object()));
  {
    std::lock_guard lock(mu);
    // Set under the mutex, so the waiting handler cannot miss the change. The release comes before
    // the assertions because a failing ASSERT returns at once and would leave the handler waiting.
    released = true;
  }
  released_cv.notify_all();
  // The call itself succeeds and its result is marked as an error, so the agent gets a readable
  // text and not a protocol failure.
  ASSERT_TRUE(outcome);
  EXPECT_TRUE(outcome->is_error);
  EXPECT_EQ(outcome->text, TaskServer::err("Failed to connect to Zelqo API",
                                           "error sending request for url (" + api.base_url() + "/api/repos)")
                               .text);
}

// The local API at start-up: which reply gives which context.
class StartupContext : public ::testing::Test {
 protected:
  // The handler looks replies up by path without the query, as the context request carries a
  // directory that differs between machines. A path with no entry gets a 404, so a test only sets
  // the replies it cares about.
  StartupContext()
      : api_([this](const FakeRequest& r) {
          std::lock_guard lock(mu_);
          const std::string path = r.target.substr(0, r.target.find('?'));
          auto it = replies_.find(path);
          return it == replies_.end() ? test::api_failure("not found", 404) : it->second;
        }) {}

  void reply(const std::string& path, FakeResponse response) {
    std::lock_guard lock(mu_);
    replies_[path] = std::move(response);
  }
  // The server can be neither copied nor moved, hence the pointer. It is returned only after
  // `init`, so its context and tool table are final.
  std::unique_ptr<TaskServer> start() {
    auto server = std::make_unique<TaskServer>(api_.base_url());
    utils::block_on(server->init());
    return server;
  }
  std::vector<std::string> paths() const {
    std::vector<std::string> out;
    for (const auto& r : api_.requests()) out.push_back(r.target.substr(0, r.target.find('?')));
    return out;
  }

  const std::string context_path_ = "/api/containers/attempt-context";
  const std::string remote_workspace_path_ = "/api/remote/workspaces/by-local-id/" + kWorkspace.to_string();
  const std::string remote_project_path_ = "/api/remote/projects/" + kRemoteProject.to_string();
  std::mutex mu_;
  std::map<std::string, FakeResponse> replies_;  // guarded by mu_
  // Declared last, so it is built after the mutex and the table its handler uses, and destroyed
  // before them.
  test::FakeHttpServer api_;
};

TEST_F(StartupContext, LinkedWorkspaceGivesEverything) {
  reply(context_path_, test::api_success(workspace_context_json()));
  reply(remote_workspace_path_, test::api_success(remote_workspace_json(true)));
  // The organization lookup does not ask for "success".
  reply(remote_project_path_, FakeResponse{200, R"({"success":false,"data":)" + remote_project_json() + "}"});
  auto server = start();
  ASSERT_TRUE(server->context());
  // The fields run from organization, project and issue to workspace, branch and repositories. The
  // first comes from the project reply, the next two from the link, and the rest from the local
  // workspace.
  EXPECT_EQ(*server->context(), (McpContext{kOrganization, kRemoteProject, kIssue, kWorkspace, "zq/1a2b-fix-login",
                                            {McpRepoContext{kRepo, "api", "main"}}}));
  EXPECT_EQ(server->tools().size(), 16u);
  EXPECT_NE(server->tools().find("get_context"), nullptr);
  const std::string instructions = *server->info().instructions;
  EXPECT_TRUE(instructions.starts_with("Use 'get_context' to fetch project/issue/workspace metadata for the active "
                                       "Zelqo workspace session when available. A task and project management"));
  // Context note, one space, base text.
  EXPECT_EQ(instructions.size(), 114u + 1 + 871);

  const auto requests = api_.requests();
  ASSERT_EQ(requests.size(), 3u);
  // Rebuilds the expected query by hand: "/home/ci" becomes "%2Fhome%2Fci". Only the slash is
  // encoded, so the working directory must have no other character that needs it.
  std::error_code ec;
  const auto cwd = std::filesystem::canonical(std::filesystem::current_path(), ec).string();
  std::string encoded;
  for (char c : cwd) encoded += c == '/' ? std::string("%2F") : std::string(1, c);
  EXPECT_EQ(requests[0].target, context_path_ + "?ref=" + encoded);
  // The order matters: the workspace id leads to the link, and the link's project id leads to the
  // organization.
  EXPECT_EQ(paths(), (std::vector{context_path_, remote_workspace_path_, remote_project_path_}));

  // Called through the table, the way an agent reaches it, so the registered handler is tested
  // along with the method.
  auto answer = utils::block_on(server->tools().find("get_context")->handler(Json::object()));
  ASSERT_TRUE(answer);
  EXPECT_FALSE(answer->is_error);
  EXPECT_EQ(text_of(*answer)["workspace_repos"][0]["repo_name"], "api");
  EXPECT_EQ(text_of(*answer)["organization_id"], kOrganization.to_string());
}

// Each case breaks the chain of requests at one point. The request count shows where it stopped,
// and the optional ids show what was kept.
TEST_F(StartupContext, EachFailureLeavesItsGap) {
  struct Case {
    const char* name;
    std::optional<FakeResponse> context, remote_workspace, remote_project;
    bool has_context;
    std::optional<Uuid> project, issue, organization;
    std::size_t requests;
  };
  FakeResponse slow = test::api_success(workspace_context_json());
  // The reply is otherwise a good one, so only the delay, 600 ms against a limit of 500 ms, can
  // cost the context.
  slow.delay = 600ms;
  const Case cases[] = {
      {"outside any workspace", test::api_failure("Workspace not found", 404), {}, {}, false, {}, {}, {}, 1},
      {"refused envelope", test::api_failure("no"), {}, {}, false, {}, {}, {}, 1},
      {"null data", test::api_success("null"), {}, {}, false, {}, {}, {}, 1},
      {"slower than 500 ms", slow, {}, {}, false, {}, {}, {}, 1},
      {"not linked", test::api_success(workspace_context_json()), test::api_failure("none", 404), {}, true, {}, {}, {}, 2},
      {"linked without issue", test::api_success(workspace_context_json()),
       test::api_success(remote_workspace_json(false)), test::api_success(remote_project_json()), true,
       kRemoteProject, {}, kOrganization, 3},
      {"project lookup fails", test::api_success(workspace_context_json()),
       test::api_success(remote_workspace_json(true)), FakeResponse{200, "<html/>"}, true, kRemoteProject, kIssue,
       {}, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::lock_guard lock(mu_);
      // Drops the replies of the case before; a leftover link, for example, would give "not
      // linked" a third request.
      replies_.clear();
    }
    if (c.context) reply(context_path_, *c.context);
    if (c.remote_workspace) reply(remote_workspace_path_, *c.remote_workspace);
    if (c.remote_project) reply(remote_project_path_, *c.remote_project);
    // The fake server serves all the cases and keeps every request, so only the difference belongs
    // to this one.
    const auto before = api_.requests().size();
    auto server = start();
    EXPECT_EQ(api_.requests().size() - before, c.requests);
    EXPECT_EQ(server->context().has_value(), c.has_context);
    EXPECT_EQ(server->tools().size(), c.has_context ? 16u : 15u);
    EXPECT_EQ(server->tools().find("get_context") != nullptr, c.has_context);
    if (!c.has_context) {
      // Without a context the note is left out and only the base text remains. The loop then moves
      // on, as there is no context to compare.
      EXPECT_EQ(server->info().instructions->size(), 871u);
      continue;
    }
    // In "project lookup fails" the project and issue survive and only the organization is empty;
    // in "linked without issue" it is the issue that is missing.
    EXPECT_EQ(server->context()->project_id, c.project);
    EXPECT_EQ(server->context()->issue_id, c.issue);
    EXPECT_EQ(server->context()->organization_id, c.organization);
  }
}

// A refused connection must not make `init` fail. The server stays usable with the fifteen tools
// that need no context.
TEST_F(StartupContext, NoApiListeningCostsNoContext) {
  TaskServer server("http://127.0.0.1:" + std::to_string(test::FakeHttpServer::closed_port()));
  utils::block_on(server.init());
  EXPECT_FALSE(server.context());
  EXPECT_EQ(server.tools().size(), 15u);
}

}  // namespace
}  // namespace zq::task_tool_server
