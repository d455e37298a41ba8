// A deployment over a private data directory whose worktree base lies in the
// first of three throw-away repositories, for the benchmarks of multi-
// repository workspaces. One per benchmark; not thread-safe.
#pragma once

#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_repo.h"
#include "db/models/workspace.h"
#include "db/query.h"
#include "local_deployment/local_deployment.h"
#include "utils/env.h"

namespace zq::bench {

namespace fs = std::filesystem;

inline utils::Runtime& workspace_bench_runtime() {
  static utils::Runtime runtime(2);
  return runtime;
}

// Three registered repositories of `files_per_repo` files, each with one
// untracked project file.
struct ThreeRepoSetup {
  std::optional<std::string> outer_tmpdir = utils::env::get("TMPDIR");
  std::vector<std::unique_ptr<BenchRepo>> repos;
  db::StartupGuards guards;
  std::shared_ptr<local_deployment::LocalDeployment> deployment;
  utils::Uuid task_id = utils::Uuid::new_v4();
  std::vector<utils::Uuid> repo_ids;
  int made = 0;

  explicit ThreeRepoSetup(int files_per_repo) {
    for (int i = 0; i < 3; ++i) {
      repos.push_back(std::make_unique<BenchRepo>(files_per_repo));
      std::ofstream(repos.back()->repo / ".env") << "KEY=value\n";  // the one project file, untracked
    }
    const fs::path root = repos.front()->root;
    fs::create_directories(root / "home");
    fs::create_directories(root / "data");
    utils::env::set("HOME", (root / "home").string());
    utils::env::set("TMPDIR", root.string());
    utils::env::set("ZQ_DATA_DIR", (root / "data").string());
    utils::env::unset("ZQ_SHARED_API_BASE");
    local_deployment::DeploymentOptions o;
    o.data_dir = root / "data";
    o.image_dir = root / "cache/images";
    o.guards = &guards;
    o.executor = workspace_bench_runtime().executor();
    auto d = utils::block_on(local_deployment::LocalDeployment::create(std::move(o)));
    if (!d) throw std::runtime_error(d.error().to_string());
    deployment = *d;

    const auto project_id = utils::Uuid::new_v4();
    exec("INSERT INTO projects (id, name) VALUES (?, 'bench')", project_id);
    exec("INSERT INTO tasks (id, project_id, title) VALUES (?, ?, 'Bench workspace')", task_id, project_id);
    for (int i = 0; i < 3; ++i) {
      repo_ids.push_back(utils::Uuid::new_v4());
      const std::string name = "repo" + std::to_string(i);
      exec("INSERT INTO repos (id, path, name, display_name, copy_files) VALUES (?, ?, ?, ?, '.env')", repo_ids.back(),
           repos[i]->repo.string(), name, name);
    }
  }
  ~ThreeRepoSetup() {
    deployment.reset();
    utils::wait_blocking_idle(std::chrono::seconds(30));
    if (outer_tmpdir) utils::env::set("TMPDIR", *outer_tmpdir);
    else utils::env::unset("TMPDIR");
  }

  template <class... Args>
  void exec(const std::string& sql, const Args&... args) {
    if (!db::execute(deployment->local_container()->db().pool(), sql, args...)) throw std::runtime_error(sql);
  }

  // A stored workspace with its three repository rows, on a branch of its own.
  db::models::Workspace new_workspace() {
    const auto id = utils::Uuid::new_v4();
    exec("INSERT INTO workspaces (id, task_id, branch) VALUES (?, ?, ?)", id, task_id,
         "ws" + std::to_string(made++));
    for (const auto& repo_id : repo_ids)
      exec("INSERT INTO workspace_repos (id, workspace_id, repo_id, target_branch) VALUES (?, ?, ?, 'main')",
           utils::Uuid::new_v4(), id, repo_id);
    return **db::models::Workspace::find_by_id(deployment->local_container()->db().pool(), id);
  }

  // A created workspace, as stored afterwards.
  db::models::Workspace created_workspace() {
    const auto ws = new_workspace();
    auto made = utils::block_on(deployment->local_container()->create(ws));
    if (!made) throw std::runtime_error(made.error().to_string());
    return **db::models::Workspace::find_by_id(deployment->local_container()->db().pool(), ws.id);
  }

  void remove_worktrees(const fs::path& dir) {
    for (int i = 0; i < 3; ++i) git(repos[i]->repo, {"worktree", "remove", "--force", (dir / ("repo" + std::to_string(i))).string()});
    fs::remove_all(dir);
  }
};

}  // namespace zq::bench
