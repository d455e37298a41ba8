/*
 * Tests the POST /api/task-attempts/summary route through the running test server, from the
 * request body to each field of the answer. SummaryRoutes adds request helpers and row writers to
 * whichever fixture it is given. Summaries uses it with running scripts and approvals,
 * SummaryStats with real git worktrees. Most rows are written straight into the tables with fixed
 * times, so a test decides what counts as latest. The helpers then read the summaries back either
 * in answer order or keyed by workspace.
 */
#include "executors/logs/patch.h"
#include "server/routes/process_routes_fixture.h"
#include "server/routes/task_attempts/git_actions_fixture.h"
#include "services/attempts/approvals/approvals.h"
#include "tests/support/http_client.h"
#include "utils/values/approvals.h"

#include <gtest/gtest.h>

#include <map>

namespace zq::server::routes::testing {
namespace {

namespace fs = std::filesystem;
namespace logs = executors::logs;
using Json = nlohmann::json;

// Expects a summary whose workspace_id is a valid UUID string, because the parse result is
// dereferenced unchecked.
utils::Uuid workspace_of(const Json& summary) {
  return *utils::Uuid::parse(summary["workspace_id"].get<std::string>());
}

// What both fixtures need: the request, the answer by workspace, and rows
// written straight into the database.
template <class Base>
class SummaryRoutes : public Base {
 protected:
  // The base class depends on the template parameter, so its members are found only through
  // this->.
  test::HttpReply summaries(bool archived) {
    return this->call("POST", "/api/task-attempts/summary", Json{{"archived", archived}});
  }
  std::vector<Json> summary_list(bool archived) {
    auto d = this->data(summaries(archived));
    // An answer without a data object gives an empty list, so a refused request shows up as a
    // failed comparison in the test.
    return d.is_object() ? d["summaries"].template get<std::vector<Json>>() : std::vector<Json>{};
  }
  // Drops the answer's order; a test that checks the order uses summary_list with ids_of instead.
  std::map<utils::Uuid, Json> by_workspace(bool archived) {
    std::map<utils::Uuid, Json> out;
    for (auto& s : summary_list(archived)) out.emplace(workspace_of(s), s);
    return out;
  }
  static std::vector<utils::Uuid> ids_of(const std::vector<Json>& list) {
    std::vector<utils::Uuid> ids;
    for (const auto& s : list) ids.push_back(workspace_of(s));
    return ids;
  }
  // A workspace that never had a directory.
  utils::Uuid bare_workspace(bool archived, const std::string& updated_at) {
    auto id = utils::Uuid::new_v4();
    // A workspace row needs a task and a task needs a project, so both are made fresh here.
    // updated_at is given by the caller because the answer is sorted by it.
    this->sql("INSERT INTO workspaces (id, task_id, branch, archived, updated_at) VALUES (?, ?, 'b', ?, ?)", id,
              this->task(this->project()), archived, updated_at);
    return id;
  }
  utils::Uuid session_of(const utils::Uuid& workspace) {
    auto id = utils::Uuid::new_v4();
    this->sql("INSERT INTO sessions (id, workspace_id) VALUES (?, ?)", id, workspace);
    return id;
  }
  utils::Uuid process(const utils::Uuid& session, const std::string& run_reason, const std::string& status,
                      const std::string& created_at, bool dropped = false) {
    auto id = utils::Uuid::new_v4();
    // ?4 and ?5 reuse the bound status and created_at. A "completed" run created at 2020-01-01 is
    // therefore also completed at that time, while a "running" one gets NULL.
    this->sql("INSERT INTO execution_processes (id, session_id, run_reason, status, created_at, dropped, completed_at)"
              " VALUES (?, ?, ?, ?, ?, ?, CASE WHEN ?4 = 'running' THEN NULL ELSE ?5 END)",
              id, session, run_reason, status, created_at, dropped);
    return id;
  }
  // The turn hangs on a process, so the workspace is reached through process and session.
  void turn(const utils::Uuid& process, bool seen) {
    this->sql("INSERT INTO coding_agent_turns (id, execution_process_id, seen) VALUES (?, ?, ?)", utils::Uuid::new_v4(),
              process, seen);
  }
  // created_at decides between several pull requests of one workspace; number and URL are the same
  // for all of them.
  void pr(const utils::Uuid& workspace, const std::string& status, const std::string& created_at) {
    this->sql("INSERT INTO merges (id, workspace_id, merge_type, pr_number, pr_url, pr_status, target_branch_name,"
              " created_at) VALUES (?, ?, 'pr', 1, 'https://example.com/pr/1', ?, 'main', ?)",
              utils::Uuid::new_v4(), workspace, status, created_at);
  }
  // Fills merge_commit and leaves the pull request columns out, so the row has no pr_status to
  // report.
  void direct(const utils::Uuid& workspace, const std::string& created_at) {
    this->sql("INSERT INTO merges (id, workspace_id, merge_type, merge_commit, target_branch_name, created_at)"
              " VALUES (?, ?, 'direct', 'abc', 'main', ?)",
              utils::Uuid::new_v4(), workspace, created_at);
  }
};

class Summaries : public SummaryRoutes<ProcessRoutesTest> {};

TEST_F(Summaries, NoWorkspacesAndRefusedBodies) {
  // The one workspace is not archived, so the empty answer to an archived request comes from the
  // filter and not from an empty table.
  bare_workspace(false, "2021-01-01 00:00:00.000");
  auto none = summaries(true);
  EXPECT_EQ(none.status, 200u);
  // Compares the raw text, which also fixes the key order and the explicit nulls of the envelope.
  EXPECT_EQ(none.body, R"({"success":true,"data":{"summaries":[]},"error_data":null,"message":null})");

  // A missing field, a wrong type and a repeated key. They are sent as raw text because a Json
  // value could not hold the same key twice.
  for (const std::string body : {R"({})", R"({"archived":"yes"})", R"({"archived":true,"archived":false})"}) {
    auto r = test::HttpClient(server_->port())
                 .request("POST", "/api/task-attempts/summary", {{"Content-Type", "application/json"}}, body);
    EXPECT_EQ(r.status, 422u) << body << " " << r.body;
  }
}

TEST_F(Summaries, LatestRunPendingApprovalDevServersTurnsAndPullRequests) {
  // A running setup script whose conversation shows a tool use waiting for approval.
  auto run = running_script("sleep 60");
  logs::NormalizedEntry entry;
  entry.entry_type = logs::entry_type::ToolUse{"Bash", logs::action::Other{"rm"}, logs::tool_status::Created{}};
  entry.content = "rm";
  entry.metadata = utils::json::Value(nlohmann::ordered_json{{"tool_call_id", "t1"}});
  // The entry must be in the store before the approval is asked for: both carry the tool call id
  // "t1", which ties the request to this tool use.
  run.store->push(utils::LogMsg{logs::ConversationPatch::add_normalized_entry(0, std::move(entry))});
  auto request = utils::ApprovalRequest::from_create(
      {"Bash", "t1", std::make_shared<const nlohmann::ordered_json>(nlohmann::ordered_json{{"command", "rm"}})},
      run.process_id);
  auto asked = on_runtime(state_->approvals->create_with_waiter(std::move(request)));
  ASSERT_TRUE(asked) << asked.error().to_string();

  const auto dev = bare_workspace(false, "2021-01-01 00:00:00.000");
  // The dev server is this workspace's only run. It sets has_running_dev_server, and its turn
  // counts as unseen, but the latest_* fields stay null below.
  const auto dev_run = process(session_of(dev), "devserver", "running", "2021-01-01 00:00:00.000");
  turn(dev_run, false);
  pr(dev, "open", "2021-01-01 00:00:00.000");
  // The later of the two pull requests must win: "merged" from January 2 over "open" from January
  // 1.
  pr(dev, "merged", "2021-01-02 00:00:00.000");
  const auto quiet = bare_workspace(false, "2020-01-01 00:00:00.000");
  turn(process(session_of(quiet), "codingagent", "completed", "2020-01-01 00:00:00.000"), true);
  direct(quiet, "2020-01-01 00:00:00.000");
  // Archived workspaces are only answered to archived requests, and the other way round.
  const auto archived = bare_workspace(true, "2021-01-01 00:00:00.000");
  turn(process(session_of(archived), "devserver", "running", "2021-01-01 00:00:00.000"), false);
  pr(archived, "open", "2021-01-01 00:00:00.000");

  auto list = summary_list(false);
  // The script's workspace was updated during this test, dev in 2021 and quiet in 2020, which
  // gives this order.
  EXPECT_EQ(ids_of(list), (std::vector<utils::Uuid>{run.workspace_id, dev, quiet})) << "latest update first";
  auto s = by_workspace(false);
  EXPECT_EQ(s[run.workspace_id]["latest_session_id"], run.session_id.to_string());
  EXPECT_EQ(s[run.workspace_id]["latest_process_status"], "running");
  EXPECT_EQ(s[run.workspace_id]["latest_process_completed_at"], nullptr);
  EXPECT_EQ(s[run.workspace_id]["has_pending_approval"], true);
  // Compares the whole object, so an added or missing key fails here too. The three diff fields
  // are null because the workspace has no directory.
  EXPECT_EQ(s[dev], (Json{{"workspace_id", dev.to_string()},
                          {"latest_session_id", nullptr},
                          {"has_pending_approval", false},
                          {"files_changed", nullptr},
                          {"lines_added", nullptr},
                          {"lines_removed", nullptr},
                          {"latest_process_completed_at", nullptr},
                          {"latest_process_status", nullptr},
                          {"has_running_dev_server", true},
                          {"has_unseen_turns", true},
                          {"pr_status", "merged"}}));
  EXPECT_EQ(s[quiet]["latest_process_status"], "completed");
  EXPECT_TRUE(s[quiet]["latest_process_completed_at"].is_string()) << s[quiet];
  EXPECT_EQ(s[quiet]["has_unseen_turns"], false);
  EXPECT_EQ(s[quiet]["has_running_dev_server"], false);
  EXPECT_EQ(s[quiet]["pr_status"], nullptr) << "a direct merge is no pull request";

  auto only_archived = summary_list(true);
  ASSERT_EQ(ids_of(only_archived), std::vector<utils::Uuid>{archived});
  EXPECT_EQ(only_archived[0]["has_running_dev_server"], true);
  EXPECT_EQ(only_archived[0]["has_unseen_turns"], true);
  EXPECT_EQ(only_archived[0]["pr_status"], "open");

  // The approval counts only while the run that asked is the running latest one.
  sql("UPDATE execution_processes SET status = 'completed' WHERE id = ?", run.process_id);
  EXPECT_EQ(by_workspace(false)[run.workspace_id]["has_pending_approval"], false);
  // Back to running, so the next false can only be caused by the newer run.
  sql("UPDATE execution_processes SET status = 'running' WHERE id = ?", run.process_id);
  // The far future dates sort after the script's real creation time. The dropped run is the newest
  // of all and running, so counting it would turn the expected "failed" into "running".
  process(run.session_id, "codingagent", "failed", "2200-01-01 00:00:00.000");
  process(run.session_id, "codingagent", "running", "2201-01-01 00:00:00.000", /*dropped=*/true);
  auto newer = by_workspace(false)[run.workspace_id];
  EXPECT_EQ(newer["has_pending_approval"], false) << "a newer run hides the older run's approval";
  EXPECT_EQ(newer["latest_process_status"], "failed") << "a dropped run is never the latest";
  EXPECT_TRUE(newer["latest_process_completed_at"].is_string()) << newer;
}

// The same helpers on a fixture that makes repositories, branches and worktrees, which the diff
// numbers need.
class SummaryStats : public SummaryRoutes<GitActionsTest> {};

TEST_F(SummaryStats, DiffStatisticsOfEveryWorkspace) {
  auto api = source("api");
  auto changed = started_with_work(api);  // work.txt, one line
  // Left uncommitted. work.txt adds one line and the rewritten README.md adds one and removes one,
  // which makes 2 files, 2 added and 1 removed.
  changed.worktree("api").write("README.md", "# API\n");
  auto committed_only = started_with_work(api);
  committed_only.worktree("api").write("README.md", "# API\n");
  // The README.md edit was never committed and goes away with the directory. Only work.txt on the
  // branch is left: 1 file, 1 added, 0 removed.
  fs::remove_all(committed_only.dir / "api");
  auto references = started_with_work(api);
  sql("UPDATE workspace_repos SET worktree_status = 'reference' WHERE workspace_id = ?", references.id);
  auto failing = started_with_work(api);
  // A target branch that does not exist makes the diff fail; the expected result is zeros for this
  // workspace while the others keep their numbers.
  sql("UPDATE workspace_repos SET target_branch = 'nope' WHERE workspace_id = ?", failing.id);
  const auto no_dir = bare_workspace(false, "2020-01-01 00:00:00.000");

  auto s = by_workspace(false);
  auto stats = [&](const utils::Uuid& id) {
    return Json{s[id]["files_changed"], s[id]["lines_added"], s[id]["lines_removed"]};
  };
  EXPECT_EQ(stats(changed.id), (Json{2, 2, 1})) << "uncommitted changes count";
  EXPECT_EQ(stats(committed_only.id), (Json{1, 1, 0})) << "without its worktree: the branch's commits";
  EXPECT_FALSE(fs::exists(committed_only.dir / "api")) << "summaries make no worktree";
  EXPECT_EQ(stats(references.id), (Json{0, 0, 0}));
  EXPECT_EQ(stats(failing.id), (Json{0, 0, 0}));
  // Null means there is nothing to compare, unlike the zeros of a workspace whose repositories
  // contribute no changes.
  EXPECT_EQ(stats(no_dir), (Json{nullptr, nullptr, nullptr}));
}

}  // namespace
}  // namespace zq::server::routes::testing
