// Workspaces on real repositories for the container service's tests: a
// migrated database in a temporary directory with rows added straight into
// it, source repositories on "main", and workspace directories under a
// managed ".zelqo-workspaces" directory holding worktrees (or links) made
// with git itself. HOME and TMPDIR point into the test's directory, so no
// clean-up in the process ever looks at the machine's own. One per test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "db/db_service.h"
#include "db/models/repo.h"
#include "db/models/workspace.h"
#include "db/query.h"
#include "tests/support/git_repo.h"
#include "tests/support/temp_dir.h"

namespace zq::local_deployment {

class WorkspaceTestFixture : public ::testing::Test {
 protected:
  const db::DBService& db() const { return *db_; }

  // Inserts with a new id bound first.
  template <class... Args>
  utils::Uuid add(const std::string& sql, const Args&... args) {
    const auto id = utils::Uuid::new_v4();
    auto done = db::execute(db().pool(), sql, id, args...);
    EXPECT_TRUE(done) << sql << ": " << done.error().message();
    return id;
  }
  template <class... Args>
  void run_sql(const std::string& sql, const Args&... args) {
    auto done = db::execute(db().pool(), sql, args...);
    EXPECT_TRUE(done) << sql << ": " << done.error().message();
  }

  utils::Uuid task(const std::string& status = "todo", const std::string& project_type = "coding") {
    const auto project = add("INSERT INTO projects (id, name, project_type) VALUES (?, 'p', ?)", project_type);
    return add("INSERT INTO tasks (id, project_id, title, status) VALUES (?, ?, 't', ?)", project, status);
  }

  // A workspace row with a branch of its own whose directory is `dir`.
  db::models::Workspace workspace_row(const utils::Uuid& task_id, const std::filesystem::path& dir) {
    const auto id = add("INSERT INTO workspaces (id, task_id, container_ref, branch) VALUES (?, ?, ?, ?)", task_id,
                        dir.string(), "ws" + std::to_string(++workspaces_));
    return *db::models::Workspace::find_by_id(db().pool(), id).value();
  }

  // A source repository `name` with one commit on "main", and its row.
  std::pair<test::GitRepo, db::models::Repo> source(const std::string& name) {
    test::GitRepo repo(tmp_ / "src" / name);
    repo.write("f.txt", "one\n");
    repo.commit_all("first");
    const auto id = add("INSERT INTO repos (id, path, name, display_name) VALUES (?, ?, ?, ?)", repo.path().string(),
                        name, name);
    return {repo, *db::models::Repo::find_by_id(db().pool(), id).value()};
  }

  // Links `repo` to the workspace with `target_branch` and `status`, and
  // makes its entry in the workspace directory: a worktree on the
  // workspace's branch, or for a reference a link to the source.
  void add_repo(const db::models::Workspace& ws, const test::GitRepo& source_repo, const db::models::Repo& repo,
                const std::string& status = "active", const std::string& target_branch = "main") {
    add("INSERT INTO workspace_repos (id, workspace_id, repo_id, target_branch, worktree_status)"
        " VALUES (?, ?, ?, ?, ?)",
        ws.id, repo.id, target_branch, status);
    const std::filesystem::path entry = std::filesystem::path(*ws.container_ref) / repo.name;
    std::filesystem::create_directories(entry.parent_path());
    if (status == "reference") std::filesystem::create_directory_symlink(source_repo.path(), entry);
    else source_repo.git({"worktree", "add", "-q", "-b", ws.branch, entry.string()});
  }

  std::filesystem::path managed() const { return tmp_ / ".zelqo-workspaces"; }

  test::TempDir tmp_;
  test::ScopedEnv home_{"HOME", tmp_.path().c_str()};
  test::ScopedEnv tmpdir_{"TMPDIR", tmp_.path().c_str()};

 private:
  static db::DBService open_db(const std::filesystem::path& data_dir, db::StartupGuards& guards) {
    std::filesystem::create_directories(data_dir);
    std::call_once(guards.backup_check, [] {});
    auto service = db::DBService::connect_with_hook({.data_dir = data_dir, .guards = &guards}, {});
    if (!service) throw std::runtime_error(service.error().message());
    return std::move(*service);
  }

  db::StartupGuards guards_;
  std::optional<db::DBService> db_{open_db(tmp_ / "data", guards_)};
  int workspaces_ = 0;
};

}  // namespace zq::local_deployment
