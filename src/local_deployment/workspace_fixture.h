// The fixture of the workspace-directory tests: a started deployment whose
// worktree base lies in the test's own temporary directory, with helpers that
// add real git repositories and database rows. One per test; not thread-safe.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "db/models/workspace.h"
#include "db/query.h"
#include "local_deployment/local_container_service.h"
#include "services/attempts/worktree_manager/worktree_manager.h"
#include "tests/support/git_repo.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_deployment.h"

namespace zq::local_deployment::test_support {

namespace fs = std::filesystem;

struct RepoRow {
  utils::Uuid repo_id;
  std::string target_branch = "main";
  std::string status = "active";
};

class WorkspaceFixture : public ::testing::Test {
 protected:
  WorkspaceFixture() {
    deployment_ = env_.start();
    if (!deployment_) throw std::runtime_error("the deployment did not start");
    container_ = deployment_->local_container();
    // Another test of this binary may have moved the base: follow it either way.
    base_ = *services::worktree_manager::WorktreeManager::get_worktree_base_dir();
  }
  ~WorkspaceFixture() override {
    std::error_code ec;
    for (const auto& dir : made_) fs::remove_all(dir, ec);
    // A base that an earlier test moved into its own, since removed, temporary
    // directory was made again by this one: take back the empty directories.
    for (fs::path dir = base_; dir.has_relative_path() && fs::is_empty(dir, ec) && !ec; dir = dir.parent_path())
      fs::remove(dir, ec);
  }

  template <class... Args>
  utils::Uuid add(const std::string& sql, const Args&... args) {
    const auto id = utils::Uuid::new_v4();
    auto done = db::execute(container_->db().pool(), sql, id, args...);
    EXPECT_TRUE(done) << sql << ": " << done.error().message();
    return id;
  }

  utils::Uuid project(const std::string& type = "coding", const std::string& default_dir = "") {
    return add("INSERT INTO projects (id, name, project_type, default_agent_working_dir) VALUES (?, 'p', ?, ?)", type,
               default_dir);
  }
  utils::Uuid task(const utils::Uuid& project_id, const std::string& title) {
    return add("INSERT INTO tasks (id, project_id, title) VALUES (?, ?, ?)", project_id, title);
  }

  // A source repository with one committed file (none when `empty`) and its row.
  utils::Uuid repo(const std::string& name, const std::string& display_name, const std::string& copy_files = "",
                   bool empty = false) {
    const fs::path path = sources_ / name;
    test::GitRepo source(path);
    if (!empty) {
      source.write("README.md", "# " + name + "\n");
      source.commit_all("first");
    }
    return add("INSERT INTO repos (id, path, name, display_name, copy_files) VALUES (?, ?, ?, ?, ?)", path.string(),
               name, display_name, copy_files);
  }
  fs::path source(const std::string& name) const { return sources_ / name; }

  db::models::Workspace workspace(const utils::Uuid& task_id, const std::vector<RepoRow>& rows,
                                  const std::string& branch = "zq/ws") {
    const auto id = add("INSERT INTO workspaces (id, task_id, branch) VALUES (?, ?, ?)", task_id, branch);
    for (const auto& row : rows)
      add("INSERT INTO workspace_repos (id, workspace_id, repo_id, target_branch, worktree_status)"
          " VALUES (?, ?, ?, ?, ?)",
          id, row.repo_id, row.target_branch, row.status);
    return reload(id);
  }
  db::models::Workspace reload(const utils::Uuid& id) {
    auto found = db::models::Workspace::find_by_id(container_->db().pool(), id);
    EXPECT_TRUE(found && *found);
    return **found;
  }

  // The directory `create` will choose, removed when the test ends.
  fs::path expected_dir(const db::models::Workspace& ws, const std::string& title) {
    made_.push_back(base_ / LocalContainerService::dir_name_from_workspace(ws.id, title));
    return made_.back();
  }

  services::container::ContainerResult<std::string> create(const db::models::Workspace& ws) {
    return utils::block_on(container_->create(ws));
  }
  services::container::ContainerResult<std::string> ensure(const db::models::Workspace& ws) {
    return utils::block_on(container_->ensure_container_exists(ws));
  }

  test::TempDir tmp_;
  test::ScopedEnv tmpdir_env_{"TMPDIR", tmp_.path().c_str()};
  fs::path sources_ = tmp_ / "sources";
  test::TestDeployment env_;
  std::shared_ptr<LocalDeployment> deployment_;
  std::shared_ptr<LocalContainerService> container_;
  fs::path base_;
  std::vector<fs::path> made_;
};

}  // namespace zq::local_deployment::test_support
