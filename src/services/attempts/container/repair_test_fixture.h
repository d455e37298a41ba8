// For the tests of session reset and start-up repair: a project with one real
// git repository, a task, a workspace on it with one session, raw process and
// repository-state rows, and the test host making real worktrees. One per test.
#pragma once

#include <gtest/gtest.h>

#include "db/models/execution_process.h"
#include "db/models/repo.h"
#include "db/models/task.h"
#include "db/models/workspace.h"
#include "db/models/workspace_repo.h"
#include "db/query.h"
#include "tests/support/container_host/test_container_host.h"
#include "tests/support/git_repo.h"
#include "tests/support/migrated_db.h"
#include "utils/async/runtime.h"

namespace zq::services::container::testing {

// A test can pass its own Host to record or replace calls; it must be constructible from a
// database service and the workspaces directory. A derived fixture that overrides SetUp has to
// call this one first, since its helpers use the rows and the host made there.
template <class Host = test::TestContainerHost>
class RepairTest : public test::MigratedDbTest {
 protected:
  // The order follows the dependencies: the commit exists before a worktree is made from the
  // repository, and project, task, workspace and session each need the id of the row before.
  void SetUp() override {
    MigratedDbTest::SetUp();
    repo_.write("README.md", "zero\n");
    base_ = repo_.commit_all("zero");
    host_ = std::make_shared<Host>(service(), root_.path() / "workspaces");
    project_ = add_project("demo");
    task_ = add("INSERT INTO tasks (id, project_id, title, status) VALUES (?, ?, 'Demo', 'inprogress')", project_);
    auto repo = db::models::Repo::find_or_create(pool(), repo_.path(), "demo repo");
    ASSERT_TRUE(repo);
    repo_row_ = *repo;
    workspace_id_ = utils::Uuid::new_v4();
    ASSERT_TRUE(db::models::Workspace::create(pool(), {"zq/demo", std::nullopt}, workspace_id_, task_));
    ASSERT_TRUE(db::models::WorkspaceRepo::create_many(pool(), workspace_id_, {{repo_row_.id, "main", std::nullopt}}));
    session_ = add_session(workspace_id_, "CLAUDE_CODE", "2026-01-01 00:00:00.000");
  }

  db::DBService service() const {
    auto opened = db::DBService::connect({.data_dir = dir_.path(), .app_version = "test"});
    EXPECT_TRUE(opened);
    return std::move(*opened);
  }
  // Reads the row anew on each call, so the directory recorded by make_container is seen by later
  // callers.
  db::models::Workspace workspace() const { return **db::models::Workspace::find_by_id(pool(), workspace_id_); }

  // Makes the workspace's worktree and records it as the workspace's directory.
  test::GitRepo make_container() {
    auto dir = utils::block_on(host_->create(workspace()));
    EXPECT_TRUE(dir);
    EXPECT_TRUE(db::models::Workspace::update_container_ref(pool(), workspace_id_, *dir));
    // The host returns the workspace's directory; the worktree lies below it, under the
    // repository's name.
    return test::GitRepo::at(std::filesystem::path(*dir) / repo_row_.name);
  }

  // The order of processes comes from created_at, not from the order of the calls, so a test can
  // add an earlier one late. Status comes before reason here, the reverse of add_process; both are
  // strings, so a swap would still compile.
  utils::Uuid process(const std::string& created_at, const std::string& status = "completed",
                      const std::string& reason = "codingagent", std::optional<utils::Uuid> session = std::nullopt) {
    return add_process(session.value_or(session_), reason, status, created_at);
  }
  // Leaving a commit out stands for a run that did not record it.
  void state(const utils::Uuid& process, std::optional<std::string> before, std::optional<std::string> after) {
    add("INSERT INTO execution_process_repo_states (id, execution_process_id, repo_id, before_head_commit,"
        " after_head_commit) VALUES (?, ?, ?, ?, ?)",
        process, repo_row_.id, before, after);
  }

  db::models::ExecutionProcess process_row(const utils::Uuid& id) const {
    return **db::models::ExecutionProcess::find_by_id(pool(), id);
  }
  db::models::TaskStatus task_status(const utils::Uuid& task) const {
    return (*db::models::Task::find_by_id(pool(), task))->status;
  }
  std::optional<std::string> commit_of(const utils::Uuid& process, const char* column) const {
    // The column name is joined into the SQL because a placeholder can bind only values.
    auto r = db::fetch_one<std::optional<std::string>>(
        pool(), std::string("SELECT ") + column + " FROM execution_process_repo_states WHERE execution_process_id = ?",
        process);
    EXPECT_TRUE(r);
    return r ? *r : std::nullopt;
  }

  // Declared before repo_, whose initializer uses its path; members are destroyed in reverse, so
  // the directory outlives the repository and the host.
  test::TempDir root_;
  test::GitRepo repo_{root_.path() / "demo"};
  std::string base_;
  std::shared_ptr<Host> host_;
  db::models::Repo repo_row_;
  utils::Uuid project_, task_, workspace_id_, session_;
};

}  // namespace zq::services::container::testing
