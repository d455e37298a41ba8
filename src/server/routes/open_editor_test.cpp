/*
 * Tests the routes that open a project, repository or attempt in an editor, and the attempt routes
 * for relationships, mark-seen and stop. Two shell scripts named code and cursor stand in for real
 * editors: PATH finds them first, they write their arguments into record_, and launched() waits
 * for that text. Requests go over HTTP, while rows that need exact values are written with SQL. A
 * recorded file stays until it is removed or overwritten, so a test that starts the same script
 * again has to delete it first, or it may read the earlier run.
 */
#include "server/routes/open_editor.h"

#include "server/routes/analytics_collector.h"
#include "server/routes/task_attempts/attempt_routes_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace zq::server::routes::testing {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Editors on the test PATH that record the arguments they were started
// with; analytics sent to a loopback collector.
class EditorRoutes : public AttemptRoutesTest {
 protected:
  EditorRoutes() {
    for (auto name : {"code", "cursor"}) {
      // The script prints its arguments one to a line, so a single path is recorded as that path
      // and a newline. Each run replaces the file. The unnamed stream closes at the end of the
      // statement, before the script can be run.
      std::ofstream(tools_ / name) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << (record_ / name).string() << "'\n";
      // Gives the execute permission, without which the script could not be started.
      fs::permissions(tools_ / name, fs::perms::owner_all);
    }
    server_.emplace(router(*state_));
  }
  // The arguments the editor `name` was started with, once it has run; "" when it never ran.
  std::string launched(const std::string& name, std::chrono::seconds limit = std::chrono::seconds(30)) {
    std::string text;
    // The editor runs as a process of its own, so its file is polled for. On a timeout text is
    // still empty, and tests that expect no launch pass a short limit because they have to wait it
    // out.
    eventually(
        [&] {
          std::ifstream in(record_ / name);
          std::stringstream s;
          s << in.rdbuf();
          text = s.str();
          // The shell creates the file before printf fills it, so an empty file counts as not yet
          // run.
          return !text.empty();
        },
        limit);
    return text;
  }
  void remote_mode() {
    // Works on a copy and puts it back whole. The server need not be rebuilt, because
    // open_in_editor() reads the settings at each call.
    auto config = state_->config->snapshot();
    config.editor.remote_ssh_host = "devbox";
    state_->config->replace(std::move(config));
  }
  std::string project_with_repos(const std::vector<utils::Uuid>& repos) {
    auto id = project();
    for (const auto& repo : repos)
      sql("INSERT INTO project_repos (id, project_id, repo_id) VALUES (?, ?, ?)", utils::Uuid::new_v4(), id, repo);
    return id.to_string();
  }
  // An attempt made by the API over these repositories, its start finished.
  std::pair<utils::Uuid, fs::path> made_attempt(const std::vector<utils::Uuid>& repos) {
    Json inputs = Json::array();
    for (const auto& r : repos) inputs.push_back(repo_input(r));
    auto created = data(create_attempt(task(project()), inputs));
    const auto id = *utils::Uuid::parse(created["id"].get<std::string>());
    start_failure(id);
    // The directory is read from the row once the start has finished; the dereference relies on it
    // being set by then.
    return {id, *workspace_row(id)->container_ref};
  }

  AnalyticsCollector analytics_{*state_};
  // The order of these members matters: path_value_ is built from tools_, and path_ takes the
  // characters of path_value_, so each must be declared after the one it uses.
  test::TempDir tools_, record_;
  // The scripts' directory comes first, so they win over editors installed on the machine, while
  // the shell's usual tools are still found.
  std::string path_value_ = tools_.path().string() + ":" + std::getenv("PATH");
  test::ScopedEnv path_{"PATH", path_value_.c_str()};
};

TEST_F(EditorRoutes, AProjectOpensItsFirstRepositoryOrAFolderItKnows) {
  // Zeta is linked to the project first, so opening alpha proves that the display name decides and
  // not the order of insertion.
  auto zeta = source("zeta"), alpha = source("alpha");
  const auto id = project_with_repos({zeta.id, alpha.id});
  auto opened = data(send("POST", "/api/projects/" + id + "/open-editor", Json(nullptr)));
  EXPECT_TRUE(opened["url"].is_null());
  EXPECT_EQ(launched("code"), alpha.git.path().string() + "\n") << "the first by display name";
  // Comparing the dumped text of ordered JSON checks the order of the keys as well as their
  // values.
  EXPECT_EQ(analytics_.only("project_editor_opened").dump(),
            nlohmann::ordered_json({{"project_id", id}, {"editor_type", nullptr}, {"remote_mode", false}}).dump());

  // A folder inside a registered repository opens even for a project without repositories.
  fs::create_directories(zeta.git.path() / "docs");
  const auto empty = project().to_string();
  data(send("POST", "/api/projects/" + empty + "/open-editor",
            {{"editor_type", "CURSOR"}, {"git_repo_path", (zeta.git.path() / "docs").string()}}));
  EXPECT_EQ(launched("cursor"), (zeta.git.path() / "docs").string() + "\n");
  EXPECT_EQ(state_->config->snapshot().editor.editor_type, services::config::EditorType::VS_CODE)
      << "the override is for this call only";
}

TEST_F(EditorRoutes, AProjectRefusesFoldersOutsideWhatItKnows) {
  auto api = source("api");
  const auto id = project_with_repos({api.id});
  fs::create_directories(tmp_.path() / "elsewhere");
  // The link's own path lies inside the repository but its target does not, so a check of the text
  // alone would let it through.
  fs::create_symlink(tmp_.path() / "elsewhere", api.git.path() / "escape");
  // Four ways to miss: a folder outside, a link leading outside, a climb out through "..", and a
  // folder that does not exist.
  for (const auto& folder : {(tmp_.path() / "elsewhere").string(), (api.git.path() / "escape").string(),
                             (api.git.path() / ".." / "..").string(), std::string("/nonexistent/folder")}) {
    auto r = send("POST", "/api/projects/" + id + "/open-editor", {{"git_repo_path", folder}});
    EXPECT_EQ(r.status, 400u) << folder;
    EXPECT_NE(refusal(r).find("git_repo_path must lie inside"), std::string::npos) << folder;
  }
  auto none = send("POST", "/api/projects/" + project().to_string() + "/open-editor", Json(nullptr));
  EXPECT_EQ(none.status, 400u);
  EXPECT_EQ(refusal(none), "Project has no repositories");
  // Sends no body at all, unlike Json(nullptr), which sends the JSON text null and is accepted as
  // a request without options.
  auto empty_body = test::HttpClient(server_->port())
                        .request("POST", "/api/projects/" + id + "/open-editor", {{"Content-Type", "application/json"}});
  EXPECT_EQ(empty_body.status, 400u) << "an empty body is no JSON";
  EXPECT_EQ(launched("code", std::chrono::seconds(1)), "") << "nothing was opened";
}

TEST_F(EditorRoutes, ARepositoryOpensItsOwnFolderAndReportsAMissingEditor) {
  auto api = source("api");
  const auto repo = "/api/repos/" + api.id.to_string() + "/open-editor";
  data(send("POST", repo, {{"git_repo_path", "/somewhere/else"}}));
  EXPECT_EQ(launched("code"), api.git.path().string() + "\n") << "git_repo_path is ignored";
  EXPECT_EQ(analytics_.only("repo_editor_opened").dump(),
            nlohmann::ordered_json({{"repo_id", api.id.to_string()}, {"editor_type", nullptr}, {"remote_mode", false}})
                .dump());
  // No zed script is made in tools_, so this expects a machine that has none on its PATH either.
  auto missing = send("POST", repo, {{"editor_type", "ZED"}});
  EXPECT_EQ(missing.status, 400u);
  EXPECT_EQ(refusal(missing), "Editor executable 'zed' not found in PATH");
  EXPECT_EQ(send("POST", "/api/repos/" + utils::Uuid::new_v4().to_string() + "/open-editor", Json(nullptr)).status,
            400u);
}

TEST_F(EditorRoutes, RemoteModeAnswersTheUrlAndStartsNothing) {
  remote_mode();
  auto api = source("api");
  auto opened = data(send("POST", "/api/repos/" + api.id.to_string() + "/open-editor", Json(nullptr)));
  // The SSH host set by remote_mode() follows the plus sign, and the path joins directly because
  // it is absolute: host devbox and path /tmp/api give "...ssh-remote+devbox/tmp/api".
  EXPECT_EQ(opened["url"], "vscode://vscode-remote/ssh-remote+devbox" + api.git.path().string());
  EXPECT_EQ(analytics_.only("repo_editor_opened")["remote_mode"], true);
  EXPECT_EQ(launched("code", std::chrono::seconds(1)), "");
}

TEST_F(EditorRoutes, AnAttemptOpensItsWorktreeOrAFileInsideIt) {
  auto api = source("api"), web = source("web");
  auto [single, single_dir] = made_attempt({api.id});
  const auto open = [&](const utils::Uuid& id, const Json& body) {
    return send("POST", "/api/task-attempts/" + id.to_string() + "/open-editor", body);
  };
  data(open(single, Json::object()));
  EXPECT_EQ(launched("code"), (single_dir / "api").string() + "\n") << "one repository: its worktree";
  EXPECT_EQ(analytics_.only("task_attempt_editor_opened").dump(),
            nlohmann::ordered_json(
                {{"workspace_id", single.to_string()}, {"editor_type", nullptr}, {"remote_mode", false}})
                .dump());

  auto [pair, pair_dir] = made_attempt({api.id, web.id});
  data(open(pair, {{"editor_type", "CURSOR"}}));
  EXPECT_EQ(launched("cursor"), pair_dir.string() + "\n") << "two repositories: the workspace directory";
  // The file still holds the path from the launch before. Without this, launched() could return
  // that text at once instead of waiting for the new run.
  fs::remove(record_ / "cursor");
  data(open(single, {{"editor_type", "CURSOR"}, {"file_path", "api/README.md"}}));
  EXPECT_EQ(launched("cursor"), (single_dir / "api" / "README.md").string() + "\n")
      << "file_path is relative to the workspace directory";

  // Makes "out/x" a path that has no ".." and is not absolute, yet leaves the workspace through
  // the link.
  fs::create_symlink(tmp_.path(), single_dir / "out");
  for (const auto* bad : {"../secret", "/etc", "api/../../x", "out/x"}) {
    auto r = open(single, {{"file_path", bad}});
    EXPECT_EQ(r.status, 400u) << bad;
    EXPECT_EQ(refusal(r), "file_path must be a relative path inside the workspace") << bad;
  }
}

TEST_F(EditorRoutes, RelationshipsShowParentAndChildrenNewestFirst) {
  const auto p = project();
  const auto parent_task = task(p, "parent");
  const auto parent_ws = utils::Uuid::new_v4(), ws = utils::Uuid::new_v4(), gone = utils::Uuid::new_v4();
  sql("INSERT INTO workspaces (id, task_id, branch) VALUES (?, ?, 'b')", parent_ws, parent_task);
  const auto current = task(p, "current");
  // The links form a chain: a task names the workspace it came from, and a workspace names its
  // task. The parent is found through parent_ws, and the children are the tasks that name ws.
  sql("UPDATE tasks SET parent_workspace_id = ? WHERE id = ?", parent_ws, current);
  sql("INSERT INTO workspaces (id, task_id, branch) VALUES (?, ?, 'b')", ws, current);
  for (int i = 0; i < 3; ++i) {
    auto child = task(p, "child " + std::to_string(i));
    // Creation times are set by hand, since rows made in quick succession could tie. Child 0 gets
    // January 1 and child 2 January 3, so newest first begins with child 2.
    sql("UPDATE tasks SET parent_workspace_id = ?, created_at = ? WHERE id = ?", ws,
        "2026-01-0" + std::to_string(i + 1) + " 00:00:00.000", child);
  }
  auto family = data(get("/api/task-attempts/" + ws.to_string() + "/children"));
  EXPECT_EQ(family["parent_task"]["id"], parent_task.to_string());
  EXPECT_EQ(family["current_workspace"]["id"], ws.to_string());
  ASSERT_EQ(family["children"].size(), 3u);
  EXPECT_EQ(family["children"][0]["title"], "child 2");
  EXPECT_EQ(family["children"][2]["title"], "child 0");
  EXPECT_EQ(analytics_.only("task_attempt_children_viewed").dump(),
            nlohmann::ordered_json({{"workspace_id", ws.to_string()}, {"children_count", 3}, {"parent_count", 1}})
                .dump());

  // A parent workspace that no longer exists is no error.
  const auto orphan = task(p, "orphan"), orphan_ws = utils::Uuid::new_v4();
  // The constraint is lifted just long enough to store a reference to a workspace that does not
  // exist.
  sql("PRAGMA foreign_keys = OFF");
  sql("UPDATE tasks SET parent_workspace_id = ? WHERE id = ?", gone, orphan);
  sql("PRAGMA foreign_keys = ON");
  sql("INSERT INTO workspaces (id, task_id, branch) VALUES (?, ?, 'b')", orphan_ws, orphan);
  auto alone = data(get("/api/task-attempts/" + orphan_ws.to_string() + "/children"));
  EXPECT_TRUE(alone["parent_task"].is_null());
  EXPECT_EQ(alone["children"], Json::array());
}

TEST_F(EditorRoutes, MarkSeenTouchesOnlyTheWorkspacesUnseenTurns) {
  const auto t = task(project());
  // Two workspaces get turns and the third gets none, to cover the case with nothing to mark.
  const auto mine = utils::Uuid::new_v4(), other = utils::Uuid::new_v4(), empty = utils::Uuid::new_v4();
  for (const auto& ws : {mine, other, empty})
    sql("INSERT INTO workspaces (id, task_id, branch) VALUES (?, ?, 'b')", ws, t);
  // A time far in the past makes any update visible. The fixed format sorts as text in time order,
  // so the queries can compare with a plain ">".
  const std::string old = "2020-01-01 00:00:00.000";
  for (const auto& ws : {mine, other}) {
    const auto session = utils::Uuid::new_v4(), process = utils::Uuid::new_v4();
    sql("INSERT INTO sessions (id, workspace_id) VALUES (?, ?)", session, ws);
    sql("INSERT INTO execution_processes (id, session_id, run_reason, status, executor_action)"
        " VALUES (?, ?, 'codingagent', 'completed', '{}')",
        process, session);
    // One unseen and one seen turn for each of the two workspaces: four turns, two of them unseen.
    // Marking one workspace leaves one unseen.
    for (int seen : {0, 1})
      sql("INSERT INTO coding_agent_turns (id, execution_process_id, seen, updated_at) VALUES (?, ?, ?, ?)",
          utils::Uuid::new_v4(), process, seen, old);
  }
  const auto mark = [&](const utils::Uuid& ws) {
    return send("PUT", "/api/task-attempts/" + ws.to_string() + "/mark-seen");
  };
  EXPECT_TRUE(data(mark(mine)).is_null());
  EXPECT_EQ(count("SELECT count(*) FROM coding_agent_turns WHERE seen = 0"), 1) << "the other workspace's stays";
  const auto stamped = count("SELECT count(*) FROM coding_agent_turns WHERE updated_at > ?", old);
  EXPECT_EQ(stamped, 1) << "only the turn that changed gets a new time";
  EXPECT_TRUE(data(mark(mine)).is_null());
  // The second call finds nothing unseen and so changes no row; the count of newer times stays at
  // 1.
  EXPECT_EQ(count("SELECT count(*) FROM coding_agent_turns WHERE updated_at > ?", old), 1);
  EXPECT_TRUE(data(mark(empty)).is_null());
}

TEST_F(EditorRoutes, StoppingAnIdleAttemptSucceedsAndIsCounted) {
  const auto ws = utils::Uuid::new_v4();
  // The workspace has no session and no process, so there is nothing to stop, and the route still
  // answers with success.
  sql("INSERT INTO workspaces (id, task_id, branch) VALUES (?, ?, 'b')", ws, task(project()));
  EXPECT_TRUE(data(send("POST", "/api/task-attempts/" + ws.to_string() + "/stop")).is_null());
  EXPECT_EQ(analytics_.only("task_attempt_stopped").dump(),
            nlohmann::ordered_json({{"workspace_id", ws.to_string()}}).dump());
}

}  // namespace
}  // namespace zq::server::routes::testing
