/*
 * Drives the workspace routes over HTTP and checks status codes, bodies, rows, directories and log
 * lines. Most workspaces and processes are inserted by SQL, so a test gets the state it needs
 * without running anything; the two tests that need a real worktree go through create_attempt. The
 * shared API is played by a recording client, which with_remote_client puts into the state before
 * it rebuilds the server, so it must be called before the requests meant to reach that client.
 * Work that goes on after a reply is awaited with eventually, on recorded requests or captured log
 * lines.
 */
#include "server/routes/task_attempts/attempt_routes_fixture.h"

#include "server/middleware/model_loaders.h"
#include "services/remote/remote_client/remote_client.h"
#include "tests/support/log_capture.h"
#include "tests/support/unscripted_remote_client.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <mutex>

namespace zq::server::routes::testing {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using services::remote_client::RemoteClientError;

// The shared API as these routes use it: answers set by the test, requests recorded.
class RecordingRemoteClient final : public test::UnscriptedRemoteClient {
 public:
  // Fails as not signed in whatever answer_ holds, and leaves no entry among the recorded
  // requests.
  boost::asio::awaitable<std::expected<remote_records::ProfileResponse, RemoteClientError>> profile() override {
    co_return std::unexpected(RemoteClientError{RemoteClientError::Kind::Auth, ""});
  }
  // Records the request before answering, so a test that scripts a failure can still see what was
  // sent. The two calls below work the same way.
  boost::asio::awaitable<std::expected<void, RemoteClientError>> create_workspace(
      remote_records::CreateWorkspaceRequest request) override {
    record("POST " + utils::json::to_json(request));
    co_return answer_;
  }
  boost::asio::awaitable<std::expected<void, RemoteClientError>> update_workspace(
      remote_records::UpdateWorkspaceRequest request) override {
    record("PATCH " + utils::json::to_json(request));
    co_return answer_;
  }
  boost::asio::awaitable<std::expected<void, RemoteClientError>> delete_workspace(
      remote_records::DeleteWorkspaceRequest request) override {
    record("DELETE " + utils::json::to_json(request));
    co_return answer_;
  }
  // An error in answer_ wins over exists_, so one assignment makes this call fail together with
  // the three writes.
  boost::asio::awaitable<std::expected<bool, RemoteClientError>> workspace_exists(utils::Uuid id) override {
    record("HEAD " + id.to_string());
    if (!answer_) co_return std::unexpected(answer_.error());
    co_return exists_;
  }

  // Returns a copy made under the lock, because a background task may be recording while the test
  // polls.
  std::vector<std::string> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  // Holds success until a test assigns an error, so a new client accepts what it is sent. The lock
  // covers requests_ only: set this while no request is under way.
  std::expected<void, RemoteClientError> answer_;
  bool exists_ = true;

 private:
  void record(std::string line) {
    std::lock_guard lock(mutex_);
    requests_.push_back(std::move(line));
  }
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
};

class AttemptRoutes : public AttemptRoutesTest {
 protected:
  // A workspace row with a directory of its own (not made on disk).
  utils::Uuid attempt(const utils::Uuid& task_id, std::optional<std::string> dir = std::nullopt) {
    // Without a dir the container_ref stays NULL; the tests on statistics and clean-up count on
    // such a workspace having no directory.
    auto id = utils::Uuid::new_v4();
    sql("INSERT INTO workspaces (id, task_id, container_ref, branch) VALUES (?, ?, ?, 'b')", id, task_id, dir);
    return id;
  }
  // A process of a new session of the workspace, both a second later than the previous ones.
  void process(const utils::Uuid& workspace_id, const std::string& run_reason, const std::string& status,
               const std::string& action = "{}") {
    // The counter rises before use: the first call writes 00:00:01.000, the second 00:00:02.000.
    // The order of calls thus decides which process is the latest. Two digits of seconds allow for
    // 59 calls in a test.
    const std::string at = fmt::format("2026-01-01 00:00:{:02}.000", ++clock_);
    auto session = utils::Uuid::new_v4();
    sql("INSERT INTO sessions (id, workspace_id, created_at) VALUES (?, ?, ?)", session, workspace_id, at);
    sql("INSERT INTO execution_processes (id, session_id, run_reason, status, executor_action, created_at)"
        " VALUES (?, ?, ?, ?, ?, ?)",
        utils::Uuid::new_v4(), session, run_reason, status, action, at);
  }
  // Starts at 0 in each test, since GoogleTest builds a new fixture object for each one.
  int clock_ = 0;
  // Replaces the running server by one whose router is built from the state that now holds the
  // client. The test shares ownership of the client, so it can change the answers and read the
  // requests later on.
  std::shared_ptr<RecordingRemoteClient> with_remote_client() {
    auto client = std::make_shared<RecordingRemoteClient>();
    state_->remote_client = client;
    server_.emplace(router(*state_));
    return client;
  }
  // The rest brings its own leading slash or is empty, as in path(id, "/link"); a query string is
  // appended by the caller.
  std::string path(const utils::Uuid& id, std::string_view rest = "") {
    return "/api/task-attempts/" + id.to_string() + std::string(rest);
  }
};

// An unknown id gives 404 with an empty body and a malformed one 400 without JSON, unlike the
// handlers' own refusals, which come in an envelope.
TEST_F(AttemptRoutes, TheTableLoadsTheWorkspaceBeforeTheHandler) {
  const auto ghost = utils::Uuid::new_v4();
  for (const auto& target : {path(ghost), path(ghost, "/repos"), path(ghost, "/first-message")}) {
    auto missing = get(target);
    EXPECT_EQ(missing.status, 404u) << target;
    EXPECT_EQ(missing.body, "") << "no envelope";
  }
  auto bad = get("/api/task-attempts/not-a-uuid");
  EXPECT_EQ(bad.status, 400u);
  EXPECT_FALSE(bad.body.starts_with("{")) << bad.body;
  // The workspace exists here, so the 405 can only be about the method and not about a missing
  // row.
  EXPECT_EQ(send("PATCH", path(attempt(task(project())))).status, 405u);
  EXPECT_EQ(send("DELETE", "/api/task-attempts").status, 405u);
  // Unlink works on the bare id: no workspace is needed.
  auto unlink = send("POST", path(ghost, "/unlink"));
  // A 400 for an id without a row shows that the request got past any loading and as far as the
  // handler's check for a client.
  EXPECT_EQ(unlink.status, 400u);
  EXPECT_EQ(refusal(unlink), "Remote client not configured");
}

// Uses a small router of its own, whose handler echoes both the captured path and the loaded
// workspace's id, so that one comparison of the body covers both.
TEST_F(AttemptRoutes, TheWildcardLoaderHandsOnTheRestOfThePath) {
  auto ws = attempt(task(project()));
  http::Router files;
  files.get("/task-attempts/{id}/files/{*path}", [](http::Request& req) -> boost::asio::awaitable<http::Response> {
    co_return http::Response::text(200, std::string(*req.param("path")) + " of " +
                                            req.extensions.get<db::models::Workspace>()->id.to_string());
  });
  files.layer(middleware::load_workspace_with_wildcard(state_->db));
  test::TestServer server(std::move(files));
  // Captures from before the first request, so the final check for silence also covers the 404 and
  // the 400.
  test::LogCapture logs;
  auto fetch = [&](const std::string& target) { return test::HttpClient(server.port()).get(target); };
  // The wildcard takes everything after "/files/" with its slashes: "a/b/c.txt" arrives as one
  // parameter.
  auto found = fetch("/task-attempts/" + ws.to_string() + "/files/a/b/c.txt");
  EXPECT_EQ(found.status, 200u);
  EXPECT_EQ(found.body, "a/b/c.txt of " + ws.to_string());
  auto missing = fetch("/task-attempts/" + utils::Uuid::new_v4().to_string() + "/files/a");
  EXPECT_EQ(missing.status, 404u);
  EXPECT_EQ(missing.body, "");
  EXPECT_EQ(fetch("/task-attempts/x/files/a").status, 400u);
  EXPECT_EQ(logs.text(), "") << "the wildcard loaders write no log line";
}

TEST_F(AttemptRoutes, QueriesListReadAndShowTheFirstPrompt) {
  auto t = task(project()), other = task(project());
  // Two workspaces for t and one for the other task: the plain list must give 3 and the filtered
  // one 2.
  auto first = attempt(t), second = attempt(t);
  attempt(other);
  auto all = data(get("/api/task-attempts"));
  EXPECT_EQ(all.size(), 3u);
  auto of_task = data(get("/api/task-attempts?task_id=" + t.to_string()));
  ASSERT_EQ(of_task.size(), 2u);
  // A task id that matches nothing gives an empty list and no 404, while text that is no id at all
  // is a 400.
  EXPECT_EQ(data(get("/api/task-attempts?task_id=" + utils::Uuid::new_v4().to_string())), Json::array());
  EXPECT_EQ(get("/api/task-attempts?task_id=nope").status, 400u);

  auto missing_task = get("/api/task-attempts/with-status");
  EXPECT_EQ(missing_task.status, 400u);
  EXPECT_EQ(refusal(missing_task), "task_id is required");
  // The first workspace gets only a running dev server. The second has a completed run followed by
  // a killed one, so it must read as errored although its earlier run went well.
  process(first, "devserver", "running");
  process(second, "codingagent", "completed");
  process(second, "setupscript", "killed");
  auto statuses = data(get("/api/task-attempts/with-status?task_id=" + t.to_string()));
  ASSERT_EQ(statuses.size(), 2u);
  // Looks at the id of each entry instead of its position, so the test does not depend on the
  // list's order.
  for (const auto& w : statuses) {
    const bool is_second = w["id"] == second.to_string();
    EXPECT_EQ(w["is_running"], false) << "a dev server is not a run of the attempt";
    EXPECT_EQ(w["is_errored"], is_second);
  }

  EXPECT_EQ(data(get(path(first)))["id"], first.to_string());
  // Null and not an error: up to here the workspace has only a dev server process, whose action
  // "{}" holds no prompt.
  EXPECT_TRUE(data(get(path(first, "/first-message"))).is_null());
  // The script's process is stored before the agent's and carries no prompt, so the lookup has to
  // pass over it to reach the agent's request.
  const std::string script =
      R"({"typ":{"type":"ScriptRequest","script":"make","language":"Bash","context":"SetupScript","working_dir":null},"next_action":null})";
  const std::string agent =
      R"({"typ":{"type":"CodingAgentInitialRequest","prompt":"  <project-context>rules</project-context>\n\n  Fix it",)"
      R"("executor_profile_id":{"executor":"CLAUDE_CODE"},"working_dir":null},"next_action":null})";
  process(first, "setupscript", "completed", script);
  process(first, "codingagent", "completed", agent);
  // The stored prompt opens with a project-context block between blanks; the reply drops the block
  // and trims the rest, leaving "Fix it".
  EXPECT_EQ(data(get(path(first, "/first-message"))), "Fix it");
}

TEST_F(AttemptRoutes, UpdateRenamesPinsAndArchivesOnce) {
  auto ws = attempt(task(project()));
  sql("UPDATE workspaces SET name = 'old' WHERE id = ?", ws);
  // An empty object sets no field, so the name stays.
  auto unchanged = data(send("PUT", path(ws), Json::object()));
  EXPECT_EQ(unchanged["name"], "old");
  // An explicit null counts as absent. Only the empty string, on the next line, clears the name to
  // null.
  EXPECT_EQ(data(send("PUT", path(ws), {{"name", nullptr}, {"archived", nullptr}}))["name"], "old");
  EXPECT_TRUE(data(send("PUT", path(ws), {{"name", ""}}))["name"].is_null());
  EXPECT_EQ(data(send("PUT", path(ws), {{"pinned", true}}))["pinned"], true);

  test::LogCapture logs;
  auto archived = data(send("PUT", path(ws), {{"archived", true}}));
  EXPECT_EQ(archived["archived"], true);
  // The row is archived already, so this second request must succeed without starting the
  // archiving again.
  EXPECT_EQ(data(send("PUT", path(ws), {{"archived", true}}))["archived"], true);
  EXPECT_EQ(data(send("PUT", path(ws), {{"archived", false}}))["archived"], false);
  EXPECT_EQ(logs.count("Failed to archive workspace"), 0) << logs.text();
  // The body may also be an array that gives the fields by position, where null leaves a field as
  // it was.
  EXPECT_EQ(send("PUT", path(ws), Json::array({true, nullptr, "x"})).status, 200u) << "positional form";
  // The body is valid JSON of the wrong type, which is a 422 and not a 400.
  EXPECT_EQ(send("PUT", path(ws), {{"pinned", "yes"}}).status, 422u);
}

// The pin is sent first and must leave no trace: the two requests recorded afterwards both stem
// from the rename.
TEST_F(AttemptRoutes, UpdateMirrorsNameAndArchiveToTheSharedApi) {
  auto client = with_remote_client();
  auto ws = attempt(task(project()));
  const std::string id = ws.to_string();
  ASSERT_EQ(send("PUT", path(ws), {{"pinned", true}}).status, 200u);
  ASSERT_EQ(send("PUT", path(ws), {{"name", ""}}).status, 200u);
  // The sync runs in the background, so the replies may arrive before its requests. One sync makes
  // two: HEAD to see whether the workspace is known, then PATCH.
  ASSERT_TRUE(eventually([&] { return client->requests().size() == 2; }));
  // The empty name is sent as "", not dropped, while the unset archived flag and the missing
  // statistics do not appear in the JSON at all.
  EXPECT_EQ(client->requests(), (std::vector<std::string>{"HEAD " + id, R"(PATCH {"local_workspace_id":")" + id +
                                                                          R"(","name":""})"}))
      << "a pin alone never reaches the shared API; a directory-less workspace has no statistics";

  client->answer_ = std::unexpected(RemoteClientError{RemoteClientError::Kind::Auth, ""});
  test::LogCapture logs;
  // The value false still counts as a field that was given, so this starts a sync even though the
  // workspace was not archived before. The sync then fails on its own, after the row is saved.
  EXPECT_EQ(send("PUT", path(ws), {{"archived", false}}).status, 200u) << "a signed-out user still updates";
  EXPECT_TRUE(eventually([&] { return logs.count("sync skipped: not authenticated") == 1; })) << logs.text();
}

TEST_F(AttemptRoutes, LinkAndUnlinkGoThroughTheSharedApi) {
  auto ws = attempt(task(project()));
  const Json link{{"project_id", utils::Uuid::new_v4().to_string()}, {"issue_id", utils::Uuid::new_v4().to_string()}};
  EXPECT_EQ(refusal(send("POST", path(ws, "/link"), link)), "Remote client not configured");

  auto client = with_remote_client();
  sql("UPDATE workspaces SET name = 'n' WHERE id = ?", ws);
  EXPECT_TRUE(data(send("POST", path(ws, "/link"), link)).is_null());
  // No polling is needed here: linking waits for the shared API before it replies.
  ASSERT_EQ(client->requests().size(), 1u);
  // An ordered_json keeps the keys as inserted, which makes its dump comparable with the recorded
  // text; plain Json would sort them by name.
  const nlohmann::ordered_json sent{{"project_id", link["project_id"]}, {"local_workspace_id", ws.to_string()},
                  {"issue_id", link["issue_id"]},     {"name", "n"},
                  {"archived", false}};
  EXPECT_EQ(client->requests()[0], "POST " + sent.dump());
  // Without an issue_id the body does not fit the request type, so it is refused before the client
  // is called.
  EXPECT_EQ(send("POST", path(ws, "/link"), {{"project_id", link["project_id"]}}).status, 422u);

  const auto ghost = utils::Uuid::new_v4();
  // A 404 from the shared API means it holds no such workspace, which is what unlinking is after,
  // so the route reports success.
  client->answer_ = std::unexpected(RemoteClientError{RemoteClientError::Kind::Http, "", 404});
  EXPECT_TRUE(data(send("POST", path(ghost, "/unlink"))).is_null()) << "nothing left to delete";
  EXPECT_EQ(client->requests().back(), R"(DELETE {"local_workspace_id":")" + ghost.to_string() + R"("})");

  // How a failure of the shared API reaches the browser. An HTTP status is passed on with the
  // "error" text of a JSON body, or with the plain body when it is not JSON. A status such as 42,
  // which cannot be sent on, becomes 502. A transport failure is also 502, with a fixed message in
  // place of its own text "down".
  struct Case {
    RemoteClientError error;
    unsigned status;
    std::string message;
  };
  for (const auto& c : std::vector<Case>{
           {{RemoteClientError::Kind::Auth, ""}, 401, "Unauthorized. Please sign in again."},
           {{RemoteClientError::Kind::Http, R"({"error":"already linked"})", 409}, 409, "already linked"},
           {{RemoteClientError::Kind::Http, "plain", 42}, 502, "plain"},
           {{RemoteClientError::Kind::Transport, "down"}, 502, "Remote service unavailable. Please try again."},
       }) {
    client->answer_ = std::unexpected(c.error);
    auto reply = send("POST", path(ws, "/link"), link);
    EXPECT_EQ(reply.status, c.status) << c.error.message();
    EXPECT_EQ(refusal(reply), c.message);
  }
  // Unlinking forgives the 404 alone; a 500 is passed on.
  client->answer_ = std::unexpected(RemoteClientError{RemoteClientError::Kind::Http, "boom", 500});
  EXPECT_EQ(send("POST", path(ghost, "/unlink")).status, 500u);
}

TEST_F(AttemptRoutes, DeletionRefusesRunningWorkAndDetachesChildTasks) {
  auto p = project();
  auto t = task(p);
  // Two workspaces of one task: one with a running agent, which blocks deletion, and one with just
  // a dev server, which is stopped instead.
  auto busy = attempt(t), dev_only = attempt(t);
  process(busy, "codingagent", "running");
  process(busy, "devserver", "running");
  auto refused = send("DELETE", path(busy));
  EXPECT_EQ(refused.status, 409u);
  EXPECT_EQ(refusal(refused), "Cannot delete workspace while processes are running. Stop all processes first.");
  EXPECT_TRUE(workspace_row(busy));

  process(dev_only, "devserver", "running");
  auto child = task(p, "child");
  // Makes the child task hang on the workspace about to go. The deletion must set this reference
  // to NULL and keep the task.
  sql("UPDATE tasks SET parent_workspace_id = ? WHERE id = ?", dev_only, child);
  test::LogCapture logs;
  auto deleted = send("DELETE", path(dev_only) + "?delete_remote=true");
  EXPECT_EQ(deleted.status, 202u) << deleted.body;
  EXPECT_TRUE(parsed(deleted)["success"].get<bool>());
  EXPECT_FALSE(workspace_row(dev_only));
  EXPECT_EQ(count("SELECT count(*) FROM tasks WHERE id = ? AND parent_workspace_id IS NULL", child), 1);
  EXPECT_EQ(logs.count("Stopping dev server"), 1) << logs.text();
  // No client is installed, so the wish to delete the remote copy is logged and skipped, and the
  // local deletion still succeeds.
  EXPECT_EQ(logs.count("Remote client not available, skipping remote deletion for " + dev_only.to_string()), 1);
  EXPECT_EQ(logs.count("Starting background cleanup"), 0) << "no directory, no clean-up";
  // This workspace still has a running agent, so a 400 in place of the earlier 409 shows that the
  // query is read before the running work is looked at.
  EXPECT_EQ(send("DELETE", path(busy) + "?delete_branches=maybe").status, 400u);
}

TEST_F(AttemptRoutes, DeletionRemovesWorktreesAndBranchesAfterTheReply) {
  auto t = task(project(), "Remove me");
  auto api = source("api");
  auto created = data(create_attempt(t, Json::array({repo_input(api.id)})));
  const auto id = *utils::Uuid::parse(created["id"].get<std::string>());
  start_failure(id);
  // Read before the deletion, because the row that names the directory will be gone afterwards.
  const fs::path dir = *workspace_row(id)->container_ref;
  const std::string branch = created["branch"];
  ASSERT_TRUE(fs::exists(dir / "api" / "README.md"));

  auto client = with_remote_client();
  // Unlike unlinking, a deletion logs a 404 from the shared API as a failure; the reply stays 202
  // all the same.
  client->answer_ = std::unexpected(RemoteClientError{RemoteClientError::Kind::Http, "", 404});
  test::LogCapture logs;
  EXPECT_EQ(send("DELETE", path(id) + "?delete_remote=true&delete_branches=true").status, 202u);
  // The clean-up goes on after the reply. This log line marks the point from which the directory
  // and the branch can be checked without more waiting.
  EXPECT_TRUE(eventually([&] { return logs.count("Deleted branch '" + branch + "' from repo") == 1; })) << logs.text();
  EXPECT_FALSE(fs::exists(dir));
  // Git prints nothing when no branch matches the name.
  EXPECT_EQ(api.git.git({"branch", "--list", branch}), "");
  EXPECT_EQ(logs.count("Failed to delete remote workspace for " + id.to_string()), 1) << logs.text();
}

TEST_F(AttemptRoutes, ActivationTurnsAReferenceIntoAWorktreeOnce) {
  auto t = task(project(), "Two repos");
  auto api = source("api"), web = source("web");
  auto created = data(create_attempt(t, Json::array({repo_input(api.id)})));
  const auto id = *utils::Uuid::parse(created["id"].get<std::string>());
  start_failure(id);
  const fs::path dir = *workspace_row(id)->container_ref;
  // The second repository joins as a reference: a link to its source.
  sql("INSERT INTO workspace_repos (id, workspace_id, repo_id, target_branch, worktree_status)"
      " VALUES (?, ?, ?, 'main', 'reference')",
      utils::Uuid::new_v4(), id, web.id);
  // Stands for how a reference looks on disk: activation has to replace this link by a worktree.
  fs::create_directory_symlink(web.git.path(), dir / "web");

  const Json expected{{"repo_id", web.id.to_string()}, {"worktree_status", "active"}};
  EXPECT_EQ(data(send("POST", path(id, "/activate-repo"), {{"repo_id", web.id.to_string()}})), expected);
  EXPECT_FALSE(fs::is_symlink(dir / "web"));
  // In a linked worktree .git is a file that points to the repository; in the source itself it
  // would be a directory.
  EXPECT_TRUE(fs::is_regular_file(dir / "web" / ".git"));
  // The new worktree is on the branch made for the attempt, not on the target branch main. Git
  // ends its output with a line break.
  EXPECT_EQ(test::GitRepo::at(dir / "web").git({"branch", "--show-current"}), created["branch"].get<std::string>() + "\n");
  // Counts over the whole table: the first repository's row was active before, the second has just
  // become so.
  EXPECT_EQ(count("SELECT count(*) FROM workspace_repos WHERE worktree_status = 'active'"), 2);
  // Already active: nothing is touched, not even a missing directory.
  fs::remove_all(dir / "web");
  // Gives the same answer from the row's status alone, this time with the body in its positional
  // form.
  EXPECT_EQ(data(send("POST", path(id, "/activate-repo"), Json::array({web.id.to_string()}))), expected);
  EXPECT_FALSE(fs::exists(dir / "web"));

  // This repository is registered but was never joined to the workspace, and that is enough for a
  // 404.
  auto outsider = source("other");
  auto missing = send("POST", path(id, "/activate-repo"), {{"repo_id", outsider.id.to_string()}});
  EXPECT_EQ(missing.status, 404u);
  EXPECT_EQ(refusal(missing), "Repository not found.");
}

}  // namespace
}  // namespace zq::server::routes::testing
